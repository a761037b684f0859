// A copy of the program as far as its single-instance guard goes, for the tests that need
// copies in processes of their own (run as another user, or running out of descriptors):
// it picks its folder and claims as the program does, with the callback scheme of its
// first argument and the program's arguments after it ("--relaunched" waits for the old
// copy, for PELLO_INSTANCE_WAIT_MS when that is set; a copy that isn't answered waits
// PELLO_INSTANCE_ANSWER_MS when that is set). With PELLO_INSTANCE_ENGINE set to a folder it
// builds the real engine in a sandbox there once it is the first copy, and ends it before it
// lets the lock go, as the program does.
//
// A later copy says "forwarded"; one that can't start says "failed: " and why and ends
// with 1. The first copy says "first" and "folder " with its channel's folder, then
// "engine started " or "engine ended " with the monotonic clock's nanoseconds when it has an
// engine, and a line for each message it is handed ("activate", or "callback " and the
// address). It takes commands on its standard input: "exhaust" uses up its descriptors
// ("exhausted"), "free" gives them back ("freed"), "ping" answers "pong" once the events
// before it have been handled; the input's end ends it. As the program does, it stops
// answering as its quit begins; "quit" begins a quit that lasts (says "quitting") until the
// input's end, and "stall" holds its events (says "stalled") until the next input, then
// quits: a quit asked while it was busy. A copy that another took the channel from says
// "replaced" and quits.

#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "EngineStartup.h"
#include "SingleInstance.h"
#include "XdgPaths.h"

namespace {

void say(const QString& line) {
  std::fputs((line + "\n").toUtf8().constData(), stdout);
  std::fflush(stdout);
}

QString now() {
  timespec time{};
  ::clock_gettime(CLOCK_MONOTONIC, &time);
  return QString::number(qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec);
}

int waitSetting(const char* name, int otherwise) {
  bool set = false;
  const int value = qEnvironmentVariableIntValue(name, &set);
  return set ? value : otherwise;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const QStringList arguments = application.arguments();
  auto folder = SingleInstance::privateFolder(userHome(processEnvironment()));
  if (!folder) {
    say("failed: " + folder.error());
    return 1;
  }
  SingleInstance instance(*folder, arguments.value(1));
  const bool relaunched = arguments.contains("--relaunched") || arguments.contains("--moved");
  switch (instance.claim(arguments.mid(2), relaunched,
                         waitSetting("PELLO_INSTANCE_WAIT_MS", 10'000),
                         waitSetting("PELLO_INSTANCE_ANSWER_MS", 30'000))) {
    case SingleInstance::Outcome::forwarded:
      say("forwarded");
      return 0;
    case SingleInstance::Outcome::failed:
      say("failed: " + instance.failure());
      return 1;
    case SingleInstance::Outcome::first:
      break;
  }
  say("first");
  say("folder " + *folder);
  std::shared_ptr<pello::PelloEngineProtocol> engine;
  if (const QString root = qEnvironmentVariable("PELLO_INSTANCE_ENGINE"); !root.isEmpty()) {
    pello::PelloConfig config;
    config.apiUrl = "http://127.0.0.1:9";
    config.systemVersion = "test";
    config.locale = "en";
    config.dataDir = (root + "/data").toStdString();
    config.handshakeDir = (root + "/handshake").toStdString();
    config.pelloVersion = "1.0.0";
    config.sandboxRoot = root.toStdString();
    try {
      engine = makePelloEngine(config);
    } catch (const pello::PelloError& error) {
      say("failed: the engine couldn't start: " + QString::fromStdString(error.message()));
      return 1;
    }
    say("engine started " + now());
  }
  QObject::connect(&application, &QCoreApplication::aboutToQuit, &instance,
                   &SingleInstance::stopAnswering);
  QObject::connect(&instance, &SingleInstance::replaced, [] {
    say("replaced");
    QCoreApplication::quit();
  });
  bool slowQuit = false;
  QObject::connect(&instance, &SingleInstance::activateRequested, [] { say("activate"); });
  QObject::connect(&instance, &SingleInstance::callbackReceived,
                   [](const QString& uri) { say("callback " + uri); });

  std::vector<int> spare;
  rlimit limit{};
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buffer[256];
    const ssize_t length = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (length <= 0) {
      input.setEnabled(false);
      QCoreApplication::quit();
      return;
    }
    const QByteArray commands(buffer, static_cast<int>(length));
    if (commands.contains("exhaust")) {
      // A lower limit than the system's, so that running out takes moments.
      ::getrlimit(RLIMIT_NOFILE, &limit);
      rlimit lower = limit;
      lower.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 1024);
      ::setrlimit(RLIMIT_NOFILE, &lower);
      for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) spare.push_back(fd);
      say("exhausted");
    }
    if (commands.contains("free")) {
      for (int fd : spare) ::close(fd);
      spare.clear();
      ::setrlimit(RLIMIT_NOFILE, &limit);
      say("freed");
    }
    if (commands.contains("ping")) say("pong");
    if (commands.contains("quit")) {
      slowQuit = true;
      QCoreApplication::quit();
    }
    if (commands.contains("stall")) {
      say("stalled");
      (void)!::read(STDIN_FILENO, buffer, sizeof buffer);
      QCoreApplication::quit();
    }
  });
  const int status = application.exec();
  if (slowQuit) {
    say("quitting");
    char buffer[256];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
  }
  // The engine ends before the guard lets the lock go, as in the program.
  if (engine) {
    engine.reset();
    say("engine ended " + now());
  }
  return status;
}

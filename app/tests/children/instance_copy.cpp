// A copy of the program as far as its single-instance guard goes, for the tests that need
// copies in processes of their own (run as another user, or running out of descriptors):
// it picks its folder and claims as the program does, with the callback scheme of its
// first argument and the program's arguments after it ("--relaunched" waits for the old
// copy, for PELLO_INSTANCE_WAIT_MS when that is set).
//
// A later copy says "forwarded"; one that can't start says "failed: " and why and ends
// with 1. The first copy says "first", then a line for each message it is handed
// ("activate", or "callback " and the address), and takes commands on its standard input:
// "exhaust" uses up its descriptors ("exhausted"), "free" gives them back ("freed"),
// "ping" answers "pong" once the events before it have been handled; the input's end ends
// it. As the program does, it lets the lock and the channel go as its quit begins; "quit"
// begins a quit that lasts (says "quitting") until the input's end.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "SingleInstance.h"
#include "XdgPaths.h"

namespace {

void say(const QString& line) {
  std::fputs((line + "\n").toUtf8().constData(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const QStringList arguments = application.arguments();
  auto folder = SingleInstance::privateFolder(processEnvironment(), QDir::homePath().toStdString());
  if (!folder) {
    say("failed: " + folder.error());
    return 1;
  }
  SingleInstance instance(*folder, arguments.value(1));
  const bool relaunched = arguments.contains("--relaunched") || arguments.contains("--moved");
  bool waitSet = false;
  const int waitMs = qEnvironmentVariableIntValue("PELLO_INSTANCE_WAIT_MS", &waitSet);
  switch (instance.claim(arguments.mid(2), relaunched, waitSet ? waitMs : 10'000)) {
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
  QObject::connect(&application, &QCoreApplication::aboutToQuit, &instance,
                   &SingleInstance::stepDown);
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
  });
  const int status = application.exec();
  if (slowQuit) {
    say("quitting");
    char buffer[256];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
  }
  return status;
}

#include "ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QProcess>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace ChildProcess {

namespace {

// Runs in the child between fork and exec: only async-signal-safe calls.
void closeAboveStandardStreams() {
  if (::close_range(3, ~0U, 0) == 0) return;
  // A kernel without close_range: close one by one up to the descriptor limit.
  rlimit limit{};
  int highest = 1024;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    highest = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 16));
  for (int fd = 3; fd < highest; ++fd) ::close(fd);
}

// The spawn set-up of a detached child, released however the start ends.
struct Spawn {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  Spawn() {
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
  }
  ~Spawn() {
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
  }
  // Nothing above the standard streams crosses; the child reads nothing of ours, leads a
  // session of its own (a terminal we close doesn't take it along), and starts with no
  // blocked signals and SIGPIPE at its default.
  int prepare() {
    if (int rc = ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0))
      return rc;
    if (int rc = ::posix_spawn_file_actions_addclosefrom_np(&actions, 3)) return rc;
    sigset_t none;
    sigemptyset(&none);
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    if (int rc = ::posix_spawnattr_setsigmask(&attributes, &none)) return rc;
    if (int rc = ::posix_spawnattr_setsigdefault(&attributes, &pipe)) return rc;
    return ::posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
  }
};

// A thread of its own waits for that one child, so it never stays a zombie and no other
// child's exit status is taken from its owner.
void reapLater(pid_t pid) {
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to wait with: the child runs all the same and is reaped when we end.
  }
}

}  // namespace

void closeInheritedDescriptors(QProcess& process) {
  process.setChildProcessModifier(closeAboveStandardStreams);
}

std::optional<QString> startDetached(const QString& program, const QStringList& arguments) {
  // Qt's own detached start runs no child modifier, so the start is ours.
  std::vector<std::string> texts{program.toStdString()};
  for (const QString& argument : arguments) texts.push_back(argument.toStdString());
  for (const std::string& text : texts)
    if (text.find('\0') != std::string::npos) return QStringLiteral("a NUL byte in an argument");
  if (texts.front().empty()) return QStringLiteral("no program");
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  Spawn spawn;
  int rc = spawn.prepare();
  pid_t pid = 0;
  if (rc == 0)
    rc = ::posix_spawnp(&pid, argv[0], &spawn.actions, &spawn.attributes, argv.data(), environ);
  if (rc != 0) return QString::fromLocal8Bit(std::strerror(rc));
  reapLater(pid);
  return std::nullopt;
}

}  // namespace ChildProcess

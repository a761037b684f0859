#pragma once
// What every benchmark program does at its edges: it answers "--help" (and an argument
// it doesn't take) with its usage instead of starting a long run, and what it leaves in
// the file system goes with it, also when it is interrupted.
//
// The paths given to `remove_at_end` are removed when the program ends, however it ends.
// At a normal end (a return from main, or exit) the program ends the processes it
// started that still run (a server left behind by an exit from deep inside would
// outlive it) and removes the paths itself. At SIGINT or SIGTERM it ends those processes
// too and then ends by that signal, as it would have without any of this; the paths are
// then removed by a small shell started with the first of them, which waits for the
// program's end and can't be stopped by these signals. Removing them in the program
// itself would race with its other threads, which go on making files meanwhile; after a
// kill, too, only that shell is left to do it.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace bench_support {

// "--help" or "-h" among the arguments: prints the usage and ends the program.
inline void answer_help(int argc, char** argv, const char* usage) {
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      std::fputs(usage, stdout);
      std::exit(0);
    }
  }
}

// Arguments the program doesn't take: prints the usage on standard error and ends the
// program with status 2.
inline void refuse_unless(bool accepted, const char* usage) {
  if (accepted) return;
  std::fputs(usage, stderr);
  std::exit(2);
}

// Whether `text` is a whole number from 1 up, written in decimal digits only.
inline bool is_count(const char* text) {
  std::string_view digits = text;
  return !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos &&
         digits.find_first_not_of('0') != std::string_view::npos;
}

namespace detail {

struct Leftovers {
  std::mutex lock;
  std::vector<std::filesystem::path> paths;
  int remover = -1;        // the removing shell's socket: a path a line
  int wake[2] = {-1, -1};  // the signal handler writes the signal's number here
};

// Never destroyed: the signal's thread may still use it while the program exits.
inline Leftovers& leftovers() {
  static Leftovers* const all = new Leftovers;
  return *all;
}

// SIGTERM to every process this one started and to theirs in turn (a shell's command
// would go on without its shell), as the process table lists them.
inline void end_children() {
  std::map<pid_t, std::vector<pid_t>> children;
  std::error_code error;
  for (std::filesystem::directory_iterator entry("/proc", error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry->path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // "pid (command) state ppid ...": the command may hold spaces and parentheses.
    std::size_t after = text.rfind(')');
    char state = 0;
    int parent = 0;
    if (after == std::string::npos || std::sscanf(text.c_str() + after + 1, " %c %d", &state, &parent) != 2)
      continue;
    children[parent].push_back(static_cast<pid_t>(std::atoi(name.c_str())));
  }
  std::vector<pid_t> ending = children[::getpid()];
  for (std::size_t i = 0; i < ending.size(); ++i) {
    const std::vector<pid_t>& theirs = children[ending[i]];
    ending.insert(ending.end(), theirs.begin(), theirs.end());
  }
  for (pid_t pid : ending) ::kill(pid, SIGTERM);
}

inline void end_normally() {
  end_children();  // the removing shell blocks the signal
  Leftovers& all = leftovers();
  std::lock_guard hold(all.lock);
  for (const std::filesystem::path& path : all.paths) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
}

// The shell that removes the paths it is sent once the program is gone: its socket then
// reads as ended, whatever ended the program. It blocks the signals a terminal sends the
// whole process group. Its output goes nowhere, so that nobody reading the program's
// waits for it.
inline void start_remover() {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t blocked;
  ::sigemptyset(&blocked);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaddset(&blocked, signal);
  posix_spawnattr_setsigmask(&attributes, &blocked);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                  const_cast<char*>("while IFS= read -r path; do set -- \"$@\" \"$path\"; done; "
                                    "[ $# -eq 0 ] || rm -rf -- \"$@\""),
                  const_cast<char*>("bench-remover"), nullptr};
  pid_t pid = 0;
  const int started = ::posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(ends[1]);
  if (started != 0) {
    ::close(ends[0]);
    return;
  }
  leftovers().remover = ends[0];
}

inline void on_signal(int signal) {
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  (void)!::write(leftovers().wake[1], &number, 1);
  errno = saved;
}

inline void watch_signals() {
  if (::pipe2(leftovers().wake, O_CLOEXEC) != 0) return;
  std::thread([] {
    unsigned char number = 0;
    while (::read(leftovers().wake[0], &number, 1) < 0 && errno == EINTR) {
    }
    end_children();
    ::signal(number, SIG_DFL);
    ::raise(number);
  }).detach();
  struct sigaction action {};
  action.sa_handler = on_signal;
  action.sa_flags = SA_RESTART;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

}  // namespace detail

// Removes `path` (a file, or a folder with everything in it; no line break in its name)
// when the program ends, however it ends.
inline void remove_at_end(std::filesystem::path path) {
  static std::once_flag started;
  std::call_once(started, [] {
    std::atexit(detail::end_normally);
    detail::start_remover();
    detail::watch_signals();
  });
  detail::Leftovers& all = detail::leftovers();
  std::lock_guard hold(all.lock);
  if (all.remover >= 0) {
    const std::string line = path.string() + "\n";
    // Not a signal should the shell be gone: the program then only removes its paths
    // at a normal end.
    (void)::send(all.remover, line.data(), line.size(), MSG_NOSIGNAL);
  }
  all.paths.push_back(std::move(path));
}

}  // namespace bench_support

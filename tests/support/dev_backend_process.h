#pragma once
// The development backend run as a child of a test: started on a free loopback port,
// its origin read from the first line it prints, and ended and reaped when the object
// goes, so no test leaves it behind or as a zombie.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace zembrot::testing {

// Runs `argv` (argv[0] a path) to its end, its output dropped; the exit status, or -1.
inline int run_program_quietly(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  int started = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class DevBackendProcess {
 public:
  // Runs `program serve <arguments…>` and waits up to 10 s for its origin.
  DevBackendProcess(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{program, "serve"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    int started = posix_spawn(&pid_, program.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (started != 0) {
      ::close(out[0]);
      throw std::runtime_error("could not start " + program);
    }
    output_ = out[0];
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (origin_.empty() || origin_.back() != '\n') {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd ready{output_, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
      char c = 0;
      ssize_t got = ::read(output_, &c, 1);
      if (got <= 0) break;
      origin_ += c;
    }
    if (origin_.empty() || origin_.back() != '\n') {
      stop();
      throw std::runtime_error("the development backend printed no origin");
    }
    origin_.pop_back();
  }
  ~DevBackendProcess() { stop(); }
  DevBackendProcess(const DevBackendProcess&) = delete;
  DevBackendProcess& operator=(const DevBackendProcess&) = delete;

  // "http://127.0.0.1:PORT".
  const std::string& origin() const { return origin_; }
  pid_t pid() const { return pid_; }

  // Ends and reaps the child (once).
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
      pid_ = -1;
    }
    if (output_ >= 0) {
      ::close(output_);
      output_ = -1;
    }
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::string origin_;
};

}  // namespace zembrot::testing

#pragma once
// Runs part of a test in a child process with a bounded address space, so that memory a
// fault lets grow without end fails to allocate there, and the test sees how the child
// ended (an abort, say) instead of the machine running short.
//
// Call it before the test starts threads of its own: a child forked while another thread
// holds a lock finds it held for ever. The sanitizers reserve terabytes of address space
// for their shadow memory, so tests using this skip in the sanitizer build.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <functional>
#include <string>

namespace zembrot::testing {

// How a child ended: what it said, and its exit code or the signal that ended it.
struct ChildEnd {
  std::string said;
  int exit_code = -1;
  int signal = 0;
};

// The process's address space in bytes, as /proc/self/status counts it (VmSize).
inline std::size_t address_space_in_use() {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word) {
    if (word == "VmSize:") {
      std::size_t kibibytes = 0;
      status >> kibibytes;
      return kibibytes * 1024;
    }
  }
  return 0;
}

// Runs `body` in a child whose address space may grow `headroom` bytes past what it has
// at the start; what `body` answers comes back in `said`. Exit code 0 means `body`
// returned; 125 that the limit couldn't be set; 126 that `body` threw.
inline ChildEnd run_with_address_space_headroom(std::size_t headroom,
                                                const std::function<std::string()>& body) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return {};
  pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = address_space_in_use() + headroom;
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(125);
    int code = 0;
    std::string said;
    try {
      said = body();
    } catch (...) {
      code = 126;
    }
    for (std::size_t at = 0; at < said.size();) {
      ssize_t written = ::write(pipe_ends[1], said.data() + at, said.size() - at);
      if (written <= 0) break;
      at += static_cast<std::size_t>(written);
    }
    ::_exit(code);
  }
  ::close(pipe_ends[1]);
  ChildEnd end;
  if (child < 0) {
    ::close(pipe_ends[0]);
    return end;
  }
  char buffer[4096];
  for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
    end.said.append(buffer, static_cast<std::size_t>(got));
  ::close(pipe_ends[0]);
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return end;
  if (WIFEXITED(status)) end.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  return end;
}

}  // namespace zembrot::testing

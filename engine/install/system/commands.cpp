#include "system/commands.h"

#include "system/os.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

extern char** environ;

namespace pello::install {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

// Both ends close on exec, so a child started by another thread at the same moment
// never holds them open (which would keep our read from ever seeing the end).
std::expected<Pipe, std::error_code> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(last_error());
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Standard input from the null device, the two outputs into the pipes, nothing else.
int prepare(SpawnSetup& setup, int out, int err) {
  if (int rc = ::posix_spawn_file_actions_addopen(setup.actions(), 0, "/dev/null", O_RDONLY, 0))
    return rc;
  if (int rc = ::posix_spawn_file_actions_adddup2(setup.actions(), out, 1)) return rc;
  if (int rc = ::posix_spawn_file_actions_adddup2(setup.actions(), err, 2)) return rc;
  return setup.isolate();
}

// Reads both pipes to their ends at the same time: a child that fills one pipe while we
// wait on the other would otherwise block for ever.
std::error_code drain(const UniqueFd& out_fd, const UniqueFd& err_fd, std::string& out, std::string& err) {
  std::array<pollfd, 2> fds{{{out_fd.get(), POLLIN, 0}, {err_fd.get(), POLLIN, 0}}};
  std::array<std::string*, 2> sinks{&out, &err};
  std::array<char, 65536> buffer;
  int open = 2;
  while (open > 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t got = ::read(fds[i].fd, buffer.data(), buffer.size());
      if (got > 0) {
        sinks[i]->append(buffer.data(), static_cast<std::size_t>(got));
      } else if (got == 0) {
        fds[i].fd = -1;  // poll skips negative descriptors
        --open;
      } else if (errno != EINTR && errno != EAGAIN) {
        return last_error();
      }
    }
  }
  return {};
}

std::expected<int, std::error_code> reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(last_error());
  }
  return status;
}

}  // namespace

bool ToolOutput::success() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

std::expected<ToolOutput, std::error_code> SystemCommands::run(
    const std::string& program, const std::vector<std::string>& arguments) {
  // A NUL byte would silently cut a text short and run something other than asked.
  if (program.find('\0') != std::string::npos)
    return std::unexpected(std::error_code(EINVAL, std::system_category()));
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) {
    if (argument.find('\0') != std::string::npos)
      return std::unexpected(std::error_code(EINVAL, std::system_category()));
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);

  auto out_pipe = make_pipe();
  if (!out_pipe) return std::unexpected(out_pipe.error());
  auto err_pipe = make_pipe();
  if (!err_pipe) return std::unexpected(err_pipe.error());

  SpawnSetup setup;
  if (int rc = prepare(setup, out_pipe->write.get(), err_pipe->write.get()))
    return std::unexpected(std::error_code(rc, std::system_category()));
  pid_t pid = 0;
  // posix_spawnp reports a program that can't be executed as its own result and reaps
  // that short-lived child itself.
  if (int rc = ::posix_spawnp(&pid, program.c_str(), setup.actions(), setup.attributes(),
                              argv.data(), environ))
    return std::unexpected(std::error_code(rc, std::system_category()));

  // Only the child may hold the write ends now, so the reads end when it does.
  out_pipe->write.reset();
  err_pipe->write.reset();

  ToolOutput output;
  std::error_code read_error = drain(out_pipe->read, err_pipe->read, output.out, output.err);
  // Closing our ends first lets a child that is still writing fail instead of blocking,
  // so the wait below always ends and the child is always reaped.
  out_pipe->read.reset();
  err_pipe->read.reset();
  auto status = reap(pid);
  if (read_error) return std::unexpected(read_error);
  if (!status) return std::unexpected(status.error());
  output.status = *status;
  return output;
}

}  // namespace pello::install

#include "system/launch.h"

#include "system/os.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <thread>

extern char** environ;

namespace pello::install {
namespace {

// Streams 0-2 are inherited; every other descriptor (the engine's sockets and files)
// stays with the engine.
int prepare(SpawnSetup& setup, const std::optional<std::filesystem::path>& working_folder) {
  if (working_folder) {
    if (int rc = ::posix_spawn_file_actions_addchdir_np(setup.actions(), working_folder->c_str()))
      return rc;
  }
  return setup.isolate();
}

// A thread of its own waits for that one child, so it never stays behind as a zombie
// and no other child's exit status is ever taken from its owner.
void reap_later(pid_t pid) {
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to wait with: the child runs all the same, and stays a zombie after it
    // ends until the engine does.
  }
}

}  // namespace

std::error_code start_detached(const std::filesystem::path& program,
                               const std::optional<std::filesystem::path>& working_folder) {
  const std::string& text = program.native();
  // A NUL byte would silently start a program other than the one asked for.
  if (text.empty() || text.find('\0') != std::string::npos) return os_error(EINVAL);
  if (working_folder && working_folder->native().find('\0') != std::string::npos)
    return os_error(EINVAL);
  SpawnSetup setup;
  if (int rc = prepare(setup, working_folder)) return os_error(rc);
  char* argv[] = {const_cast<char*>(text.c_str()), nullptr};
  pid_t pid = 0;
  // posix_spawn returns once the program was executed, with exec's error when it
  // couldn't be (glibc reaps that short-lived child itself).
  if (int rc = ::posix_spawn(&pid, text.c_str(), setup.actions(), setup.attributes(), argv, environ))
    return os_error(rc);
  reap_later(pid);
  return {};
}

bool resolves_inside(const std::filesystem::path& program, const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path real_folder = fs::canonical(folder, error);
  if (error) return false;
  fs::path real_program = fs::canonical(program, error);
  if (error) {
    struct stat info {};
    if (::lstat(program.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return false;
    real_program = fs::weakly_canonical(program, error);
    if (error) return false;
  }
  auto [in_folder, in_program] =
      std::mismatch(real_folder.begin(), real_folder.end(), real_program.begin(), real_program.end());
  return in_folder == real_folder.end() && in_program != real_program.end();
}

std::error_code start_command(const std::string& program, const std::vector<std::string>& arguments) {
  if (program.empty() || program.find('\0') != std::string::npos) return os_error(EINVAL);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) {
    if (argument.find('\0') != std::string::npos) return os_error(EINVAL);
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  SpawnSetup setup;
  if (int rc = prepare(setup, std::nullopt)) return os_error(rc);
  pid_t pid = 0;
  if (int rc = ::posix_spawnp(&pid, program.c_str(), setup.actions(), setup.attributes(),
                              argv.data(), environ))
    return os_error(rc);
  reap_later(pid);
  return {};
}

}  // namespace pello::install

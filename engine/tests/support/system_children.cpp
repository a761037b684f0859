#include "support/system_children.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace pello::test_support {
namespace {

std::vector<char*> c_strings(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

std::string joined(const std::vector<std::string>& texts) {
  std::string bytes;
  for (const std::string& text : texts) bytes += text + '\0';
  return bytes;
}

std::string read_proc(pid_t pid, const char* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

BackgroundChild::BackgroundChild(const std::filesystem::path& program,
                                 const std::vector<std::string>& arguments,
                                 const std::vector<std::string>& environment) {
  std::vector<char*> argv = c_strings(arguments);
  std::vector<char*> envp = c_strings(environment);
  int rc = ::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), envp.data());
  if (rc != 0) throw std::runtime_error("couldn't start " + program.string());
  // posix_spawn returns as soon as the child lets go of our memory, which is before the
  // kernel has laid out the new program's arguments and environment: until then /proc
  // shows them empty. Wait for both, so tests read the process as it will stay.
  const std::string arguments_bytes = joined(arguments);
  const std::string environment_bytes = joined(environment);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (read_proc(pid_, "cmdline") != arguments_bytes ||
         read_proc(pid_, "environ") != environment_bytes) {
    if (std::chrono::steady_clock::now() > deadline) {
      this->~BackgroundChild();
      throw std::runtime_error(program.string() + " didn't show its arguments in time");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

BackgroundChild::~BackgroundChild() {
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace pello::test_support

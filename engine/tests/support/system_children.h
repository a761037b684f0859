#pragma once
// Background processes for tests of the process list: started with exactly the argument
// list and environment given, killed and reaped when the test lets go of them.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pello::test_support {

class BackgroundChild {
 public:
  // Starts `program` (a path, no PATH lookup) with `arguments` as its whole argument list
  // (argument 0 included) and `environment` as its whole environment. Throws when it
  // can't be started.
  BackgroundChild(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment = {});
  ~BackgroundChild();
  BackgroundChild(const BackgroundChild&) = delete;
  BackgroundChild& operator=(const BackgroundChild&) = delete;

  pid_t pid() const { return pid_; }
  std::uint32_t id() const { return static_cast<std::uint32_t>(pid_); }

 private:
  pid_t pid_ = -1;
};

}  // namespace pello::test_support

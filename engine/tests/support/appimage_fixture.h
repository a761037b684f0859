#pragma once
// Test AppImages: type-2 AppImages of the static stub runtime (built beside the test
// program), whose AppDir ("org.example." and the product as identifier) names the product
// and version.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace pello::test_support {

class AppImageFixture {
 public:
  // Works in `folder` (created).
  explicit AppImageFixture(std::filesystem::path folder);

  // The stub runtime beside the running test program.
  static std::filesystem::path stub();
  // The bytes of an AppImage of this product and version, made once.
  std::string appimage(const std::string& product, const std::string& version) const;
  // `unsquashfs -l` of an AppImage's image, found after the stub.
  std::string list(const std::string& appimage) const;

  // The lines the stub logged (argv[0], its executable, the sleeping child's pid, per
  // start), once at least `lines` are there; what is there after 5 s otherwise.
  static std::vector<std::string> wait_for_log(const std::filesystem::path& log, std::size_t lines = 3);
  // How many children of `parent` are zombies now.
  static int zombie_children_of(pid_t parent);

 private:
  std::filesystem::path folder_;
  mutable std::map<std::string, std::string> made_;
};

}  // namespace pello::test_support

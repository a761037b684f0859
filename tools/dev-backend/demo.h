#pragma once
// `pello-dev-backend demo`: a catalog of small AppImage-shaped apps, signed with a key
// pair made for this run only.

#include <filesystem>

namespace pello::dev_backend {

struct DemoOptions {
  std::filesystem::path out;
  std::filesystem::path stub;  // the static runtime every artifact begins with
};

int demo(const DemoOptions& options);

}  // namespace pello::dev_backend

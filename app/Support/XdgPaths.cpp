#include "XdgPaths.h"

namespace XdgPaths {

std::filesystem::path dataHome(const EnvironmentMap& environment,
                               const std::filesystem::path& home) {
  if (auto found = environment.find("XDG_DATA_HOME"); found != environment.end()) {
    std::filesystem::path value(found->second);
    if (value.is_absolute()) return value;
  }
  return home / ".local" / "share";
}

}  // namespace XdgPaths

#include "XdgPaths.h"

#include <string_view>

extern char** environ;

EnvironmentMap processEnvironment() {
  EnvironmentMap map;
  for (char** entry = environ; *entry; ++entry) {
    std::string_view text(*entry);
    auto equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    map.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  return map;
}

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

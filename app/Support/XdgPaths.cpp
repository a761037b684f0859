/*
 * Finds the user's folders from a copy of the environment, then from fallbacks. An unset, empty or
 * relative variable counts as absent, since only an absolute path is taken.
 */
#include "XdgPaths.h"

#include <pwd.h>
#include <unistd.h>

#include <string_view>
#include <vector>

extern char** environ;

EnvironmentMap processEnvironment() {
  EnvironmentMap map;
  for (char** entry = environ; *entry; ++entry) {
    std::string_view text(*entry);
    auto equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    // Split at the first "=": "A=b=c" gives A the value "b=c". Of a repeated name the first entry
    // stays.
    map.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  return map;
}

std::filesystem::path userHome(const EnvironmentMap& environment) {
  if (auto found = environment.find("HOME"); found != environment.end()) {
    std::filesystem::path value(found->second);
    if (value.is_absolute()) return value;
  }
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // Zero with `found` null means no such user. `pw_dir` points into `buffer`, so the returned path
  // copies it before the buffer goes.
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir)
    return found->pw_dir;
  return {};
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

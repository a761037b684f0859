#pragma once
// Where the user's per-application data lives: the counterpart of the "Application
// Support" folder. The folder names below it stay as the application names them.

#include <filesystem>
#include <map>
#include <string>

using EnvironmentMap = std::map<std::string, std::string, std::less<>>;

// This process's environment as it is now, variable by variable.
EnvironmentMap processEnvironment();

// The user's home folder: HOME when it is set and absolute, else the one the password
// database gives this user (a launch with an emptied environment still finds its files).
std::filesystem::path userHome(const EnvironmentMap& environment);

namespace XdgPaths {

// $XDG_DATA_HOME when it is set and absolute (the base directory rules ignore a relative
// one), else HOME/.local/share.
std::filesystem::path dataHome(const EnvironmentMap& environment,
                               const std::filesystem::path& home);

}  // namespace XdgPaths

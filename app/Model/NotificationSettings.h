#pragma once
// Where the desktop in use keeps its notification settings: the program of its own settings
// that opens them, found on PATH. Only the running desktop's own program counts: another
// desktop's settings would set up a notification server that isn't the one in use.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "XdgPaths.h"

namespace NotificationSettings {

struct Command {
  std::filesystem::path program;
  std::vector<std::string> arguments;
};

// The desktops of XDG_CURRENT_DESKTOP in its order, each with its programs in the order
// they are tried; the first program found wins. None when the desktop isn't known or has
// none of its programs installed.
std::optional<Command> command(const EnvironmentMap& environment);

}  // namespace NotificationSettings

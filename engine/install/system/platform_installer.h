#pragma once
// Chooses the installer back-end of the configured platform and gives it its folders.
// A pure function of its inputs: the caller reads the environment and the settings.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "install/installer.h"
#include "system/commands.h"

namespace pello::install {

struct InstallerSetup {
  Platform platform = Platform::linux;
  std::filesystem::path data_dir;  // the engine's data directory
  std::optional<std::filesystem::path> sandbox_root;
  std::optional<std::string> home;                                // HOME; none when unset
  std::optional<std::string> xdg_data_home;                       // XDG_DATA_HOME; none when unset
  InstallLocation install_location = InstallLocation::automatic;  // the user's settings
  CodeSigning code_signing = code_signing::skip{};
};

// The one installer of `setup.platform` (which must be one of its cases). With a sandbox
// root every folder lies inside the sandbox, code signing is skipped and the system's
// package managers are left alone. An empty HOME counts as unset.
std::shared_ptr<Installer> platform_installer(
    const InstallerSetup& setup,
    std::shared_ptr<CommandRunner> commands = std::make_shared<SystemCommands>());

}  // namespace pello::install

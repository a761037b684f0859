/*
 * Picks one of three installer back-ends by platform and hands it the folders it works in. Each
 * back-end has a builder that first looks for a sandbox root: with one, the app folders are placed
 * below it and the home folder and signing settings are not consulted; without one, they come from
 * the home folder, the data directory or fixed system paths. The command runner is passed along by
 * move, so the installer that is built ends up holding it. Nothing here reads the environment or
 * touches the disk; paths are only put together.
 */
#include "system/platform_installer.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "appimage/appimage_installer.h"
#include "macos/bundle_installer.h"
#include "system/alias_commands.h"
#include "windows/msix_installer.h"

namespace pello::install {
namespace {

using std::filesystem::path;

// An empty HOME would put apps in folders relative to whatever the working directory is.
std::optional<path> home_of(const InstallerSetup& setup) {
  // Unset and empty give the same answer, so callers handle one case: the bundle builder drops its
  // per-user root, the AppImage builder falls back to "/".
  if (!setup.home || setup.home->empty()) return std::nullopt;
  return path(*setup.home);
}

std::shared_ptr<Installer> bundle_installer(const InstallerSetup& setup,
                                            std::shared_ptr<CommandRunner> commands) {
  if (setup.sandbox_root) {
    // Nothing in a sandbox is signed: the signature, Gatekeeper and quarantine steps
    // never run there.
    return std::make_shared<BundleInstaller>(std::vector{*setup.sandbox_root / "Applications"},
                                             code_signing::skip{}, std::move(commands),
                                             InstallLocation::allUsers, true);
  }
  std::vector<path> roots{"/Applications"};
  // The system-wide root stays first. With HOME "/Users/u" the list is "/Applications",
  // "/Users/u/Applications"; without HOME it has one entry.
  if (auto home = home_of(setup)) roots.push_back(*home / "Applications");
  return std::make_shared<BundleInstaller>(std::move(roots), setup.code_signing,
                                           std::move(commands), setup.install_location, false);
}

std::shared_ptr<Installer> msix_installer(const InstallerSetup& setup,
                                          std::shared_ptr<CommandRunner> commands) {
  // Packages are zips: bsdtar reads them (GNU tar can't), and by default refuses ".."
  // entries and writes through symbolic links.
  commands = std::make_shared<AliasCommands>(std::move(commands),
                                             std::map<std::string, std::string>{{"tar", "bsdtar"}});
  path packages = setup.data_dir / "packages";
  if (setup.sandbox_root) {
    return std::make_shared<MsixInstaller>(std::move(packages), std::nullopt,
                                           *setup.sandbox_root / "Apps", std::move(commands));
  }
  std::optional<std::string> publisher;
  // get_if gives null for any other signing setting, so the publisher then stays nullopt and no
  // identity is passed on.
  if (auto* required = std::get_if<code_signing::required>(&setup.code_signing))
    publisher = required->identity;
  return std::make_shared<MsixInstaller>(std::move(packages), std::move(publisher), std::nullopt,
                                         std::move(commands));
}

std::shared_ptr<Installer> appimage_installer(const InstallerSetup& setup,
                                              std::shared_ptr<CommandRunner> commands) {
  if (setup.sandbox_root) {
    const path& sandbox = *setup.sandbox_root;
    return std::make_shared<AppImageInstaller>(sandbox / "Applications", sandbox / "share",
                                               std::vector{sandbox / "share" / "flatpak"},
                                               std::move(commands), false);
  }
  // Without a HOME the folders still come out absolute: "/Applications" and "/.local/share".
  path home = home_of(setup).value_or("/");
  // A relative XDG_DATA_HOME is invalid by the base-directory rules and is ignored.
  path data = setup.xdg_data_home && setup.xdg_data_home->starts_with('/')
                  ? path(*setup.xdg_data_home)
                  : home / ".local" / "share";
  // Must be built before `data` is moved from below. With HOME "/home/u" and no XDG_DATA_HOME the
  // first root is "/home/u/.local/share/flatpak".
  std::vector<path> flatpak_roots{data / "flatpak", "/var/lib/flatpak"};
  return std::make_shared<AppImageInstaller>(home / "Applications", std::move(data),
                                             std::move(flatpak_roots), std::move(commands), true);
}

}  // namespace

std::shared_ptr<Installer> platform_installer(const InstallerSetup& setup,
                                              std::shared_ptr<CommandRunner> commands) {
  switch (setup.platform) {
    case Platform::macos:
      return bundle_installer(setup, std::move(commands));
    case Platform::windows:
      return msix_installer(setup, std::move(commands));
    case Platform::linux:
      return appimage_installer(setup, std::move(commands));
  }
  // Reached only when the platform holds a value outside its three cases; the caller then gets a
  // null pointer.
  return nullptr;
}

}  // namespace pello::install

/*
 * Keeps what a bundle installer is built with: everything is fixed at construction except the
 * install location, which a mutex guards because it can be changed while installs run.
 */
#include "macos/bundle_installer.h"

#include <utility>


namespace pello::install {

BundleInstaller::BundleInstaller(std::vector<std::filesystem::path> roots, CodeSigning code_signing,
                                 std::shared_ptr<CommandRunner> commands, InstallLocation location,
                                 bool sandboxed)
    : roots_(std::move(roots)),
      code_signing_(std::move(code_signing)),
      commands_(std::move(commands)),
      sandboxed_(sandboxed),
      location_(location) {}

// Returns a copy taken under the lock, so the caller works on one value even if the setting
// changes afterwards.
InstallLocation BundleInstaller::location() const {
  std::lock_guard guard(location_lock_);
  return location_;
}

void BundleInstaller::set_install_location(InstallLocation location) {
  std::lock_guard guard(location_lock_);
  location_ = location;
}

Platform BundleInstaller::platform() const { return Platform::macos; }

bool BundleInstaller::supports(ArtifactFormat format) const {
  return format == ArtifactFormat::appZip || format == ArtifactFormat::appTarGz;
}

}  // namespace pello::install

#include "macos/bundle_installer.h"

#include <utility>

#include "system/not_built.h"

namespace pello::install {

BundleInstaller::BundleInstaller(std::vector<std::filesystem::path> roots, CodeSigning code_signing,
                                 std::shared_ptr<CommandRunner> commands, InstallLocation location,
                                 bool sandboxed)
    : roots_(std::move(roots)),
      code_signing_(std::move(code_signing)),
      commands_(std::move(commands)),
      sandboxed_(sandboxed),
      location_(location) {}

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

std::optional<Installation> BundleInstaller::detect(const catalog::Listing&) {
  return std::nullopt;
}

std::expected<Staged, PelloError> BundleInstaller::stage(const std::filesystem::path&,
                                                         ArtifactFormat, const Expected&,
                                                         const std::filesystem::path&) {
  return std::unexpected(not_built("stage", platform()));
}

std::expected<Applied, PelloError> BundleInstaller::apply(const Staged&, const Expected&,
                                                          const std::optional<Installation>&,
                                                          const std::filesystem::path&) {
  return std::unexpected(not_built("apply", platform()));
}

std::expected<Applied, PelloError> BundleInstaller::restore(const std::filesystem::path&,
                                                            const Expected&, const Installation&,
                                                            const std::filesystem::path&) {
  return std::unexpected(not_built("restore", platform()));
}

std::expected<void, PelloError> BundleInstaller::launch(const Installation&) {
  return std::unexpected(not_built("launch", platform()));
}

}  // namespace pello::install

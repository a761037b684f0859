#include "appimage/appimage_installer.h"

#include <utility>

#include "system/not_built.h"

namespace pello::install {

AppImageInstaller::AppImageInstaller(std::filesystem::path applications, std::filesystem::path data,
                                     std::vector<std::filesystem::path> flatpak_roots,
                                     std::shared_ptr<CommandRunner> commands, bool system)
    : applications_(std::move(applications)),
      data_(std::move(data)),
      flatpak_roots_(std::move(flatpak_roots)),
      commands_(std::move(commands)),
      system_(system) {}

Platform AppImageInstaller::platform() const { return Platform::linux; }

bool AppImageInstaller::supports(ArtifactFormat format) const {
  return format == ArtifactFormat::appImage;
}

void AppImageInstaller::set_install_location(InstallLocation) {}

std::optional<Installation> AppImageInstaller::detect(const catalog::Listing&) {
  return std::nullopt;
}

std::expected<Staged, PelloError> AppImageInstaller::stage(const std::filesystem::path&,
                                                           ArtifactFormat, const Expected&,
                                                           const std::filesystem::path&) {
  return std::unexpected(not_built("stage", platform()));
}

std::expected<Applied, PelloError> AppImageInstaller::apply(const Staged&, const Expected&,
                                                            const std::optional<Installation>&,
                                                            const std::filesystem::path&) {
  return std::unexpected(not_built("apply", platform()));
}

std::expected<Applied, PelloError> AppImageInstaller::restore(const std::filesystem::path&,
                                                              const Expected&, const Installation&,
                                                              const std::filesystem::path&) {
  return std::unexpected(not_built("restore", platform()));
}

std::expected<void, PelloError> AppImageInstaller::launch(const Installation&) {
  return std::unexpected(not_built("launch", platform()));
}

}  // namespace pello::install

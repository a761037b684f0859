#include "windows/msix_installer.h"

#include <utility>

#include "system/not_built.h"

namespace pello::install {

MsixInstaller::MsixInstaller(std::filesystem::path packages, std::optional<std::string> publisher,
                             std::optional<std::filesystem::path> sandbox,
                             std::shared_ptr<CommandRunner> commands)
    : packages_(std::move(packages)),
      publisher_(std::move(publisher)),
      sandbox_(std::move(sandbox)),
      commands_(std::move(commands)) {}

Platform MsixInstaller::platform() const { return Platform::windows; }

bool MsixInstaller::supports(ArtifactFormat format) const { return format == ArtifactFormat::msix; }

void MsixInstaller::set_install_location(InstallLocation) {}

std::optional<Installation> MsixInstaller::detect(const catalog::Listing&) { return std::nullopt; }

std::expected<Staged, PelloError> MsixInstaller::stage(const std::filesystem::path&, ArtifactFormat,
                                                       const Expected&,
                                                       const std::filesystem::path&) {
  return std::unexpected(not_built("stage", platform()));
}

std::expected<Applied, PelloError> MsixInstaller::apply(const Staged&, const Expected&,
                                                        const std::optional<Installation>&,
                                                        const std::filesystem::path&) {
  return std::unexpected(not_built("apply", platform()));
}

std::expected<Applied, PelloError> MsixInstaller::restore(const std::filesystem::path&,
                                                          const Expected&, const Installation&,
                                                          const std::filesystem::path&) {
  return std::unexpected(not_built("restore", platform()));
}

std::expected<void, PelloError> MsixInstaller::launch(const Installation&) {
  return std::unexpected(not_built("launch", platform()));
}

}  // namespace pello::install

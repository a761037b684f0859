#pragma once
// The installer of MSIX packages for the windows platform. With a sandbox folder it
// never touches the system's package manager: each package is an unpacked folder there.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "install/installer.h"
#include "system/commands.h"

namespace pello::install {

class MsixInstaller final : public Installer {
 public:
  // `packages`: the cache of installed packages. `publisher`: when set, only packages of
  // this publisher count. `sandbox`: the folder of unpacked packages in sandbox mode.
  MsixInstaller(std::filesystem::path packages, std::optional<std::string> publisher,
                std::optional<std::filesystem::path> sandbox,
                std::shared_ptr<CommandRunner> commands);

  const std::filesystem::path& packages() const { return packages_; }
  const std::optional<std::string>& publisher() const { return publisher_; }
  const std::optional<std::filesystem::path>& sandbox() const { return sandbox_; }
  const std::shared_ptr<CommandRunner>& commands() const { return commands_; }

  Platform platform() const override;
  bool supports(ArtifactFormat format) const override;
  std::optional<Installation> detect(const catalog::Listing& listing) override;
  std::expected<Staged, PelloError> stage(const std::filesystem::path& download,
                                          ArtifactFormat format, const Expected& expected,
                                          const std::filesystem::path& staging_folder) override;
  std::expected<Applied, PelloError> apply(const Staged& staged, const Expected& expected,
                                           const std::optional<Installation>& previous,
                                           const std::filesystem::path& backup_folder) override;
  std::expected<Applied, PelloError> restore(const std::filesystem::path& kept,
                                             const Expected& expected, const Installation& current,
                                             const std::filesystem::path& folder) override;
  std::expected<void, PelloError> launch(const Installation& installation) override;
  // Packages go where the package manager puts them: the location doesn't apply.
  void set_install_location(InstallLocation location) override;

 private:
  const std::filesystem::path packages_;
  const std::optional<std::string> publisher_;
  const std::optional<std::filesystem::path> sandbox_;
  const std::shared_ptr<CommandRunner> commands_;
};

}  // namespace pello::install

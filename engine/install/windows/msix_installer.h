#pragma once
// The installer of MSIX packages for the windows platform. Packages are handed to the
// system's package manager through PowerShell, and every package it applies is kept in
// a cache, so that an update can be undone by adding the previous package again. With a
// sandbox folder it never touches the package manager: each package is an unpacked
// folder there, swapped in and out whole.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "install/installer.h"
#include "system/commands.h"
#include "windows/msix_queries.h"

namespace pello::install {

class MsixInstaller final : public Installer {
 public:
  // Moves a file tree (files.h's move_path); tests put a failing one in.
  using Move = std::function<std::error_code(const std::filesystem::path& from,
                                             const std::filesystem::path& to)>;

  // `packages`: the cache of applied packages. `publisher`: when set, only packages of
  // this publisher count. `sandbox`: the folder of unpacked packages in sandbox mode.
  MsixInstaller(std::filesystem::path packages, std::optional<std::string> publisher,
                std::optional<std::filesystem::path> sandbox,
                std::shared_ptr<CommandRunner> commands, Move move = {});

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

  // Runs one PowerShell script; its standard output, decoded (invalid UTF-8 replaced),
  // untrimmed. A failure is run_checked's Install error.
  std::expected<std::string, PelloError> powershell(const std::string& script) const;
  // The installed package with that identity name (of the required publisher, when
  // there is one). Any failure of the query reads as none.
  std::optional<AppxPackage> package(std::string_view name) const;
  // release_version of that package's version.
  std::optional<std::string> installed_version(std::string_view name) const;

 private:
  std::optional<std::filesystem::path> sandboxed(std::string_view identifier) const;
  std::filesystem::path cached_package(std::string_view product_id,
                                       std::string_view version) const;
  std::expected<void, PelloError> keep_for_rollback(const std::filesystem::path& package,
                                                    const Expected& expected) const;
  std::expected<PackageManifest, PelloError> unpack(const std::filesystem::path& package,
                                                    const std::filesystem::path& folder,
                                                    const Expected& expected) const;
  std::expected<void, PelloError> swap_in(const std::filesystem::path& replacement,
                                          const std::filesystem::path& target,
                                          const std::filesystem::path& holding) const;

  const std::filesystem::path packages_;
  const std::optional<std::string> publisher_;
  const std::optional<std::filesystem::path> sandbox_;
  const std::shared_ptr<CommandRunner> commands_;
  const Move move_;
};

}  // namespace pello::install

#pragma once
// The installer of AppImage files for the linux platform. It also finds copies that came
// as Flatpaks or from the system's package manager, which it reports but never replaces.

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "install/installer.h"
#include "system/commands.h"

namespace pello::install {

class AppImageInstaller final : public Installer {
 public:
  // `applications`: where AppImages go. `data`: the user's data folder (desktop entries,
  // the user's Flatpak installation). `flatpak_roots`: the Flatpak installations
  // searched, in order. `system`: whether the system's package managers are asked.
  AppImageInstaller(std::filesystem::path applications, std::filesystem::path data,
                    std::vector<std::filesystem::path> flatpak_roots,
                    std::shared_ptr<CommandRunner> commands, bool system);

  // Where the AppImage of the app called `name` goes: the folder, then
  // "<file_name(name)>.AppImage".
  static std::filesystem::path appimage_path(const std::filesystem::path& folder,
                                             std::string_view name);

  const std::filesystem::path& applications() const { return applications_; }
  const std::filesystem::path& data() const { return data_; }
  const std::vector<std::filesystem::path>& flatpak_roots() const { return flatpak_roots_; }
  const std::shared_ptr<CommandRunner>& commands() const { return commands_; }
  bool system() const { return system_; }

  Platform platform() const override;
  bool supports(ArtifactFormat format) const override;
  std::optional<Installation> detect(const catalog::Listing& listing) override;
  // Asks dpkg-query and then rpm once for all the listings not found as files.
  std::vector<std::optional<Installation>> detect_all(std::span<const catalog::Listing> listings) override;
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
  // AppImages always go to the user's Applications folder: the location doesn't apply.
  void set_install_location(InstallLocation location) override;
  std::optional<Applied> plan_apply(const Staged& staged, const Expected& expected,
                                    const std::optional<Installation>& previous,
                                    const std::filesystem::path& backup_folder) const override;
  std::optional<Applied> plan_restore(const std::filesystem::path& kept, const Expected& expected,
                                      const Installation& current,
                                      const std::filesystem::path& folder) const override;
  // The listing's AppImage in the Applications folder.
  std::optional<std::filesystem::path> place_of(const catalog::Listing& listing) const override;
  // Partial copies in the Applications folder and desktop entries never renamed into
  // place, of processes that are gone.
  void remove_leftovers() override;
  // Writes the app's desktop entry again when it is missing or its Exec no longer names
  // the app at `path`; an entry the user changed otherwise is left as it is.
  void announce(const Expected& expected, const std::filesystem::path& path) override;

 private:
  // Where `apply` puts the app: over the copy it replaces when that one is the manager's
  // or the user's own AppImage, else in the Applications folder.
  std::filesystem::path target_of(const Expected& expected, const std::optional<Installation>& previous) const;
  // Announces the app at `target` to the desktop; every failure is dropped.
  void write_desktop_entry(const Expected& expected, const std::filesystem::path& target) const;
  std::filesystem::path desktop_entry_path(const Expected& expected) const;

  const std::filesystem::path applications_;
  const std::filesystem::path data_;
  const std::vector<std::filesystem::path> flatpak_roots_;
  const std::shared_ptr<CommandRunner> commands_;
  const bool system_;
};

}  // namespace pello::install

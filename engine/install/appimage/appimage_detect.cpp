// Finding an app's copy on a linux machine: the AppImage the manager would place, a
// Flatpak installation, or a package of the system's package manager. Only the first is
// ever replaced; the others are reported so the engine can show them.

#include <string>
#include <vector>

#include "appimage/appimage_installer.h"
#include "catalog/catalog.h"
#include "system/files.h"
#include "zembrot/text.h"

namespace pello::install {
namespace {

namespace fs = std::filesystem;

Installation found(const catalog::Listing& listing, std::string version, fs::path path,
                   bool writable, InstallSource source) {
  return Installation{listing.id,     listing.platform.identifier, std::move(version), std::move(path),
                      std::nullopt,   writable,                    source};
}

// The version a package query reports when its package is installed: "<status>|<version>"
// whose status is "installed" or ends in " installed" ("install ok installed"; a status
// ending in "not-installed" doesn't count).
std::optional<std::string> installed_package_version(std::string_view output) {
  std::string text = zembrot::trim_white_space(zembrot::lossy_utf8(output));
  std::size_t bar = text.find('|');
  if (bar == std::string::npos) return std::nullopt;
  std::string_view status = std::string_view(text).substr(0, bar);
  if (status != "installed" && !status.ends_with(" installed")) return std::nullopt;
  return text.substr(bar + 1);
}

}  // namespace

std::optional<Installation> AppImageInstaller::detect(const catalog::Listing& listing) {
  std::error_code ignored;
  fs::path appimage = appimage_path(applications_, listing.name);
  if (fs::is_regular_file(appimage, ignored))
    return found(listing, "", appimage, dir_is_writable(applications_), InstallSource::direct);

  // Flatpak keeps the identifier as the folder's name; one that isn't a plain name could
  // point the look-up anywhere.
  const std::string& identifier = listing.platform.identifier;
  if (is_plain_name(identifier)) {
    for (const fs::path& root : flatpak_roots_) {
      fs::path app = root / "app" / identifier;
      if (fs::exists(app / "current", ignored) || fs::is_directory(app, ignored))
        return found(listing, "", app, false, InstallSource::flatpak);
    }
  }

  if (!system_) return std::nullopt;
  // "--" ends the options: a product id never reads as one.
  const std::pair<const char*, std::vector<std::string>> queries[] = {
      {"dpkg-query", {"-W", "-f=${Status}|${Version}", "--", listing.id}},
      {"rpm", {"-q", "--qf", "installed|%{VERSION}", "--", listing.id}},
  };
  for (const auto& [program, arguments] : queries) {
    auto ran = commands_->run(program, arguments);
    if (!ran || !ran->success()) continue;
    if (auto version = installed_package_version(ran->out))
      return found(listing, std::move(*version), "/usr", false, InstallSource::packageManager);
  }
  return std::nullopt;
}

}  // namespace pello::install

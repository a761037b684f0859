// Finding an app's copy on a linux machine: the AppImage the manager would place, a
// Flatpak installation, or a package of the system's package manager. Only the first is
// ever replaced; the others are reported so the engine can show them.

#include <map>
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

// A package manager asked about many names at once. Each line of its answer reads
// "<name>|<status>|<version>": the name is in every line because the answer follows the
// manager's own order, not the question's, and a name the manager doesn't know gives no
// such line.
struct PackageQuery {
  const char* program;
  std::vector<std::string> options;  // before the names; the last one is "--"
};

// Asked in this order; the second only about what the first doesn't have.
const PackageQuery kPackageQueries[] = {
    {"dpkg-query", {"-W", "-f=${Package}|${Status}|${Version}\\n", "--"}},
    {"rpm", {"-q", "--qf", "%{NAME}|installed|%{VERSION}\\n", "--"}},
};

// The names of one run together stay well under the system's limit on a command line.
constexpr std::size_t kNameBytesPerRun = 32 * 1024;

// Whether an id can be asked about in a shared query. rpm repeats a name it doesn't know
// in its answer ("package <name> is not installed"), so a line break or a "|" in one id
// could forge the line of another; no package manager allows either in a name.
bool askable(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || c == '|') return false;
  }
  return true;
}

// The version of a package line whose status is "installed" or ends in " installed"
// ("install ok installed"; "not-installed" and "config-files" don't count).
std::optional<std::pair<std::string, std::string>> installed_line(std::string_view line) {
  std::size_t first = line.find('|');
  if (first == std::string_view::npos) return std::nullopt;
  std::size_t second = line.find('|', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  std::string_view status = line.substr(first + 1, second - first - 1);
  if (status != "installed" && !status.ends_with(" installed")) return std::nullopt;
  return std::pair(std::string(line.substr(0, first)), zembrot::trim_white_space(line.substr(second + 1)));
}

// Installed versions by package name among `names`, from as few runs as the names need.
// A run that can't start answers nothing; its exit status isn't read, since every name
// the manager doesn't have makes it non-zero while the lines of the others still count.
std::map<std::string, std::string, std::less<>> installed_packages(CommandRunner& commands,
                                                                   const PackageQuery& query,
                                                                   const std::vector<std::string>& names) {
  std::map<std::string, std::string, std::less<>> installed;
  for (std::size_t next = 0; next < names.size();) {
    std::vector<std::string> arguments = query.options;
    for (std::size_t bytes = 0; next < names.size() && (bytes == 0 || bytes + names[next].size() <= kNameBytesPerRun);
         ++next) {
      bytes += names[next].size() + 1;
      arguments.push_back(names[next]);
    }
    auto ran = commands.run(query.program, arguments);
    if (!ran) continue;
    std::string text = zembrot::lossy_utf8(ran->out);
    std::string_view rest = text;
    while (!rest.empty()) {
      std::size_t end = rest.find('\n');
      if (auto package = installed_line(rest.substr(0, end))) installed.insert(std::move(*package));
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }
  return installed;
}

// The listing's AppImage in the Applications folder, or its Flatpak installation.
// `writable` holds whether the Applications folder can be written once it was probed.
std::optional<Installation> on_disk(const catalog::Listing& listing, const fs::path& applications,
                                    const std::vector<fs::path>& flatpak_roots, std::optional<bool>& writable) {
  std::error_code ignored;
  fs::path appimage = AppImageInstaller::appimage_path(applications, listing.name);
  if (fs::is_regular_file(appimage, ignored)) {
    if (!writable) writable = dir_is_writable(applications);
    return found(listing, "", appimage, *writable, InstallSource::direct);
  }

  // Flatpak keeps the identifier as the folder's name; one that isn't a plain name could
  // point the look-up anywhere.
  const std::string& identifier = listing.platform.identifier;
  if (is_plain_name(identifier)) {
    for (const fs::path& root : flatpak_roots) {
      fs::path app = root / "app" / identifier;
      if (fs::exists(app / "current", ignored) || fs::is_directory(app, ignored))
        return found(listing, "", app, false, InstallSource::flatpak);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<Installation> AppImageInstaller::detect(const catalog::Listing& listing) {
  return detect_all(std::span(&listing, 1)).front();
}

std::vector<std::optional<Installation>> AppImageInstaller::detect_all(std::span<const catalog::Listing> listings) {
  std::vector<std::optional<Installation>> copies;
  copies.reserve(listings.size());
  std::vector<std::size_t> unfound;
  std::optional<bool> writable;  // probed once for the whole run
  for (std::size_t i = 0; i < listings.size(); ++i) {
    copies.push_back(on_disk(listings[i], applications_, flatpak_roots_, writable));
    if (!copies.back() && askable(listings[i].id)) unfound.push_back(i);
  }
  if (!system_) return copies;

  for (const PackageQuery& query : kPackageQueries) {
    if (unfound.empty()) break;
    std::vector<std::string> names;
    for (std::size_t i : unfound) names.push_back(listings[i].id);
    auto installed = installed_packages(*commands_, query, names);
    std::vector<std::size_t> still_unfound;
    for (std::size_t i : unfound) {
      auto package = installed.find(listings[i].id);
      if (package == installed.end()) {
        still_unfound.push_back(i);
        continue;
      }
      copies[i] = found(listings[i], package->second, "/usr", false, InstallSource::packageManager);
    }
    unfound = std::move(still_unfound);
  }
  return copies;
}

}  // namespace pello::install

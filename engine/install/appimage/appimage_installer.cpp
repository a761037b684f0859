#include "appimage/appimage_installer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "appimage/desktop_entry.h"
#include "catalog/catalog.h"
#include "catalog/enums.h"
#include "store/store.h"
#include "system/files.h"
#include "system/launch.h"
#include "system/os.h"
#include "zembrot/atomic_file.h"
#include "zembrot/text.h"

namespace pello::install {
namespace {

namespace fs = std::filesystem;

PelloError storage(const std::error_code& error) { return PelloError::storage(error_text(error)); }

std::expected<void, PelloError> make_folder(const fs::path& folder) {
  auto made = zembrot::create_directories(folder);
  if (!made) return std::unexpected(PelloError::storage(made.error().message));
  return {};
}

// The first four bytes of the download, or the reason they can't be read.
std::expected<std::string, std::string> magic_of(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(zembrot::os_error_text(errno));
  std::string bytes(4, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      ::close(fd);
      return std::unexpected(zembrot::os_error_text(error));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got < bytes.size()) return std::unexpected(std::string("the file is shorter than four bytes"));
  return bytes;
}

// The folder joined with the path's file name (an empty name when it has none).
fs::path beside_in(const fs::path& folder, const fs::path& path) { return folder / path.filename(); }

}  // namespace

fs::path AppImageInstaller::target_of(const Expected& expected, const std::optional<Installation>& previous) const {
  // Copies from a store, a package manager or Flatpak stay where they are; the AppImage
  // goes to its own place beside them.
  bool in_place = previous && (previous->source == InstallSource::pello ||
                               previous->source == InstallSource::direct);
  return in_place ? previous->path : appimage_path(applications_, expected.name);
}

AppImageInstaller::AppImageInstaller(std::filesystem::path applications, std::filesystem::path data,
                                     std::vector<std::filesystem::path> flatpak_roots,
                                     std::shared_ptr<CommandRunner> commands, bool system)
    : applications_(std::move(applications)),
      data_(std::move(data)),
      flatpak_roots_(std::move(flatpak_roots)),
      commands_(std::move(commands)),
      system_(system) {}

fs::path AppImageInstaller::appimage_path(const fs::path& folder, std::string_view name) {
  return folder / (file_name(name) + ".AppImage");
}

Platform AppImageInstaller::platform() const { return Platform::linux; }

bool AppImageInstaller::supports(ArtifactFormat format) const {
  return format == ArtifactFormat::appImage;
}

void AppImageInstaller::set_install_location(InstallLocation) {}

std::expected<Staged, PelloError> AppImageInstaller::stage(const fs::path& download,
                                                           ArtifactFormat format,
                                                           const Expected& expected,
                                                           const fs::path& staging_folder) {
  if (format != ArtifactFormat::appImage)
    return std::unexpected(PelloError(PelloError::Unavailable{
        expected.productId, std::string(catalog::upper_camel_name(format)) + " isn't an AppImage"}));
  auto magic = magic_of(download);
  if (!magic) return std::unexpected(PelloError::verification("unreadable AppImage: " + magic.error()));
  // An AppImage is an ELF program with its file system appended; nothing more of it is
  // checked here (the signature already vouched for the bytes).
  if (*magic != "\x7f" "ELF") return std::unexpected(PelloError::verification("the download isn't an AppImage"));

  if (auto made = make_folder(staging_folder); !made) return std::unexpected(std::move(made.error()));
  fs::path staged = appimage_path(staging_folder, expected.name);
  // The download is the engine's own file and is discarded after staging: taking it over
  // by renaming saves copying the whole AppImage once more. Executable for everyone,
  // writable only by its owner, whatever the download's mode; then its bytes and that
  // mode go to disk, as a copy's would: the staged file is recorded and then renamed
  // into place, and a power cut must leave neither empty nor unable to start. The
  // download has had its pages written back as they came, so little is left to wait for.
  if (::chmod(download.c_str(), 0755) != 0) return std::unexpected(storage({errno, std::generic_category()}));
  if (std::error_code flushed = flush_file(download)) return std::unexpected(storage(flushed));
  if (std::error_code moved = move_path(download, staged)) return std::unexpected(storage(moved));
  return Staged{staged, expected.version};
}

std::expected<Applied, PelloError> AppImageInstaller::apply(const Staged& staged, const Expected& expected,
                                                            const std::optional<Installation>& previous,
                                                            const fs::path& backup_folder) {
  fs::path target = target_of(expected, previous);
  if (auto made = make_folder(applications_); !made) return std::unexpected(std::move(made.error()));

  std::optional<fs::path> backup;
  if (is_file(target)) {
    backup = beside_in(backup_folder, target);
    if (auto made = make_folder(backup_folder); !made) return std::unexpected(std::move(made.error()));
    // Made whole beside its place and renamed there: a backup already at that place is
    // replaced only by a complete one.
    if (std::error_code kept = keep_copy(target, *backup))
      return std::unexpected(PelloError::install("couldn't keep the old version: " + error_text(kept)));
  }
  // A new file renamed over the old one: a running copy keeps its own file.
  if (std::error_code moved = move_path(staged.path, target))
    return std::unexpected(PelloError::install("couldn't move the new version into place: " + error_text(moved)));

  write_desktop_entry(expected, target);
  return Applied{target, backup};
}

fs::path AppImageInstaller::desktop_entry_path(const Expected& expected) const {
  return data_ / "applications" / (file_name(expected.identifier) + ".desktop");
}

void AppImageInstaller::write_desktop_entry(const Expected& expected, const fs::path& target) const {
  fs::path entry = desktop_entry_path(expected);
  if (!zembrot::create_directories(entry.parent_path())) return;
  // The app is in place; a desktop without its entry is no reason to fail (the next
  // check writes it again).
  (void)store::save_text(entry, desktop_entry_text(expected, target));
}

void AppImageInstaller::announce(const Expected& expected, const fs::path& path) {
  // The user may have changed the entry: hidden it, or renamed the app in a menu editor,
  // which saves over this very file. That stays; only an entry that is gone or no longer
  // starts the app where it is now is written again.
  auto text = zembrot::read_file(desktop_entry_path(expected), zembrot::kSmallFileLimit);
  if (text && entry_starts(*text, path)) return;
  write_desktop_entry(expected, path);
}

std::expected<Applied, PelloError> AppImageInstaller::restore(const fs::path& kept, const Expected& expected,
                                                              const Installation& current,
                                                              const fs::path& folder) {
  if (!is_file(kept)) return std::unexpected(PelloError(PelloError::NothingToRollBack{expected.productId}));
  fs::path aside = beside_in(folder, current.path);
  if (auto made = make_folder(folder); !made) return std::unexpected(std::move(made.error()));
  if (std::error_code kept = keep_copy(current.path, aside)) return std::unexpected(storage(kept));
  if (std::error_code moved = move_path(kept, current.path))
    return std::unexpected(PelloError::install("couldn't put the previous version back: " + error_text(moved)));
  return Applied{current.path, aside};
}

std::optional<Applied> AppImageInstaller::plan_apply(const Staged&, const Expected& expected,
                                                     const std::optional<Installation>& previous,
                                                     const fs::path& backup_folder) const {
  fs::path target = target_of(expected, previous);
  std::optional<fs::path> backup;
  if (is_file(target)) backup = beside_in(backup_folder, target);
  return Applied{target, backup};
}

std::optional<Applied> AppImageInstaller::plan_restore(const fs::path&, const Expected&, const Installation& current,
                                                       const fs::path& folder) const {
  return Applied{current.path, beside_in(folder, current.path)};
}

std::optional<fs::path> AppImageInstaller::place_of(const catalog::Listing& listing) const {
  return appimage_path(applications_, listing.name);
}

void AppImageInstaller::remove_leftovers() {
  remove_stale_siblings(applications_);
  remove_stale_probes(applications_);
  // "<identifier>.desktop.<pid>.tmp": an entry whose writer was killed before its rename.
  std::error_code ec;
  for (fs::directory_iterator entry(data_ / "applications", ec), end; !ec && entry != end; entry.increment(ec)) {
    const std::string file = entry->path().filename().native();
    std::string_view name = file;
    if (!name.ends_with(".tmp")) continue;
    name.remove_suffix(4);
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || !name.substr(0, dot).ends_with(".desktop")) continue;
    std::optional<pid_t> pid = pid_in_name(name.substr(dot + 1));
    if (pid && *pid != ::getpid() && process_gone(*pid)) (void)::unlink(entry->path().c_str());
  }
}

std::expected<void, PelloError> AppImageInstaller::launch(const Installation& installation) {
  if (std::error_code started = start_detached(installation.path))
    return std::unexpected(PelloError::install("couldn't start the app: " + error_text(started)));
  return {};
}

}  // namespace pello::install

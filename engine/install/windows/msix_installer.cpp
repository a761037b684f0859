/*
 * Installs, detects, restores and launches MSIX packages in one of two modes, chosen by whether
 * sandbox_ is set. Without it, PowerShell scripts do the work and their JSON is read back; with
 * it, tar unpacks a package, its manifest is compared with what was expected, and the folder is
 * swapped into place. A download passes through stage, which copies it into the staging folder,
 * and then apply, which puts it in place and caches the package file under product and version. A
 * later apply finds the earlier version's file there and hands it back as the backup, the kind of
 * file restore takes.
 */
#include "windows/msix_installer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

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

// Follows links, so a link to a folder counts as one. A path that can't be examined reads as no
// folder.
bool is_folder(const fs::path& path) {
  std::error_code ignored;
  return fs::is_directory(path, ignored);
}

// Whether anything, a dangling link included, is at the path.
bool exists_at(const fs::path& path) {
  // The status is the link's own, not its target's. A path whose status fails for another reason
  // than being absent (no permission, say) counts as occupied, because its type is then none
  // rather than not_found.
  std::error_code ignored;
  return fs::symlink_status(path, ignored).type() != fs::file_type::not_found;
}

// Turns a cache path into the optional backup of an Applied: a package that was never cached
// becomes none instead of a path to nothing.
std::optional<fs::path> existing_file(fs::path path) {
  if (!is_file(path)) return std::nullopt;
  return path;
}

// What an unpacked package may not hold, as its path inside the folder: anything but
// files, folders and links (a device node would give access to whatever it names), or a
// file with a set-id bit. None when it holds nothing of the kind.
std::optional<std::string> unsafe_entry(const fs::path& folder) {
  // The iterator doesn't descend through links to folders, so the walk stays within the unpacked
  // tree. An error while walking ends the loop and is returned below as if it were an entry, so a
  // tree that couldn't be read to its end is refused too.
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    struct stat info {};
    // lstat looks at the link itself; stat would report the type and mode of whatever the link
    // points to. An entry that can't be examined is reported like a forbidden one.
    if (::lstat(it->path().c_str(), &info) != 0) return it->path().lexically_relative(folder).string();
    // The set-id bits count on regular files only: on a folder the set-group-id bit merely passes
    // the group on to new entries.
    const bool set_id = S_ISREG(info.st_mode) && (info.st_mode & (S_ISUID | S_ISGID)) != 0;
    if ((!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode) && !S_ISLNK(info.st_mode)) || set_id)
      return it->path().lexically_relative(folder).string();
  }
  if (error) return zembrot::os_error_text(error.value());
  return std::nullopt;
}

// The first four bytes of a file, or the reason it has none.
std::expected<std::array<char, 4>, std::string> signature_of(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(zembrot::os_error_text(errno));
  std::array<char, 4> bytes{};
  std::size_t got = 0;
  std::string failure;
  // A read may deliver fewer bytes than asked for, so the loop goes on from `got`: after 3 bytes
  // the next call asks for 1 at offset 3. A call interrupted by a signal is repeated. Failures
  // leave through break rather than return, so that the descriptor is closed on every path.
  while (got < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failure = zembrot::os_error_text(errno);
      break;
    }
    if (n == 0) {
      failure = "the file ends before its fourth byte";
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (!failure.empty()) return std::unexpected(failure);
  return bytes;
}

// The unpacked copy beside a staged package: its path without ".msix".
fs::path without_extension(const fs::path& staged) {
  const std::string& text = staged.native();
  // Cuts the five characters of ".msix", so "/s/Notes.msix" gives "/s/Notes". stage and apply both
  // derive the folder this way, which is how apply finds what stage unpacked.
  if (text.ends_with(".msix")) return fs::path(text.substr(0, text.size() - 5));
  return staged.parent_path() / staged.stem();
}

// The manifest's program is started from inside the package folder: a path that leaves
// it (absolute, or with a ".." part) could start any program on the machine.
bool stays_inside(const std::string& executable) {
  // Judges the text alone, without looking at the disk: "bin/app.exe" passes, "../app.exe" and
  // "/bin/app" don't, and neither does an empty name. Links inside the package aren't seen here,
  // which is why launch also asks resolves_inside.
  fs::path path(executable);
  if (executable.empty() || path.is_absolute() || path.has_root_path()) return false;
  for (const fs::path& part : path)
    if (part == "..") return false;
  return true;
}

PelloError storage(const zembrot::FileError& error) { return PelloError::storage(error.message); }

}  // namespace

// An empty `move`, which is the default argument, is replaced by move_path, so swap_in can call
// move_ without testing it.
MsixInstaller::MsixInstaller(fs::path packages, std::optional<std::string> publisher,
                             std::optional<fs::path> sandbox,
                             std::shared_ptr<CommandRunner> commands, Move move)
    : packages_(std::move(packages)),
      publisher_(std::move(publisher)),
      sandbox_(std::move(sandbox)),
      commands_(std::move(commands)),
      move_(move ? std::move(move) : Move(&move_path)) {}

Platform MsixInstaller::platform() const { return Platform::windows; }

bool MsixInstaller::supports(ArtifactFormat format) const { return format == ArtifactFormat::msix; }

void MsixInstaller::set_install_location(InstallLocation) {}

// -NoProfile keeps the user's profile scripts from running and adding their own output to the JSON
// that is parsed later. -NonInteractive makes a prompt fail instead of waiting for an answer. The
// script is one argument, so text placed in it by a caller has to go through quoted first.
std::expected<std::string, PelloError> MsixInstaller::powershell(const std::string& script) const {
  auto output = run_checked(*commands_, "powershell.exe",
                            {"-NoProfile", "-NonInteractive", "-Command", script});
  if (!output) return std::unexpected(std::move(output.error()));
  return zembrot::lossy_utf8(output->out);
}

// The selected properties are the keys read_package looks for, so the two lists have to change
// together; dropping Name or Version here would make every record unreadable and every package
// look absent.
std::optional<AppxPackage> MsixInstaller::package(std::string_view name) const {
  auto output = powershell(
      "Get-AppxPackage -Name " + install::quoted(name) +
      " | Select-Object Name,Version,InstallLocation,Publisher,PackageFamilyName,SignatureKind"
      " | ConvertTo-Json -Compress");
  // A query that fails reads as nothing installed.
  if (!output) return std::nullopt;
  // With no match PowerShell prints nothing, and empty output is read as none as well.
  auto packages = read_appx_packages(*output);
  if (!packages) return std::nullopt;
  // -Name takes wildcards, so what comes back may be packages of other names ("*", "?"
  // and "[" in the name asked for): only the exact name counts.
  std::erase_if(*packages, [&](const AppxPackage& found) { return found.name != name; });
  // Several versions can remain under one name; best_package applies the publisher filter and
  // picks the highest.
  return best_package(*packages, publisher_);
}

std::optional<std::string> MsixInstaller::installed_version(std::string_view name) const {
  auto found = package(name);
  if (!found) return std::nullopt;
  return release_version(found->version);
}

// Callers use the result both as the mode switch and as the package's folder: a value means
// sandbox mode, even when nothing exists at that path yet.
std::optional<fs::path> MsixInstaller::sandboxed(std::string_view identifier) const {
  if (!sandbox_) return std::nullopt;
  return *sandbox_ / file_name(identifier);
}

fs::path MsixInstaller::cached_package(std::string_view product_id,
                                       std::string_view version) const {
  return packages_ / (file_name(product_id) + "-" + file_name(version) + ".msix");
}

std::optional<Installation> MsixInstaller::detect(const catalog::Listing& listing) {
  const std::string& identifier = listing.platform.identifier;
  if (auto folder = sandboxed(identifier)) {
    auto manifest = PackageManifest::read(*folder);
    // A folder whose manifest is unreadable or names another package counts as not installed.
    if (!manifest || manifest->name != identifier) return std::nullopt;
    return Installation{listing.id, identifier,           release_version(manifest->version),
                        *folder,    std::nullopt,         true,
                        InstallSource::direct};
  }
  auto found = package(identifier);
  if (!found) return std::nullopt;
  // Printed as the word or as the enumeration's number, depending on PowerShell.
  const auto& kind = found->signatureKind;
  // A missing kind, or any other value, counts as a direct install.
  bool from_store = kind && ((kind->is_string() && *kind == "Store") ||
                             (kind->is_number_integer() && *kind == 1));
  return Installation{listing.id,
                      identifier,
                      release_version(found->version),
                      found->installLocation ? fs::path(*found->installLocation) : fs::path(),
                      std::nullopt,
                      true,
                      from_store ? InstallSource::store : InstallSource::direct};
}

std::expected<Staged, PelloError> MsixInstaller::stage(const fs::path& download,
                                                       ArtifactFormat format,
                                                       const Expected& expected,
                                                       const fs::path& staging_folder) {
  if (format != ArtifactFormat::msix)
    return std::unexpected(PelloError::Unavailable{
        expected.productId, std::string(catalog::upper_camel_name(format)) + " isn't an MSIX package"});
  // Checked before anything is written, so a download that is no package leaves nothing in the
  // staging folder.
  auto signature = signature_of(download);
  if (!signature)
    return std::unexpected(PelloError::verification("unreadable package: " + signature.error()));
  // Every MSIX package is a zip and begins with a local file header.
  if (*signature != std::array<char, 4>{'P', 'K', '\x03', '\x04'})
    return std::unexpected(PelloError::verification("the download isn't an MSIX package"));
  if (auto created = zembrot::create_directories(staging_folder); !created)
    return std::unexpected(storage(created.error()));
  fs::path staged = staging_folder / (file_name(expected.name) + ".msix");
  if (auto copied = copy_recursively(download, staged))
    return std::unexpected(PelloError::storage(error_text(copied)));
  // Unpacking already here lets a package with the wrong name or version fail while the installed
  // one is still untouched. Outside the sandbox there is no such check at this point; apply
  // compares the version after installing.
  if (sandbox_) {
    if (auto unpacked = unpack(staged, without_extension(staged), expected); !unpacked)
      return std::unexpected(std::move(unpacked.error()));
  }
  return Staged{std::move(staged), expected.version};
}

std::expected<Applied, PelloError> MsixInstaller::apply(const Staged& staged,
                                                        const Expected& expected,
                                                        const std::optional<Installation>& previous,
                                                        const fs::path& backup_folder) {
  // Only a version this installer applied itself has its package in the cache.
  std::optional<fs::path> backup;
  // Looked up before the new package is cached, and by the version that was installed, not the one
  // arriving. Without a previous installation, or without its cached file, the backup stays none
  // and the update still goes ahead.
  if (previous) backup = existing_file(cached_package(expected.productId, previous->version));

  if (auto target = sandboxed(expected.identifier)) {
    fs::path unpacked = without_extension(staged.path);
    // stage has normally left this folder. It is gone once swap_in has moved it into place, so
    // applying the same staged package again unpacks it anew.
    if (!is_folder(unpacked)) {
      if (auto done = unpack(staged.path, unpacked, expected); !done)
        return std::unexpected(std::move(done.error()));
    }
    if (auto swapped = swap_in(unpacked, *target, backup_folder); !swapped)
      return std::unexpected(std::move(swapped.error()));
    // Cached only after the swap worked, so a package that couldn't be put in place isn't added to
    // the cache.
    if (auto kept = keep_for_rollback(staged.path, expected); !kept)
      return std::unexpected(std::move(kept.error()));
    return Applied{*target, std::move(backup)};
  }

  auto added = powershell("Add-AppxPackage -Path " + install::quoted(zembrot::lossy_path(staged.path)) +
                          " -DeferRegistrationWhenPackagesAreInUse");
  if (!added) return std::unexpected(std::move(added.error()));
  auto version = installed_version(expected.identifier);
  if (!version || *version != expected.version)
    return std::unexpected(PelloError::install("Windows reports version " +
                                               version.value_or("none") + " after installing " +
                                               expected.version));
  if (auto kept = keep_for_rollback(staged.path, expected); !kept)
    return std::unexpected(std::move(kept.error()));
  auto installed = package(expected.identifier);
  // A query that fails or gives no location leaves the path empty; the installation itself has
  // been confirmed by then.
  fs::path location = installed && installed->installLocation ? fs::path(*installed->installLocation)
                                                               : fs::path();
  return Applied{std::move(location), std::move(backup)};
}

std::expected<Applied, PelloError> MsixInstaller::restore(const fs::path& kept,
                                                          const Expected& expected,
                                                          const Installation& current,
                                                          const fs::path& folder) {
  // Tested before anything changes, so a missing package leaves the current version as it is.
  if (!is_file(kept)) return std::unexpected(PelloError::NothingToRollBack{expected.productId});
  // The package of the version being replaced, for rolling forward again.
  const fs::path replaced = cached_package(expected.productId, current.version);

  if (auto target = sandboxed(expected.identifier)) {
    // `folder` serves twice, for the unpacked package under "restoring" and for the outgoing
    // version, which swap_in puts under "displaced". The names must differ, since swap_in deletes
    // "displaced" before it moves anything.
    fs::path unpacked = folder / "restoring";
    if (auto done = unpack(kept, unpacked, expected); !done)
      return std::unexpected(std::move(done.error()));
    if (auto swapped = swap_in(unpacked, *target, folder); !swapped)
      return std::unexpected(std::move(swapped.error()));
    return Applied{*target, existing_file(replaced)};
  }

  // Add-AppxPackage refuses to replace a package by a lower version unless
  // -ForceUpdateFromAnyVersion is given, and going back is just that.
  auto added = powershell("Add-AppxPackage -Path " + install::quoted(zembrot::lossy_path(kept)) +
                          " -ForceUpdateFromAnyVersion -DeferRegistrationWhenPackagesAreInUse");
  if (!added) return std::unexpected(std::move(added.error()));
  // An empty optional differs from every string, so a query that finds nothing fails here as well.
  if (installed_version(expected.identifier) != expected.version)
    return std::unexpected(
        PelloError::install("Windows didn't go back to the previous version"));
  return Applied{current.path, existing_file(replaced)};
}

std::expected<void, PelloError> MsixInstaller::launch(const Installation& installation) {
  if (sandbox_) {
    auto manifest = PackageManifest::read(installation.path);
    // The order matters: each test relies on the ones before it, as the executable may be read
    // only once the manifest and its attribute are known to exist. The text test comes before the
    // path is joined, because joining with an absolute path would drop the package folder.
    if (!manifest || !manifest->executable || !stays_inside(*manifest->executable) ||
        !resolves_inside(installation.path / *manifest->executable, installation.path))
      return std::unexpected(PelloError::install("the package names no executable"));
    if (auto failed = start_detached(installation.path / *manifest->executable, installation.path))
      return std::unexpected(PelloError::install("couldn't start the app: " + error_text(failed)));
    return {};
  }
  auto found = package(installation.identifier);
  // The family name is optional in the query's output and stays empty when it wasn't printed;
  // without it there is no address to start.
  if (!found || found->packageFamilyName.empty())
    return std::unexpected(PelloError::install("the package isn't installed"));
  // The address is made of the family name, "!" and an application id, which is fixed here as
  // "App".
  auto started =
      powershell("Start-Process " + install::quoted("shell:AppsFolder\\" + found->packageFamilyName + "!App"));
  if (!started) return std::unexpected(std::move(started.error()));
  return {};
}

std::expected<void, PelloError> MsixInstaller::keep_for_rollback(const fs::path& package,
                                                                 const Expected& expected) const {
  if (auto created = zembrot::create_directories(packages_); !created)
    return std::unexpected(storage(created.error()));
  // Copied beside its final name and renamed over it, so that a copy that fails half-way
  // never leaves a truncated package behind for a later rollback to add. A failed copy
  // only means that this version can't be rolled back to.
  const fs::path cached = cached_package(expected.productId, expected.version);
  fs::path partial = cached;
  partial += ".partial";
  std::error_code ignored;
  // The rename replaces an older copy in one step, which works because both names are in the same
  // folder. If the copy or the rename fails, the partial file is removed and the function still
  // reports success; only a cache folder that can't be created is an error.
  if (copy_recursively(package, partial) || ::rename(partial.c_str(), cached.c_str()) != 0)
    fs::remove(partial, ignored);
  return {};
}

std::expected<PackageManifest, PelloError> MsixInstaller::unpack(const fs::path& package,
                                                                 const fs::path& folder,
                                                                 const Expected& expected) const {
  // Starts from an empty folder: files left by an earlier attempt would otherwise mix with the new
  // package, and an old manifest could be read in place of a missing one.
  if (auto removed = store::remove_all(folder); !removed)
    return std::unexpected(storage(removed.error()));
  if (auto created = zembrot::create_directories(folder); !created)
    return std::unexpected(storage(created.error()));
  // Run as root, tar would otherwise give the files the owners, modes and set-id bits
  // the zip names.
  auto extracted = run_checked(*commands_, "tar",
                               {"--no-same-owner", "--no-same-permissions", "-xf", zembrot::lossy_path(package),
                                "-C", zembrot::lossy_path(folder)});
  if (!extracted) return std::unexpected(std::move(extracted.error()));
  // Comes before the manifest is read, so nothing inside the tree is opened until its entries have
  // been looked through.
  if (auto unsafe = unsafe_entry(folder)) {
    (void)store::remove_all(folder);  // nothing of it stays behind, not even in staging
    return std::unexpected(PelloError::verification("the package holds " + *unsafe +
                                                    ", which is no plain file, folder or link"));
  }
  auto manifest = PackageManifest::read(folder);
  if (!manifest)
    return std::unexpected(PelloError::verification("the package has no AppxManifest.xml"));
  std::string version = release_version(manifest->version);
  if (manifest->name != expected.identifier || version != expected.version)
    return std::unexpected(PelloError::verification("the package is " + manifest->name + " " +
                                                    version + ", not " + expected.identifier +
                                                    " " + expected.version));
  return std::move(*manifest);
}

std::expected<void, PelloError> MsixInstaller::swap_in(const fs::path& replacement,
                                                       const fs::path& target,
                                                       const fs::path& holding) const {
  const fs::path displaced = holding / "displaced";
  // The name is fixed, so the remains of an earlier swap in the same folder have to go before the
  // old version can be moved there.
  if (auto removed = store::remove_all(displaced); !removed)
    return std::unexpected(storage(removed.error()));
  // Asks for anything at the path, not just a folder, so a dangling link there is moved aside too.
  // On a first install nothing is there and the first move is skipped.
  const bool had_old = exists_at(target);
  if (had_old) {
    if (auto failed = move_(target, displaced))
      return std::unexpected(
          PelloError::install("couldn't move the previous version aside: " + error_text(failed)));
  }
  if (auto failed = move_(replacement, target)) {
    // move_ returns an error code that is false on success, hence the negation. put_back is true
    // only if there was an old version and it is in place again; it is false after a failed first
    // install and when the second move fails too, in which case the old version is still under
    // "displaced".
    bool put_back = had_old && !move_(displaced, target);
    return std::unexpected(PelloError::Install{
        "couldn't put the new version in place: " + error_text(failed), put_back});
  }
  // The new version already stands, so a failure to delete the old one doesn't fail the swap.
  if (had_old) (void)store::remove_all(displaced);
  return {};
}

}  // namespace pello::install

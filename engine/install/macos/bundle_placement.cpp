// Finding an installed bundle, putting a staged one in place with the old copy kept,
// putting a kept copy back, and starting an app.

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog.h"
#include "error/view.h"
#include "macos/bundle_info.h"
#include "macos/bundle_installer.h"
#include "store/store.h"
#include "system/files.h"
#include "system/launch.h"
#include "zembrot/atomic_file.h"
#include "zembrot/text.h"

namespace pello::install {
namespace {

namespace fs = std::filesystem;

const char kNoFolder[] = "no Applications folder can be written to";

std::string text_of(const std::error_code& error) { return zembrot::os_error_text(error.value()); }

// `rolled_back` is true only when a copy that had been moved away stands at its old place again;
// failures before any move pass false.
PelloError install_error(std::string message, bool rolled_back) {
  return PelloError(PelloError::Install{std::move(message), rolled_back});
}

// The bundle's own name: the path's last component, trailing separators aside.
std::optional<fs::path> last_component(const fs::path& path) {
  // Separators are cut first because `filename()` of "/Applications/Foo.app/" is empty; once
  // trimmed it gives "Foo.app". At least one character stays, so "/" itself still ends in no name.
  std::string_view text = path.native();
  while (text.size() > 1 && text.ends_with('/')) text.remove_suffix(1);
  fs::path name = fs::path(text).filename();
  if (name.empty() || name == "." || name == ".." || name == "/") return std::nullopt;
  return name;
}

bool exists_following_links(const fs::path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

// The ".app" entries of each root and of each folder directly inside it, never inside a
// bundle, in listing order.
std::vector<fs::path> candidates(const std::vector<fs::path>& roots) {
  std::vector<fs::path> found;
  // A folder that can't be opened, or fails midway, just ends its own listing: what was found so
  // far stays and the search goes on with the next folder.
  auto list = [](const fs::path& folder, auto&& visit) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return;
    for (; it != fs::directory_iterator(); it.increment(error)) {
      if (error) return;
      visit(*it);
    }
  };
  for (const fs::path& root : roots) {
    list(root, [&](const fs::directory_entry& entry) {
      if (entry.path().extension() == ".app") {
        found.push_back(entry.path());
        return;
      }
      std::error_code error;
      // Looks one level down and no further: "Utilities/Foo.app" under a root is found,
      // "A/B/Foo.app" is not.
      if (!entry.is_directory(error)) return;
      list(entry.path(), [&](const fs::directory_entry& inner) {
        if (inner.path().extension() == ".app") found.push_back(inner.path());
      });
    });
  }
  return found;
}

bool is_app(const fs::path& bundle, const std::string& identifier) {
  auto info = bundle_info(bundle);
  return info && info->identifier == identifier;
}

// One plain file name: no path may lead from the bundle to a program elsewhere.
bool plain_file_name(const std::string& name) {
  // An empty name would leave the folder itself as the program, and a "/" or ".." could lead out
  // of it; "Foo" passes, "../Foo" does not.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

// Tries the name that apply gives a first install, in root order, before scanning the roots for
// other bundles; a renamed copy is thus still found by its identifier.
std::optional<Installation> BundleInstaller::detect(const catalog::Listing& listing) {
  const std::string& identifier = listing.platform.identifier;
  std::optional<fs::path> chosen;
  const std::string expected_name = file_name(listing.name) + ".app";
  for (const fs::path& root : roots_) {
    if (is_app(root / expected_name, identifier)) {
      chosen = root / expected_name;
      break;
    }
  }
  if (!chosen) {
    for (const fs::path& candidate : candidates(roots_)) {
      if (is_app(candidate, identifier)) {
        chosen = candidate;
        break;
      }
    }
  }
  if (!chosen) return std::nullopt;
  // Read again for version and build, since is_app keeps only the verdict; a bundle that vanished
  // in between counts as not installed.
  auto info = bundle_info(*chosen);
  if (!info) return std::nullopt;

  const bool store = exists_following_links(*chosen / "Contents" / "_MASReceipt" / "receipt");
  bool writable = false;
  const fs::path parent = chosen->parent_path();
  struct stat bundle_stat;
  std::error_code error;
  // Replacing the bundle means renaming it within its parent, so the parent has to be writable;
  // the bundle must also carry a write bit, be it for owner, group or others.
  if (fs::is_directory(parent, error) && dir_is_writable(parent) &&
      ::stat(chosen->c_str(), &bundle_stat) == 0)
    writable = (bundle_stat.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;

  return Installation{listing.id,  identifier,  info->version,
                      *chosen,     info->build, writable,
                      store ? InstallSource::store : InstallSource::direct};
}

std::expected<Applied, PelloError> BundleInstaller::apply(const Staged& staged,
                                                          const Expected& expected,
                                                          const std::optional<Installation>& previous,
                                                          const fs::path& backup_folder) {
  fs::path target;
  if (previous) {
    // An update replaces the copy where it is, whatever the install location says now.
    target = previous->path;
  } else {
    if (roots_.empty()) return std::unexpected(install_error(kNoFolder, false));
    // Read once, so that a change by set_install_location meanwhile can't split the choice below.
    const InstallLocation where = location();
    // With two roots A and B, currentUser starts at B, allUsers accepts A alone, and any other
    // setting tries A and then B. With a single root both names stand for it.
    const fs::path& fallback = roots_.size() > 1 ? roots_[1] : roots_[0];
    const fs::path& first = where == InstallLocation::currentUser ? fallback : roots_[0];
    fs::path folder;
    (void)zembrot::create_directories(first);  // it may exist, or be refused below
    if (dir_is_writable(first)) {
      folder = first;
    } else if (where == InstallLocation::allUsers) {
      return std::unexpected(install_error(kNoFolder, false));
    } else {
      // Under currentUser this is the same folder again, but now a failed creation is reported
      // instead of ignored.
      if (auto made = zembrot::create_directories(fallback); !made)
        return std::unexpected(error::storage(made.error()));
      if (!dir_is_writable(fallback)) return std::unexpected(install_error(kNoFolder, false));
      folder = fallback;
    }
    target = folder / (file_name(expected.name) + ".app");
  }

  // Stays empty when nothing stood at the target, which tells undo and the caller that there is no
  // old copy.
  std::optional<fs::path> backup;
  if (exists_following_links(target)) {
    auto name = last_component(target);
    if (!name) return std::unexpected(install_error("the app has no file name", false));
    backup = backup_folder / *name;
    // Clears a copy left under this name by an earlier run; it is done before the move, so a
    // failure here leaves the installed app where it was.
    if (auto removed = store::remove_all(*backup); !removed)
      return std::unexpected(error::storage(removed.error()));
    if (std::error_code moved = move_path(target, *backup))
      return std::unexpected(install_error("couldn't move the old version: " + text_of(moved), false));
  }

  // Puts the kept copy back over whatever now stands at the target; true when it is back.
  // Without a kept copy nothing is undone: a first install that failed its check stays.
  auto undo = [&]() -> bool {
    if (!backup) return false;
    (void)store::remove_all(target);
    // The target is cleared first so the old bundle can take its name again; move_path gives an
    // error code, hence the negation.
    return !move_path(*backup, target);
  };

  if (std::error_code moved = move_path(staged.path, target)) {
    bool back = undo();
    return std::unexpected(
        install_error("couldn't move the new version into place: " + text_of(moved), back));
  }
  // The bundle is read again at its final place, so that the result rests on what stands there and
  // not just on what was staged.
  if (auto checked = check_bundle(target, expected); !checked) {
    bool back = undo();
    return std::unexpected(
        install_error("the installed app didn't check out: " + checked.error().message(), back));
  }
  return Applied{target, backup};
}

// Swaps two bundles: the current one goes aside, then `kept` takes its path. `kept` must not
// already lie in `folder` under the current app's name, because that path is cleared before the
// move.
std::expected<Applied, PelloError> BundleInstaller::restore(const fs::path& kept,
                                                            const Expected& expected,
                                                            const Installation& current,
                                                            const fs::path& folder) {
  auto info = bundle_info(kept);
  if (!info) return std::unexpected(PelloError(PelloError::NothingToRollBack{expected.productId}));
  if (info->identifier != expected.identifier)
    return std::unexpected(PelloError::verification("the backup is another app"));
  auto name = last_component(current.path);
  if (!name) return std::unexpected(install_error("the app has no file name", false));
  const fs::path aside = folder / *name;
  if (auto removed = store::remove_all(aside); !removed)
    return std::unexpected(error::storage(removed.error()));
  if (std::error_code moved = move_path(current.path, aside))
    return std::unexpected(install_error("couldn't move the current version: " + text_of(moved), false));
  if (std::error_code moved = move_path(kept, current.path)) {
    bool back = !move_path(aside, current.path);
    return std::unexpected(
        install_error("couldn't put the previous version back: " + text_of(moved), back));
  }
  // The version just replaced becomes the kept copy of this result.
  return Applied{current.path, aside};
}

std::expected<void, PelloError> BundleInstaller::launch(const Installation& installation) {
  if (!sandboxed_) {
    auto opened = run_checked(*commands_, "/usr/bin/open", {zembrot::lossy_path(installation.path)});
    if (!opened) return std::unexpected(opened.error());
    return {};
  }
  // A sandbox checks no signature, so the bundle's own word decides which program runs:
  // only a program inside its "Contents/MacOS" folder.
  auto info = bundle_info(installation.path);
  if (!info || !info->executable || !plain_file_name(*info->executable))
    return std::unexpected(install_error("the app names no executable", false));
  fs::path program = installation.path / "Contents" / "MacOS" / *info->executable;
  // A plain name can still be a link, so the joined path is also tested against the bundle.
  if (!resolves_inside(program, installation.path))
    return std::unexpected(install_error("the app names no executable", false));
  if (std::error_code started = start_detached(program))
    return std::unexpected(install_error("couldn't start the app: " + text_of(started), false));
  return {};
}

}  // namespace pello::install

#pragma once
// What the engine needs of the installation subsystem: one installer back-end for the
// configured platform, the list of running processes, and the records passed between
// them and the engine.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pello/engine.h"

namespace pello::catalog {
struct Listing;
}

namespace pello::install {

// One installed copy of an app as an installer found it.
struct Installation {
  std::string productId;
  std::string identifier;  // the bundle identifier
  std::string version;     // as read from the copy; may be empty
  std::filesystem::path path;
  std::optional<std::string> build;
  bool writable = false;  // the copy and its folder can be written: replaceable in place
  InstallSource source = InstallSource::direct;
  bool operator==(const Installation&) const = default;
};

// What an unpacked or installed app must turn out to be.
struct Expected {
  std::string productId;
  std::string name;        // the listing's name
  std::string identifier;  // the listing's platform build identifier
  std::string version;     // the release's version
  std::optional<std::string> build;
  bool operator==(const Expected&) const = default;
};

struct Staged {
  std::filesystem::path path;  // the unpacked app inside the staging folder
  std::string version;
  bool operator==(const Staged&) const = default;
};

struct Applied {
  std::filesystem::path path;                  // where the app now stands
  std::optional<std::filesystem::path> backup;  // where the replaced copy was kept
  bool operator==(const Applied&) const = default;
};

// The installer back-end. Shared by every engine task; the blocking operations
// (detect, stage, apply, restore, launch) are called on the runtime's blocking pool.
class Installer {
 public:
  virtual ~Installer() = default;

  virtual Platform platform() const = 0;
  virtual bool supports(ArtifactFormat format) const = 0;
  // The installed copy of the listing's app, if any. Reports no error.
  virtual std::optional<Installation> detect(const catalog::Listing& listing) = 0;
  // What `detect` answers for each listing, in the listings' order. A back-end that asks
  // an outside tool asks it once for all of them rather than once per listing.
  virtual std::vector<std::optional<Installation>> detect_all(std::span<const catalog::Listing> listings);
  // Unpacks the download into `staging_folder` (emptied by the engine) and checks it.
  virtual std::expected<Staged, PelloError> stage(const std::filesystem::path& download,
                                                  ArtifactFormat format,
                                                  const Expected& expected,
                                                  const std::filesystem::path& staging_folder) = 0;
  // Keeps the copy at the destination in `backup_folder` and puts the staged app there.
  // A failure after which the kept copy was moved back is `Install` with rolledBack.
  virtual std::expected<Applied, PelloError> apply(const Staged& staged, const Expected& expected,
                                                   const std::optional<Installation>& previous,
                                                   const std::filesystem::path& backup_folder) = 0;
  // Puts the kept copy back in place of `current`, taking the current copy out into
  // `folder`.
  virtual std::expected<Applied, PelloError> restore(const std::filesystem::path& kept,
                                                     const Expected& expected,
                                                     const Installation& current,
                                                     const std::filesystem::path& folder) = 0;
  // Starts the installed app without waiting for it.
  virtual std::expected<void, PelloError> launch(const Installation& installation) = 0;
  // Where new apps go from now on. Can't fail.
  virtual void set_install_location(InstallLocation location) = 0;

  // Where `apply` and `restore` would put the app and keep the copy it replaces, without
  // doing it; none when the back-end can't tell beforehand. The engine records it before
  // the disk changes, so that a start after a crash knows where to look.
  virtual std::optional<Applied> plan_apply(const Staged&, const Expected&,
                                            const std::optional<Installation>&,
                                            const std::filesystem::path&) const {
    return std::nullopt;
  }
  virtual std::optional<Applied> plan_restore(const std::filesystem::path&, const Expected&,
                                              const Installation& current,
                                              const std::filesystem::path& folder) const {
    (void)current;
    (void)folder;
    return std::nullopt;
  }
  // The one place this back-end gives the listing's app; none when that isn't a place of
  // its own. Two listings given the same place can't both be installed.
  virtual std::optional<std::filesystem::path> place_of(const catalog::Listing&) const { return std::nullopt; }
  // Removes what an earlier run of a process that is gone left half-done in the folders
  // this back-end writes (temporary copies and entries). Reports nothing.
  virtual void remove_leftovers() {}
  // Makes sure the desktop still announces the app that the engine put at `path` as
  // `expected` says: writes what a run cut short left out, and leaves alone what the user
  // changed in an announcement that still starts the app. Reports nothing.
  virtual void announce(const Expected&, const std::filesystem::path&) {}
};

// The machine's running processes.
class Processes {
 public:
  virtual ~Processes() = default;
  // Ids (ascending) of the processes that belong to the app at `app`, from a fresh
  // look at the process table; empty when none. Reports no error.
  virtual std::vector<std::uint32_t> running(const std::filesystem::path& app) = 0;
};

}  // namespace pello::install

// Applying a staged release: at once when its app isn't running, else later, once it
// has quit; and the one routine that puts a staged copy in place.

#include <utility>

#include "engine/blocking.h"
#include "engine/changes.h"
#include "engine/identity.h"
#include "engine/delivery_records.h"
#include "engine/engine.h"
#include "policy/channel.h"
#include "store/store.h"
#include "system/files.h"
#include "zembrot/handshake.h"
#include "zembrot/text.h"

namespace pello::engine {
namespace {

namespace fs = std::filesystem;
using Result = std::expected<Outcome, PelloError>;

bool same_path(const fs::path& a, const fs::path& b) {
  return a.native() == b.native() || a.lexically_normal() == b.lexically_normal();
}

// Whether `ancestor` is `path` itself or one of the folders above it.
bool is_ancestor_or_self(const fs::path& ancestor, const fs::path& path) {
  return same_path(ancestor, path) || install::lies_within(path, ancestor);
}

// What of the old receipt's backup goes once a new apply kept its own copy (or none):
// the old copy itself, and its per-version folder when that holds nothing else we keep.
// Only paths inside the data directory are ever removed; the receipt is a file anyone
// could have edited.
std::vector<fs::path> stale_backups(const Paths& paths, const fs::path& data_dir,
                                    const std::string& productId, const library::Backup& old,
                                    const std::optional<fs::path>& kept) {
  std::vector<fs::path> out;
  if (kept && same_path(*kept, old.path)) return out;  // the installer replaced it
  if (!install::lies_within(old.path, data_dir)) return out;
  out.push_back(old.path);
  fs::path folder = old.path.lexically_normal().parent_path();
  if (install::lies_within(folder, paths.backups / productId) &&
      !(kept && is_ancestor_or_self(folder, *kept)))
    out.push_back(folder);
  return out;
}

// What is known before an apply: where the installer will put the copy, the staged
// copy's stamp, and whether the copy it replaces is the receipt's version.
struct Prepared {
  std::optional<install::Applied> plan;
  std::optional<library::Stamp> source;
  Holds replaced = Holds::unknown;
};

// An apply's result with the stamps of what it left: the placed copy and the kept one.
struct Placed {
  install::Applied applied;
  std::optional<library::Stamp> placed;
  std::optional<library::Stamp> backup;
};

// Gives up the staged update of `productId` whose record couldn't be saved: out of
// memory and off the disk, so that nothing reports it waiting.
void forget_staged(Inner& inner, const std::string& productId) {
  {
    std::lock_guard hold(inner.state_lock);
    auto receipt = inner.state.library.receipts.find(productId);
    if (receipt != inner.state.library.receipts.end()) receipt->second.staged.reset();
  }
  (void)store::remove_all(inner.paths.staging / productId);
}

// The receipt an apply of `release` ends with, but for where the copies lie.
library::Receipt placed_receipt(const std::string& productId, const catalog::Release& release,
                                const std::optional<library::Receipt>& before, std::int64_t now) {
  library::Receipt receipt;
  receipt.productId = productId;
  receipt.version = release.version;
  receipt.installedAt = now;
  receipt.installedByPello = before ? before->installedByPello : true;
  if (before) receipt.badVersions = before->badVersions;
  receipt.identity = identity_of(release);
  return receipt;
}

}  // namespace

Task<Result> Engine::apply_or_wait(std::string productId, catalog::Listing listing,
                                   catalog::Release release, fs::path staged) const {
  Inner& inner = *inner_;
  std::optional<install::Installation> installation;
  {
    std::lock_guard hold(inner.state_lock);
    if (auto found = inner.state.installations.find(productId); found != inner.state.installations.end())
      installation = found->second;
  }
  if (!installation) {
    auto placing = put_in_place(std::nullopt, productId, std::move(listing), std::move(release),
                                std::move(staged));
    co_return co_await std::move(placing);
  }

  auto running_job = [processes = inner.processes,
                      path = installation->path]() -> std::expected<bool, PelloError> {
    return !processes->running(path).empty();
  };
  auto testing = blocking(inner.blocking_pool(), std::move(running_job));
  std::expected<bool, PelloError> running = co_await std::move(testing);
  // A test that couldn't tell counts as running: replacing a running app is the harm.
  if (running && !*running) {
    auto placing = put_in_place(std::move(installation), productId, std::move(listing),
                                std::move(release), std::move(staged));
    co_return co_await std::move(placing);
  }

  // The update waits for the app to quit, maybe past a restart: its record goes to disk
  // now, or the update is given up (its files with it) rather than reported waiting.
  std::expected<void, PelloError> saved;
  {
    std::lock_guard writing(inner.writer_lock);
    FileWrites writes;
    {
      std::lock_guard hold(inner.state_lock);
      inner.state.running.insert(productId);
      // No `changed` here: the `staged` event below is followed by one.
      inner.state.activities.insert_or_assign(productId, Activity(activity::waitingForQuit{}));
      inner.take_library(inner.state, writes);
    }
    saved = inner.write(std::move(writes));
  }
  if (!saved) {
    forget_staged(inner, productId);
    co_return std::unexpected(std::move(saved.error()));
  }
  inner.events.emit(event::staged{productId, release.version});
  inner.events.emit(event::changed{});
  co_return outcome::staged{release.version};
}

Task<Result> Engine::put_in_place(std::optional<install::Installation> previous,
                                  std::string productId, catalog::Listing listing,
                                  catalog::Release release, fs::path staged) const {
  Inner& inner = *inner_;
  inner.set_activity(productId, activity::installing{});
  install::Expected expected = expected_of(productId, listing, release);

  std::optional<library::Receipt> before;
  {
    std::lock_guard hold(inner.state_lock);
    if (auto receipt = inner.state.library.receipts.find(productId); receipt != inner.state.library.receipts.end())
      before = receipt->second;
  }
  std::optional<std::string> previous_version;
  if (previous) previous_version = !previous->version.empty() ? previous->version : before ? before->version : "";
  // The backup folder is named by the replaced version; an empty one (a copy that names
  // no version, with no receipt to tell) keeps its backup in the product's folder.
  if (!install::is_plain_name(productId) ||
      (previous_version && !previous_version->empty() && !install::is_plain_name(*previous_version)))
    co_return std::unexpected(unsafe_name_error());
  if (previous && !zembrot::is_valid_utf8(previous->path.native()))
    co_return std::unexpected(non_utf8_path_error());
  fs::path backups = inner.paths.backups / productId;
  if (!previous_version) backups /= "none";
  else if (!previous_version->empty()) backups /= *previous_version;
  const install::Staged placed{staged, release.version};

  // Where the installer will put the copy and keep the old one, the new copy's stamp,
  // and whether the copy in place is the version the receipt names: a backup is kept
  // only of a copy known to be the version it is kept as.
  auto prepare_job = [&inner, productId, placed, expected, previous, backups, before,
                      from_receipt = previous && previous->version.empty()]() -> std::expected<Prepared, PelloError> {
    Prepared out;
    out.plan = inner.installer->plan_apply(placed, expected, previous, backups);
    out.source = stamp_of(placed.path);
    if (from_receipt && before)
      out.replaced = holds(Described{previous->path, before->version, before->stamp, before->identity}, productId,
                           inner.keys);
    return out;
  };
  auto preparing = blocking(inner.blocking_pool(), std::move(prepare_job));
  std::expected<Prepared, PelloError> prepared = co_await std::move(preparing);
  if (!prepared) co_return std::unexpected(std::move(prepared.error()));
  const bool known_backup = prepared->replaced != Holds::no;
  if (!known_backup) previous_version = "";

  // The change goes on record before the disk changes; the receipt it ends with is
  // known now but for the stamps, which the disk gives after.
  ApplyScope applying_scope(inner);
  if (!applying_scope) co_return std::unexpected(PelloError(PelloError::Cancelled{}));
  library::Receipt after = placed_receipt(productId, release, before, zembrot::now());
  after.path = prepared->plan ? prepared->plan->path : previous ? previous->path : fs::path();
  after.stamp = prepared->source;
  if (known_backup && previous_version && prepared->plan && prepared->plan->backup)
    after.previous = library::Backup{*previous_version, *prepared->plan->backup, after.installedAt,
                                     before ? before->identity : std::nullopt, before ? before->stamp : std::nullopt};
  library::Change change{prepared->plan ? std::optional(prepared->plan->path)
                                        : previous ? std::optional(previous->path) : std::nullopt,
                         staged, prepared->plan ? prepared->plan->backup : std::nullopt, before, after};
  const library::Change opened_change = change;
  if (auto opened = open_change(inner, productId, std::move(change)); !opened) {
    forget_staged(inner, productId);
    co_return std::unexpected(std::move(opened.error()));
  }

  auto apply_job = [installer = inner.installer, placed, expected, previous,
                    backups]() -> std::expected<Placed, PelloError> {
    auto applied = installer->apply(placed, expected, previous, backups);
    if (!applied) return std::unexpected(std::move(applied.error()));
    Placed out{*applied, stamp_of(applied->path), std::nullopt};
    if (applied->backup) out.backup = stamp_of(*applied->backup);
    return out;
  };
  auto applying = blocking(inner.blocking_pool(), std::move(apply_job));
  std::expected<Placed, PelloError> applied = co_await std::move(applying);

  if (!applied) {
    // The disk decides what the records say, as at a start after a crash: a failure may
    // come after the new copy went in, or leave neither copy at the target, and then the
    // copy kept of the old version is the only one there is.
    auto settle_job = [&inner, productId, change = opened_change]() -> std::expected<ChangeOnDisk, PelloError> {
      return change_on_disk(productId, change, inner.keys);
    };
    auto settling = blocking(inner.blocking_pool(), std::move(settle_job));
    std::expected<ChangeOnDisk, PelloError> settled = co_await std::move(settling);
    const bool finished = settled && settled->finished;
    {
      std::lock_guard writing(inner.writer_lock);
      FileWrites writes;
      {
        std::lock_guard hold(inner.state_lock);
        State& state = inner.state;
        state.library.changes.erase(productId);
        auto receipt = state.library.receipts.find(productId);
        if (finished) {
          library::Receipt placed = std::move(*settled->finished);
          if (receipt != state.library.receipts.end()) {
            placed.badVersions = receipt->second.badVersions;
            placed.relaunch = receipt->second.relaunch;
          }
          state.library.receipts.insert_or_assign(productId, std::move(placed));
          state.installations.insert_or_assign(
              productId, install::Installation{productId, listing.platform.identifier, release.version,
                                               *opened_change.target, std::nullopt, true, InstallSource::pello});
          state.running.erase(productId);
          inner.take_handshake(state, writes);
        } else if (receipt != state.library.receipts.end()) {
          receipt->second.staged.reset();
          // The installer put the old copy back: this release failed on this machine and
          // is not offered again.
          if (applied.error().rolledBack()) receipt->second.badVersions.push_back(release.version);
        }
        inner.take_library(state, writes);
      }
      // The operation failed already; memory holds what is true and the next save writes it.
      (void)inner.write(std::move(writes));
    }
    // What the failed apply made that no record names: a new backup while the old copy
    // still stands in its place, the staged copy.
    if (!finished && settled && settled->replaced_copy_stands && prepared->plan && prepared->plan->backup &&
        !(before && before->previous && same_path(before->previous->path, *prepared->plan->backup)))
      (void)store::remove_all(*prepared->plan->backup);
    (void)store::remove_all(inner.paths.staging / productId);
    co_return std::unexpected(std::move(applied.error()));
  }

  bool relaunch = false;
  std::vector<fs::path> stale;
  std::expected<void, PelloError> saved;
  {
    std::lock_guard writing(inner.writer_lock);
    FileWrites writes;
    std::unique_lock hold(inner.state_lock);
    State& state = inner.state;
    std::optional<library::Receipt> old;
    if (auto node = state.library.receipts.extract(productId)) old = std::move(node.mapped());
    relaunch = old && old->relaunch;
    if (old && old->previous)
      stale = stale_backups(inner.paths, inner.paths.backups.parent_path(), productId, *old->previous,
                            applied->applied.backup);
    // A copy of a version no record could name isn't kept, nor the folder made for it.
    if (!known_backup && applied->applied.backup)
      stale.push_back(same_path(backups, inner.paths.backups / productId) ? *applied->applied.backup : backups);

    library::Receipt receipt = std::move(after);
    if (old) receipt.badVersions = std::move(old->badVersions);
    receipt.path = applied->applied.path;
    receipt.stamp = applied->placed;
    receipt.previous.reset();
    if (known_backup && previous_version && applied->applied.backup)
      receipt.previous = library::Backup{*previous_version, *applied->applied.backup, receipt.installedAt,
                                         before ? before->identity : std::nullopt, applied->backup};
    state.library.changes.erase(productId);
    state.library.receipts.insert_or_assign(productId, std::move(receipt));

    state.installations.insert_or_assign(
        productId, install::Installation{productId, listing.platform.identifier, release.version,
                                         applied->applied.path, std::nullopt, true, InstallSource::pello});
    state.running.erase(productId);

    if (!previous && release.channel == Channel::beta &&
        state.settings.follow_beta(productId, policy::is_tester(state)))
      inner.take_settings(state, writes);
    inner.take_library(state, writes);
    inner.take_handshake(state, writes);
    hold.unlock();
    saved = inner.write(std::move(writes));
  }
  // Files go outside the lock; a failure to remove is left behind.
  for (const fs::path& path : stale) (void)store::remove_all(path);
  (void)store::remove_all(inner.paths.staging / productId);
  // The app is in place and memory says so, but the library on disk doesn't: no success
  // is reported for an install a restart could not know of (the change on record there
  // lets that restart find it).
  if (!saved) co_return std::unexpected(std::move(saved.error()));

  if (relaunch) {
    std::optional<install::Installation> placed;
    {
      std::lock_guard hold(inner.state_lock);
      if (auto found = inner.state.installations.find(productId); found != inner.state.installations.end())
        placed = found->second;
    }
    if (placed) {
      auto launch_job = [installer = inner.installer, app = *placed]() { return installer->launch(app); };
      auto launching = blocking(inner.blocking_pool(), std::move(launch_job));
      // The app is in place whether or not it starts again.
      (void)co_await std::move(launching);
    }
  }

  Outcome result = outcome::installed{release.version};
  if (previous) {
    result = outcome::updated{*previous_version, release.version};
    inner.events.emit(event::updated{productId, *previous_version, release.version});
  } else {
    inner.events.emit(event::installed{productId, release.version});
  }
  inner.events.emit(event::changed{});
  co_return result;
}

}  // namespace pello::engine

// Applying a staged release: at once when its app isn't running, else later, once it
// has quit; and the one routine that puts a staged copy in place.

#include <utility>

#include "engine/blocking.h"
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

  {
    std::lock_guard hold(inner.state_lock);
    inner.state.running.insert(productId);
    // No `changed` here: the `staged` event below is followed by one.
    inner.state.activities.insert_or_assign(productId, Activity(activity::waitingForQuit{}));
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

  std::optional<std::string> previous_version;
  if (previous) {
    if (!previous->version.empty()) {
      previous_version = previous->version;
    } else {
      std::lock_guard hold(inner.state_lock);
      auto receipt = inner.state.library.receipts.find(productId);
      previous_version =
          receipt == inner.state.library.receipts.end() ? std::string() : receipt->second.version;
    }
  }

  std::expected<install::Applied, PelloError> applied;
  // The backup folder is named by the replaced version; an empty one (a copy that names
  // no version, with no receipt to tell) keeps its backup in the product's folder.
  if (!install::is_plain_name(productId) ||
      (previous_version && !previous_version->empty() && !install::is_plain_name(*previous_version))) {
    applied = std::unexpected(unsafe_name_error());
  } else if (previous && !zembrot::is_valid_utf8(previous->path.native())) {
    applied = std::unexpected(non_utf8_path_error());
  } else {
    fs::path backups = inner.paths.backups / productId;
    if (!previous_version) backups /= "none";
    else if (!previous_version->empty()) backups /= *previous_version;
    auto apply_job = [installer = inner.installer, placed = install::Staged{staged, release.version},
                      expected, previous, backups]() {
      return installer->apply(placed, expected, previous, backups);
    };
    auto applying = blocking(inner.blocking_pool(), std::move(apply_job));
    applied = co_await std::move(applying);
  }

  if (!applied) {
    std::lock_guard writing(inner.writer_lock);
    FileWrites writes;
    {
      std::lock_guard hold(inner.state_lock);
      auto receipt = inner.state.library.receipts.find(productId);
      if (receipt != inner.state.library.receipts.end()) {
        receipt->second.staged.reset();
        // The installer put the old copy back: this release failed on this machine and
        // is not offered again.
        if (applied.error().rolledBack()) receipt->second.badVersions.push_back(release.version);
      }
      inner.take_library(inner.state, writes);
    }
    // The operation failed already; memory holds what is true and the next save writes it.
    (void)inner.write(std::move(writes));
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
    const std::int64_t now = zembrot::now();
    std::optional<library::Receipt> old;
    if (auto node = state.library.receipts.extract(productId)) old = std::move(node.mapped());
    relaunch = old && old->relaunch;
    if (old && old->previous)
      stale = stale_backups(inner.paths, inner.paths.backups.parent_path(), productId, *old->previous,
                            applied->backup);

    library::Receipt receipt;
    receipt.productId = productId;
    receipt.path = applied->path;
    receipt.version = release.version;
    receipt.installedAt = now;
    receipt.installedByPello = old ? old->installedByPello : true;
    if (old) receipt.badVersions = std::move(old->badVersions);
    if (previous_version && applied->backup)
      receipt.previous = library::Backup{*previous_version, *applied->backup, now};
    state.library.receipts.insert_or_assign(productId, std::move(receipt));

    state.installations.insert_or_assign(
        productId, install::Installation{productId, listing.platform.identifier, release.version,
                                         applied->path, std::nullopt, true, InstallSource::pello});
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
  // is reported for an install a restart could not know of.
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

// Rollback: the copy the last update replaced goes back in place, and the version it
// removes is marked bad so that it is not offered again.

#include <unistd.h>

#include <algorithm>

#include "engine/blocking.h"
#include "engine/changes.h"
#include "engine/identity.h"
#include "engine/engine.h"
#include "store/store.h"
#include "system/files.h"
#include "zembrot/handshake.h"

namespace pello::engine {
namespace {

// Removes `folder` when it lies inside `within` and holds nothing.
void remove_if_empty(const std::filesystem::path& within, const std::filesystem::path& folder) {
  if (install::lies_within(folder, within)) (void)::rmdir(folder.c_str());
}

}  // namespace

Task<std::expected<Outcome, PelloError>> Engine::roll_back(std::string productId,
                                                          bool automatic) const {
  // A product busy with another operation is left alone without a trace.
  auto claimed = inner_->claim(productId);
  if (!claimed) co_return std::unexpected(std::move(claimed.error()));
  Claim claim = std::move(*claimed);
  auto rolling = roll_back_claimed(productId, automatic);
  std::expected<Outcome, PelloError> result = co_await std::move(rolling);
  if (!result) fail(productId, result.error());
  co_return result;
}

Task<std::expected<Outcome, PelloError>> Engine::roll_back_claimed(const std::string& productId,
                                                                  bool automatic) const {
  Inner& inner = *inner_;
  std::optional<catalog::Listing> listing = inner.listing(productId);
  if (!listing) co_return std::unexpected(PelloError(PelloError::UnknownApp{productId}));

  std::optional<library::Receipt> receipt;
  std::optional<install::Installation> installation;
  {
    std::lock_guard hold(inner.state_lock);
    auto found = inner.state.library.receipts.find(productId);
    if (found != inner.state.library.receipts.end()) receipt = found->second;
    auto copy = inner.state.installations.find(productId);
    if (copy != inner.state.installations.end()) installation = copy->second;
  }
  if (!receipt || !installation || !receipt->previous)
    co_return std::unexpected(PelloError(PelloError::NothingToRollBack{productId}));
  if (!install::is_plain_name(productId) || !install::is_plain_name(receipt->version))
    co_return std::unexpected(PelloError::verification("the catalog names an unsafe file name"));

  auto test = [processes = inner.processes,
               path = installation->path]() -> std::expected<bool, PelloError> {
    return !processes->running(path).empty();
  };
  auto testing = blocking(inner.blocking_pool(), std::move(test));
  std::expected<bool, PelloError> running = co_await std::move(testing);
  // Replacing a running app would pull it from under its user; a test that failed
  // can't tell, so it counts as running.
  if (!running || *running) co_return std::unexpected(PelloError(PelloError::Busy{productId}));

  inner.set_activity(productId, Activity(activity::rollingBack{}));
  const library::Backup backup = *receipt->previous;
  install::Expected expected{productId, listing->name, listing->platform.identifier,
                             backup.version, std::nullopt};
  std::filesystem::path folder = inner.paths.backups / productId / receipt->version;

  // The kept copy must be the version it names before it goes back in, and where the
  // installer will take the current copy out to is noted with the change.
  auto prepare_job = [&inner, productId, backup, expected, current = *installation,
                      folder]() -> std::expected<std::optional<install::Applied>, PelloError> {
    if (holds(Described{backup.path, backup.version, backup.stamp, backup.identity}, productId, inner.keys) ==
        Holds::no)
      return std::unexpected(PelloError::install(nothing_at(backup.path)
                                                     ? "the kept copy is missing"
                                                     : "the kept copy isn't version " + backup.version));
    return inner.installer->plan_restore(backup.path, expected, current, folder);
  };
  auto preparing = blocking(inner.blocking_pool(), std::move(prepare_job));
  std::expected<std::optional<install::Applied>, PelloError> plan = co_await std::move(preparing);
  if (!plan) co_return std::unexpected(std::move(plan.error()));

  ApplyScope applying_scope(inner);
  if (!applying_scope) co_return std::unexpected(PelloError(PelloError::Cancelled{}));
  library::Receipt after = *receipt;
  if (std::find(after.badVersions.begin(), after.badVersions.end(), after.version) == after.badVersions.end())
    after.badVersions.push_back(after.version);
  after.previous.reset();
  after.version = backup.version;
  after.installedAt = zembrot::now();
  after.staged.reset();
  after.identity = backup.identity;
  after.stamp = backup.stamp;
  std::optional<std::filesystem::path> aside = *plan ? (*plan)->backup : std::nullopt;
  const library::Change change{installation->path, backup.path, aside, receipt, after};
  if (auto opened = open_change(inner, productId, change); !opened)
    co_return std::unexpected(std::move(opened.error()));

  auto restore = [installer = inner.installer, kept = backup.path, expected = std::move(expected),
                  current = *installation, folder]() -> std::expected<std::pair<install::Applied, std::optional<library::Stamp>>, PelloError> {
    auto restored = installer->restore(kept, expected, current, folder);
    if (!restored) return std::unexpected(std::move(restored.error()));
    return std::pair{*restored, stamp_of(restored->path)};
  };
  auto restoring = blocking(inner.blocking_pool(), std::move(restore));
  auto applied = co_await std::move(restoring);
  // Whatever the outcome, the copy taken out isn't kept; only a path the engine owns is
  // removed.
  const std::filesystem::path data_dir(inner.config.dataDir);
  std::optional<std::filesystem::path> taken_out =
      applied && applied->first.backup ? applied->first.backup : aside;
  if (taken_out && !install::lies_within(*taken_out, data_dir)) taken_out.reset();
  if (!applied) {
    // The disk decides what the records say, as at a start after a crash: a failure may
    // come after the kept copy went back, or leave neither copy in place, and then the
    // copy taken out is the only one of its version.
    auto settle_job = [&inner, productId, change]() -> std::expected<ChangeOnDisk, PelloError> {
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
        if (finished) {
          if (auto found = state.library.receipts.find(productId); found != state.library.receipts.end()) {
            settled->finished->relaunch = found->second.relaunch;
            found->second = std::move(*settled->finished);
          }
          if (auto copy = state.installations.find(productId); copy != state.installations.end())
            copy->second.version = backup.version;
          inner.take_handshake(state, writes);
        }
        inner.take_library(state, writes);
      }
      (void)inner.write(std::move(writes));
    }
    if (!finished && !(settled && settled->replaced_copy_stands)) taken_out.reset();
    if (taken_out) {
      (void)store::remove_all(*taken_out);
      remove_if_empty(inner.paths.backups / productId, taken_out->parent_path());
    }
    co_return std::unexpected(std::move(applied.error()));
  }

  std::expected<void, PelloError> saved;
  {
    std::lock_guard writing(inner.writer_lock);
    FileWrites writes;
    std::unique_lock hold(inner.state_lock);
    State& state = inner.state;
    auto found = state.library.receipts.find(productId);
    if (found != state.library.receipts.end()) {
      library::Receipt& current = found->second;
      after.relaunch = current.relaunch;
      after.path = current.path;
      after.stamp = applied->second;
      current = std::move(after);
    }
    state.library.changes.erase(productId);
    auto copy = state.installations.find(productId);
    if (copy != state.installations.end()) copy->second.version = backup.version;
    inner.take_library(state, writes);
    inner.take_handshake(state, writes);
    hold.unlock();
    saved = inner.write(std::move(writes));
  }
  // The folders those copies stood in go with them when nothing else is in them.
  if (taken_out) {
    (void)store::remove_all(*taken_out);
    remove_if_empty(inner.paths.backups / productId, taken_out->parent_path());
  }
  remove_if_empty(inner.paths.backups / productId, backup.path.parent_path());
  remove_if_empty(inner.paths.backups, inner.paths.backups / productId);
  if (!saved) co_return std::unexpected(std::move(saved.error()));
  inner.events.emit(event::rolledBack{productId, backup.version, automatic});
  inner.events.emit(event::changed{});
  co_return Outcome(outcome::rolledBack{backup.version});
}

}  // namespace pello::engine

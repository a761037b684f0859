// Rollback: the copy the last update replaced goes back in place, and the version it
// removes is marked bad so that it is not offered again.

#include <algorithm>

#include "engine/blocking.h"
#include "engine/engine.h"
#include "store/store.h"
#include "system/files.h"
#include "zembrot/handshake.h"

namespace pello::engine {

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
  auto restore = [installer = inner.installer, kept = backup.path, expected = std::move(expected),
                  current = *installation, folder]() {
    return installer->restore(kept, expected, current, folder);
  };
  auto restoring = blocking(inner.blocking_pool(), std::move(restore));
  std::expected<install::Applied, PelloError> applied = co_await std::move(restoring);
  if (!applied) co_return std::unexpected(std::move(applied.error()));

  std::optional<std::filesystem::path> taken_out;
  std::expected<void, PelloError> saved;
  {
    std::lock_guard writing(inner.writer_lock);
    FileWrites writes;
    std::unique_lock hold(inner.state_lock);
    State& state = inner.state;
    const std::int64_t now = zembrot::now();
    auto found = state.library.receipts.find(productId);
    if (found != state.library.receipts.end()) {
      library::Receipt& current = found->second;
      std::vector<std::string>& bad = current.badVersions;
      if (std::find(bad.begin(), bad.end(), current.version) == bad.end())
        bad.push_back(current.version);
      // The copy just taken out isn't kept; only a path the engine owns is removed.
      const std::filesystem::path data_dir(inner.config.dataDir);
      if (applied->backup && install::lies_within(*applied->backup, data_dir)) taken_out = applied->backup;
      current.previous.reset();
      current.version = backup.version;
      current.installedAt = now;
      current.staged.reset();
    }
    auto copy = state.installations.find(productId);
    if (copy != state.installations.end()) copy->second.version = backup.version;
    inner.take_library(state, writes);
    inner.take_handshake(state, writes);
    hold.unlock();
    saved = inner.write(std::move(writes));
  }
  if (taken_out) (void)store::remove_all(*taken_out);
  if (!saved) co_return std::unexpected(std::move(saved.error()));
  inner.events.emit(event::rolledBack{productId, backup.version, automatic});
  inner.events.emit(event::changed{});
  co_return Outcome(outcome::rolledBack{backup.version});
}

}  // namespace pello::engine

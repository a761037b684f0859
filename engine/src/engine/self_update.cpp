// The manager's own update: its staged copy put in place over the running manager when
// the application asks for it.

#include <utility>

#include "engine/engine.h"
#include "store/store.h"
#include "version/version.h"
#include "zembrot/text.h"

namespace pello::engine {

// Puts the manager's staged update in place over the copy at the configured path and returns the
// path its receipt then holds. Listing and staged update are cloned under short state locks, so no
// lock is held while the placing is awaited. A staged version no newer than the running one is
// dropped from receipt and disk, and the call ends as if nothing were staged.
Task<std::expected<std::string, PelloError>> Engine::apply_pello_update() const {
  Inner& inner = *inner_;
  std::optional<catalog::Listing> listing;
  {
    std::lock_guard hold(inner.state_lock);
    if (inner.state.catalog && inner.state.catalog->pello) listing = inner.state.catalog->pello->clone();
  }
  if (!listing) co_return std::unexpected(PelloError(PelloError::UnknownApp{"pello"}));
  if (!inner.config.pelloPath)
    co_return std::unexpected(PelloError(PelloError::Config{"the Zembrot app's own path isn't known"}));
  // Copied out because the listing is moved into put_in_place, while the id is needed again for
  // the receipt lookup after it.
  const std::string productId = listing->id;

  std::optional<library::StagedUpdate> staged;
  {
    std::lock_guard hold(inner.state_lock);
    auto receipt = inner.state.library.receipts.find(productId);
    if (receipt != inner.state.library.receipts.end() && receipt->second.staged)
      staged = receipt->second.staged->clone();
  }
  if (!staged) co_return std::unexpected(PelloError(PelloError::NothingToRollBack{productId}));

  // A staged copy that isn't newer than the running manager would only go backwards.
  if (version::compare_versions(staged->release.version, inner.config.pelloVersion) <= 0) {
    {
      std::lock_guard writing(inner.writer_lock);
      FileWrites writes;
      {
        std::lock_guard hold(inner.state_lock);
        auto receipt = inner.state.library.receipts.find(productId);
        // Equal versions end here too: 1.4.0 staged over a running 1.4.0 compares as 0. The
        // receipt is looked up afresh, since the lock was released after the first read.
        if (receipt != inner.state.library.receipts.end()) receipt->second.staged.reset();
        inner.take_library(inner.state, writes);
      }
      (void)inner.write(std::move(writes));
    }
    (void)store::remove_all(staged->path);
    co_return std::unexpected(PelloError(PelloError::NothingToRollBack{productId}));
  }

  auto claimed = inner.claim(productId);
  if (!claimed) co_return std::unexpected(std::move(claimed.error()));
  // Held as a local of the coroutine, the claim spans the await below.
  Claim claim = std::move(*claimed);
  // Described from the configuration, not from what detection found.
  install::Installation running{productId, listing->platform.identifier, inner.config.pelloVersion,
                                *inner.config.pelloPath, std::nullopt, true, InstallSource::direct};
  auto placing = put_in_place(std::move(running), productId, std::move(*listing),
                              std::move(staged->release), std::move(staged->path));
  std::expected<Outcome, PelloError> placed = co_await std::move(placing);
  if (!placed) co_return std::unexpected(std::move(placed.error()));
  // Stays empty when the receipt is gone by now.
  std::string path;
  {
    std::lock_guard hold(inner.state_lock);
    auto receipt = inner.state.library.receipts.find(productId);
    if (receipt != inner.state.library.receipts.end()) path = zembrot::lossy_path(receipt->second.path);
  }
  co_return path;
}

}  // namespace pello::engine

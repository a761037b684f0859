// Putting in place the staged updates whose apps have quit.

#include <utility>

#include "engine/blocking.h"
#include "engine/engine.h"

namespace pello::engine {

// GCC 12 pairs this coroutine frame's operator delete with the wrong allocation function.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
Task<void> Engine::apply_staged() const {
  Inner& inner = *inner_;
  std::vector<std::pair<std::string, library::StagedUpdate>> waiting;
  {
    std::lock_guard hold(inner.state_lock);
    const State& state = inner.state;
    std::optional<std::string> pello_id;
    if (state.catalog && state.catalog->pello) pello_id = state.catalog->pello->id;
    // The manager's own update goes in only when the application asks for it.
    for (const auto& [productId, receipt] : state.library.receipts)
      if (receipt.staged && productId != pello_id) waiting.emplace_back(productId, receipt.staged->clone());
  }
  for (auto& [productId, staged] : waiting) {
    std::optional<install::Installation> installation;
    {
      std::lock_guard hold(inner.state_lock);
      auto found = inner.state.installations.find(productId);
      if (found != inner.state.installations.end()) installation = found->second;
    }
    // Not found by the last check: nothing to replace yet.
    if (!installation) continue;
    auto test = [processes = inner.processes,
                 path = installation->path]() -> std::expected<bool, PelloError> {
      return !processes->running(path).empty();
    };
    auto testing = blocking(inner.blocking_pool(), std::move(test));
    std::expected<bool, PelloError> running = co_await std::move(testing);
    if (!running || *running) continue;
    std::optional<catalog::Listing> listing = inner.listing(productId);
    if (!listing) continue;
    auto claimed = inner.claim(productId);
    if (!claimed) continue;  // busy with the user's operation: a later pass
    Claim claim = std::move(*claimed);
    auto placing = put_in_place(std::move(installation), productId, std::move(*listing),
                                std::move(staged.release), std::move(staged.path));
    std::expected<Outcome, PelloError> placed = co_await std::move(placing);
    if (!placed) fail(productId, placed.error());
  }
}
#pragma GCC diagnostic pop

}  // namespace pello::engine

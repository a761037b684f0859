// Operations whose full bodies need the catalog, the library of receipts and the
// installations, which the engine doesn't hold yet. Each keeps the contract the
// interface promises: tasks report through events, caller operations throw.

#include "engine/engine.h"

namespace pello::engine {

Task<void> Engine::check() const { co_return; }

Task<void> Engine::check_and_update() const { co_return; }

Task<void> Engine::roll_back(std::string productId, bool) const {
  fail(productId, PelloError::UnknownApp{productId});
  co_return;
}

Task<void> Engine::update_all(bool user_initiated) const {
  // No catalog, so no candidates; a run the user asked for is never deferred.
  if (user_initiated) {
    std::lock_guard hold(inner_->state_lock);
    inner_->state.deferral.reset();
  }
  co_return;
}

Task<void> Engine::run() const { co_return; }

Task<std::expected<std::string, PelloError>> Engine::apply_pello_update() const {
  co_return std::unexpected(PelloError::UnknownApp{"pello"});
}

}  // namespace pello::engine

#include "engine/engine.h"
#include "error/view.h"

namespace pello::engine {

PelloError Engine::fail(std::string_view productId, PelloError error) const {
  ErrorView view = error_view(error);
  {
    std::lock_guard hold(inner_->state_lock);
    inner_->state.errors.insert_or_assign(std::string(productId), view);
  }
  // The activity is left alone: the caller's claim release sets it to idle.
  inner_->events.emit(
      event::failed{std::string(productId), view.code, view.message, view.rolledBack});
  inner_->events.emit(event::changed{});
  return error;
}

}  // namespace pello::engine

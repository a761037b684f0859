/*
 * Applies a caller's change to the engine's state under its lock.
 */
#include "state_hook.h"

#include "ffi/access.h"

namespace pello::testing {

void set_state(engine::Inner& inner, const std::function<void(engine::State&)>& change) {
  // Held for the whole callback, so other holders see its changes together.
  std::lock_guard hold(inner.state_lock);
  change(inner.state);
}

void set_state(PelloEngine& engine, const std::function<void(engine::State&)>& change) {
  set_state(ffi::Access::engine(engine).inner(), change);
}

}  // namespace pello::testing

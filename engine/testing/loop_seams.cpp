/*
 * Changes two loop settings in the engine's inner state, reached through the access helper.
 */
#include "loop_seams.h"

#include "ffi/access.h"

namespace pello::testing {

void set_tick_interval(PelloEngine& engine, std::chrono::milliseconds interval) {
  ffi::Access::engine(engine).inner().tick_interval = interval;
}

void set_power_root(PelloEngine& engine, const std::filesystem::path& root) {
  engine::Inner& inner = ffi::Access::engine(engine).inner();
  // Keeps others that take this lock from reading a half-assigned path.
  std::lock_guard hold(inner.state_lock);
  inner.power_root = root;
}

}  // namespace pello::testing

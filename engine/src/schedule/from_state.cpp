/*
 * Picks the four schedule inputs out of the engine state for the plain overload.
 */
#include "engine/state.h"
#include "schedule/schedule.h"

namespace pello::schedule {

std::int64_t next_check(const engine::State& state) {
  return next_check(state.library.lastCheck, state.library.failures,
                    state.library.installationId, state.started);
}

}  // namespace pello::schedule

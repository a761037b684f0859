#pragma once
// Sets the engine state the way the check and the reconciliation do (installations,
// running apps, the account's library, last errors, receipts), for tests of what the
// engine shows and publishes.

#include <functional>

#include "engine/inner.h"
#include "pello/engine.h"

namespace pello::testing {

// Runs `change` on the state under the state lock. Emits nothing.
void set_state(engine::Inner& inner, const std::function<void(engine::State&)>& change);
void set_state(PelloEngine& engine, const std::function<void(engine::State&)>& change);

}  // namespace pello::testing

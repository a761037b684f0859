#pragma once
// The records the user interface reads: one self-contained copy of everything it shows,
// built afresh on every call from the locked engine state. Nothing is cached between
// calls and nothing here touches a file or the network.

#include "catalog/catalog.h"
#include "pello/engine.h"

namespace pello::engine {
struct State;
struct EngineConfig;
}  // namespace pello::engine

namespace pello::policy {
class Evaluator;
}

namespace pello::view {

// Whether a catalog app is shown: listed, visible to a tester, or known to the engine
// (found on disk, under a receipt, or busy).
bool shown(const engine::State& state, const catalog::Listing& listing);

// One app of the catalog's list.
AppView app_view(const engine::State& state, const engine::EngineConfig& config,
                 const policy::Evaluator& evaluator, const catalog::Listing& listing);

// The manager's own record: its installed copy is the running one.
AppView pello_view(const engine::State& state, const engine::EngineConfig& config,
                   const policy::Evaluator& evaluator, const catalog::Listing& listing);

// The whole snapshot; the caller holds the state lock for the whole build, so every
// record reflects one state.
Snapshot snapshot(const engine::State& state, const engine::EngineConfig& config,
                  const policy::Evaluator& evaluator);

}  // namespace pello::view

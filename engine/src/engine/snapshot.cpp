#include "engine/engine.h"
#include "policy/evaluate.h"
#include "view/view.h"

namespace pello::engine {

Snapshot Inner::snapshot() {
  // One hold of the state lock for the whole build, every evaluation included, so every
  // record reflects the same state.
  std::lock_guard hold(state_lock);
  return view::snapshot(state, config, policy::Evaluator::of(*this));
}

Snapshot Engine::snapshot() const { return inner_->snapshot(); }

}  // namespace pello::engine

// Update all: every offered update of the apps the engine looks after, one after
// another; an automatic run first waits out metered networks and short power.

#include "engine/engine.h"
#include "policy/channel.h"
#include "policy/evaluate.h"
#include "zembrot/power.h"

namespace pello::engine {
namespace {

// Whether automatic updates wait, and why. `read_power` is asked only when the
// application doesn't know whether the machine runs on battery.
std::optional<Deferral> deferral_for(const SystemConditions& conditions,
                                     const PelloSettings& settings,
                                     const std::filesystem::path& power_root) {
  std::optional<bool> on_battery = conditions.onBattery;
  std::optional<std::uint8_t> percent = conditions.batteryPercent;
  if (!on_battery) {
    // A small read of the kernel's own files; no bus call under the state lock.
    zembrot::PowerStatus power = zembrot::power_status(power_root);
    on_battery = power.onBattery;
    if (!percent) percent = power.batteryPercent;
  }
  if (conditions.metered.value_or(false) && !settings.updatesOnMeteredConnections)
    return Deferral::metered;
  if (conditions.lowPower.value_or(false)) return Deferral::battery;
  if (on_battery.value_or(false) &&
      (!settings.updatesOnBattery || (percent && *percent < 20)))
    return Deferral::battery;
  return std::nullopt;
}

}  // namespace

Task<UpdateResults> Engine::update_all(bool user_initiated) const {
  std::optional<Deferral> decision;
  std::vector<std::string> candidates;
  {
    std::lock_guard hold(inner_->state_lock);
    State& state = inner_->state;
    // A run the user asked for never waits, so it neither reads nor stores a reason.
    if (!user_initiated)
      decision = deferral_for(state.conditions, state.settings, inner_->power_root);
    state.deferral = decision;
    candidates = policy::update_candidates(state, policy::Evaluator::of(*inner_), user_initiated);
  }
  UpdateResults results;
  if (decision) {
    inner_->events.emit(event::changed{});
    co_return results;
  }
  // One at a time; a failed delivery reports itself and the run goes on.
  for (std::string& productId : candidates) {
    auto delivering = deliver(productId, false);
    std::expected<Outcome, PelloError> outcome = co_await std::move(delivering);
    results.emplace_back(std::move(productId), std::move(outcome));
  }
  co_return results;
}

}  // namespace pello::engine

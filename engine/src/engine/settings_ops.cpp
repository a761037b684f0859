// Reading and changing the settings from the engine interface.

#include "engine/engine.h"
#include "settings/settings_file.h"
#include "store/store.h"

namespace pello::engine {

PelloSettings Engine::settings() const {
  std::lock_guard hold(inner_->state_lock);
  return inner_->state.settings;
}

std::expected<void, PelloError> Engine::store_settings(State& state,
                                                       PelloSettings settings) const {
  // Saving under the lock keeps two concurrent changes from leaving the file holding
  // one record and memory the other.
  if (auto saved = store::save(inner_->paths.settings, settings::to_json(settings)); !saved)
    return saved;
  if (settings.installLocation != state.settings.installLocation && inner_->installer)
    inner_->installer->set_install_location(settings.installLocation);
  state.settings = std::move(settings);
  inner_->write_handshake(state);
  return {};
}

std::expected<void, PelloError> Engine::set_settings(PelloSettings settings) const {
  {
    std::lock_guard hold(inner_->state_lock);
    if (auto stored = store_settings(inner_->state, std::move(settings)); !stored) return stored;
  }
  inner_->events.emit(event::changed{});
  return {};
}

std::expected<void, PelloError> Engine::set_app_settings(std::string_view productId,
                                                         std::optional<bool> automaticUpdates,
                                                         std::optional<bool> betaChannel) const {
  {
    std::lock_guard hold(inner_->state_lock);
    PelloSettings changed = inner_->state.settings;
    changed.set_app(productId, automaticUpdates, betaChannel);
    if (auto stored = store_settings(inner_->state, std::move(changed)); !stored) return stored;
  }
  inner_->events.emit(event::changed{});
  return {};
}

void Engine::set_conditions(SystemConditions conditions) const {
  {
    std::lock_guard hold(inner_->state_lock);
    inner_->state.conditions = conditions;
  }
  inner_->events.emit(event::changed{});
}

}  // namespace pello::engine

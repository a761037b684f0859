// Reading and changing the settings from the engine interface.

#include "engine/engine.h"
#include "settings/settings_file.h"
#include "store/store.h"

namespace pello::engine {

PelloSettings Engine::settings() const {
  std::lock_guard hold(inner_->state_lock);
  return inner_->state.settings;
}

std::expected<void, PelloError> Engine::change_settings(
    const std::function<PelloSettings(const PelloSettings&)>& change) const {
  Inner& inner = *inner_;
  // The writer lock keeps every other change of the settings (and every other file
  // write) out from the copy to the commit, so the file and memory end up holding the
  // same record; the state lock is held only to copy and to commit.
  std::lock_guard writing(inner.writer_lock);
  PelloSettings changed;
  {
    std::lock_guard hold(inner.state_lock);
    changed = change(inner.state.settings);
  }
  // Saved before memory changes: a save that fails changes nothing.
  if (inner.before_write) inner.before_write(inner.paths.settings);
  if (auto saved = store::save(inner.paths.settings, settings::to_json(changed)); !saved) return saved;
  FileWrites writes;
  {
    std::lock_guard hold(inner.state_lock);
    State& state = inner.state;
    if (changed.installLocation != state.settings.installLocation && inner.installer)
      inner.installer->set_install_location(changed.installLocation);
    state.settings = std::move(changed);
    // The channel and automatic flags published there follow the settings.
    inner.take_handshake(state, writes);
  }
  (void)inner.write(std::move(writes));
  inner.events.emit(event::changed{});
  return {};
}

std::expected<void, PelloError> Engine::set_settings(PelloSettings settings) const {
  return change_settings([&](const PelloSettings&) { return std::move(settings); });
}

std::expected<void, PelloError> Engine::set_app_settings(std::string_view productId,
                                                         std::optional<bool> automaticUpdates,
                                                         std::optional<bool> betaChannel) const {
  return change_settings([&](const PelloSettings& current) {
    PelloSettings changed = current;
    changed.set_app(productId, automaticUpdates, betaChannel);
    return changed;
  });
}

void Engine::set_conditions(SystemConditions conditions) const {
  {
    std::lock_guard hold(inner_->state_lock);
    inner_->state.conditions = conditions;
  }
  inner_->events.emit(event::changed{});
}

}  // namespace pello::engine

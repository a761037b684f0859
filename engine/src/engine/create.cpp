// Building the engine state.

#include "engine/engine.h"
#include "error/view.h"
#include "settings/settings_file.h"
#include "zembrot/atomic_file.h"
#include "zembrot/handshake.h"

namespace pello::engine {

EngineConfig engine_config(const PelloConfig& config) {
  return EngineConfig{config.apiUrl,       config.systemVersion, config.locale,
                      config.dataDir,      config.pelloVersion,  config.handshakeDir,
                      config.pelloPath,    config.trustedKeys,   config.platform,
                      !config.sandboxRoot.has_value()};
}

std::expected<Engine, PelloError> Engine::create(EngineConfig config, Services services) {
  std::filesystem::path data_dir(config.dataDir);
  if (auto made = zembrot::create_directories(data_dir); !made)
    return std::unexpected(error::storage(made.error()));

  Paths paths = Paths::under(data_dir);

  State state;
  // A damaged settings file is moved aside and the defaults are used.
  state.settings = settings::load(paths.settings);
  state.started = zembrot::now();

  std::vector<UpdateKey> keys = config.trustedKeys;
  auto inner = std::make_shared<Inner>(std::move(config), std::move(keys), std::move(paths),
                                       std::move(services), std::move(state));
  return Engine(std::move(inner));
}

}  // namespace pello::engine

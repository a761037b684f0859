// Building the engine state.

#include "engine/changes.h"
#include "engine/data_dir_lock.h"
#include "engine/engine.h"
#include "engine/installation_id.h"
#include "engine/stale_temporaries.h"
#include "engine/startup_files.h"
#include "error/view.h"
#include "keys/builtin.h"
#include "keys/keys.h"
#include "settings/settings_file.h"
#include "version/version.h"
#include "zembrot/atomic_file.h"
#include "zembrot/handshake.h"

namespace pello::engine {

EngineConfig engine_config(const PelloConfig& config) {
  return EngineConfig{config.apiUrl,       config.systemVersion, config.locale,
                      config.dataDir,      config.pelloVersion,  config.handshakeDir,
                      config.pelloPath,    config.trustedKeys,   config.platform,
                      !config.sandboxRoot.has_value()};
}

namespace {

// The manager follows the beta channel for itself while it runs a pre-release.
bool is_prerelease(std::string_view version) {
  auto parsed = version::parse_version(version);
  return parsed && !parsed->pre_release.empty();
}

}  // namespace

std::expected<Engine, PelloError> Engine::create(EngineConfig config, Services services,
                                                std::optional<Pool> pool) {
  // An empty path would put the engine's files in whatever folder the process runs in.
  if (config.dataDir.empty())
    return std::unexpected(PelloError(PelloError::Config{"the data directory must be given"}));
  std::filesystem::path data_dir(config.dataDir);
  if (auto made = zembrot::create_directories(data_dir); !made)
    return std::unexpected(error::storage(made.error()));

  // One engine at a time on the folder: this one waits here while another works in it,
  // and from here on nothing another engine started is under way. What a killed or
  // stopped run left half-done is then finished or undone before anything else reads the
  // library, and its scratch goes.
  auto data_lock = lock_data_dir(data_dir);
  if (!data_lock) return std::unexpected(std::move(data_lock.error()));
  Paths paths = Paths::under(data_dir);
  remove_stale_temporaries(paths);
  std::vector<UpdateKey> keys =
      keys::assemble_keys(keys::builtin_document(), config.platform, config.trustedKeys);

  State state;
  auto library = load_library(paths.library);
  if (!library) return std::unexpected(std::move(library.error()));
  settle_changes(library->file, keys);
  forget_missing_copies(library->file);
  remove_unreferenced(paths, library->file, !library->set_aside);
  if (services.installer) services.installer->remove_leftovers();
  if (auto dir = config.handshakeDir ? std::optional<std::filesystem::path>(*config.handshakeDir)
                                     : zembrot::handshake_dir())
    remove_stale_handshake_temporaries(*dir);
  state.library = std::move(library->file);
  if (!is_installation_id(state.library.installationId))
    state.library.installationId = new_installation_id();
  state.catalog = load_cached_catalog(paths.catalog);
  // A settings file that can't be read or parsed is moved aside and the defaults are used.
  state.settings = settings::load(paths.settings);
  state.started = zembrot::now();
  state.pello_prerelease = is_prerelease(config.pelloVersion);

  auto inner = std::make_shared<Inner>(std::move(config), std::move(keys), std::move(paths),
                                       std::move(services), std::move(state), std::move(pool));
  inner->data_lock = std::move(*data_lock);
  {
    // Saved at once, so that a new installation identifier is never made twice (and a
    // settled change is known settled); a failure is left for the next save to mend.
    std::lock_guard writing(inner->writer_lock);
    FileWrites writes;
    {
      std::lock_guard hold(inner->state_lock);
      inner->take_library(inner->state, writes);
    }
    (void)inner->write(std::move(writes));
  }
  return Engine(std::move(inner));
}

}  // namespace pello::engine

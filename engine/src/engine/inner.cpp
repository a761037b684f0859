#include "engine/inner.h"

#include <stdexcept>

#include "library/library.h"
#include "settings/settings_file.h"
#include "store/store.h"

namespace pello::engine {

Paths Paths::under(const std::filesystem::path& data_dir) {
  return Paths{data_dir / "settings.json", data_dir / "library.json", data_dir / "catalog.json",
               data_dir / "downloads",     data_dir / "staging",      data_dir / "backups"};
}

Inner::Inner(EngineConfig config, std::vector<UpdateKey> keys, Paths paths, Services services,
             State state, std::optional<Pool> pool)
    : config(std::move(config)),
      keys(std::move(keys)),
      paths(std::move(paths)),
      backend(std::move(services.backend)),
      installer(std::move(services.installer)),
      processes(std::move(services.processes)),
      pool(std::move(pool)),
      state(std::move(state)),
      account_(services.account ? std::move(services.account)
                                : std::make_shared<SignedOut>()) {}

Pool Inner::blocking_pool() const {
  if (!pool) throw std::logic_error("this engine has no pool for blocking work");
  return *pool;
}

std::shared_ptr<AccountProvider> Inner::account() const {
  std::shared_lock hold(account_lock_);
  return account_;
}

void Inner::set_account(std::shared_ptr<AccountProvider> provider) {
  std::unique_lock hold(account_lock_);
  // The previous provider is released here, still under the lock, so no caller can
  // copy it out afterwards.
  account_ = std::move(provider);
}

void Inner::set_activity(std::string_view productId, Activity activity) {
  {
    std::lock_guard hold(state_lock);
    state.activities.insert_or_assign(std::string(productId), std::move(activity));
  }
  events.emit(event::changed{});
}

void Inner::save_settings(const State& state) const {
  // Memory stays authoritative; the next successful save writes it whole.
  (void)store::save(paths.settings, settings::to_json(state.settings));
}

void Inner::save_library(const State& state) const {
  (void)library::save_library(paths.library, state.library);
}

}  // namespace pello::engine

// The device's roll-out bucket, from the provider's device identifier or, when it has
// none, the engine's installation identifier.

#include "account/account.h"
#include "engine/engine.h"
#include "zembrot/rollout.h"

namespace pello::engine {

std::uint8_t Engine::rollout_bucket() const {
  // The provider is called with no engine lock held; the state lock is taken only to
  // copy the installation identifier.
  std::shared_ptr<AccountProvider> provider = inner_->account();
  std::optional<std::string> identifier = account::device_id(*provider);
  if (!identifier) {
    std::lock_guard hold(inner_->state_lock);
    identifier = inner_->state.library.installationId;
  }
  provider.reset();
  return zembrot::rollout_bucket(*identifier);
}

}  // namespace pello::engine

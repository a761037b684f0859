// The check: the signed-in user's library and the catalog from the backend, the
// outcome recorded for the schedule and the catalog status, then reconciliation.

#include <limits>

#include "account/account.h"
#include "api/backend.h"
#include "catalog/json.h"
#include "catalog/save.h"
#include "engine/engine.h"
#include "error/view.h"
#include "policy/channel.h"
#include "zembrot/handshake.h"

namespace pello::engine {
namespace {

// An alpha catalog refused to this account is asked for again as beta, without the
// token: the user still gets the catalog everybody gets.
bool retry_as_beta(const api::CatalogQuery& query, const PelloError& error) {
  if (query.channel != Channel::alpha) return false;
  if (error.as<PelloError::NotSignedIn>()) return true;
  const auto* server = error.as<PelloError::Server>();
  return server != nullptr && server->status == 403;
}

}  // namespace

// GCC 12 pairs this coroutine frame's operator delete with the wrong allocation function.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
Task<std::expected<void, PelloError>> Engine::check() const {
  Inner& inner = *inner_;
  const std::uint8_t bucket = rollout_bucket();
  {
    std::lock_guard hold(inner.state_lock);
    ++inner.state.checking;
  }
  inner.events.emit(event::changed{});

  std::shared_ptr<AccountProvider> provider = inner.account();
  auto asking = account::access_token(std::move(provider));
  std::optional<std::string> token = co_await std::move(asking);

  // The library: fetched, signed out (no token, or the backend doesn't know it), or kept
  // as it was when the backend couldn't be asked.
  std::optional<api::Library> fetched;
  bool signed_out = !token.has_value();
  if (token) {
    auto fetching = inner.backend->library(*token);
    auto answer = co_await std::move(fetching);
    if (answer)
      fetched = std::move(*answer);
    else if (answer.error().as<PelloError::NotSignedIn>())
      signed_out = true;
  }

  api::CatalogQuery query;
  {
    std::lock_guard hold(inner.state_lock);
    State& state = inner.state;
    if (fetched)
      state.account_library = std::move(fetched);
    else if (signed_out)
      state.account_library.reset();
    const bool alpha = policy::is_tester(state) && state.settings.alphaChannel;
    query = api::CatalogQuery{inner.config.platform, alpha ? Channel::alpha : Channel::beta,
                              bucket, inner.config.locale};
  }

  // The token goes only with an alpha request: beta is the same for everybody.
  std::optional<std::string> catalog_token =
      query.channel == Channel::alpha ? token : std::optional<std::string>();
  auto fetching = inner.backend->catalog(query, std::move(catalog_token));
  std::expected<catalog::Catalog, PelloError> answer = co_await std::move(fetching);
  if (!answer && retry_as_beta(query, answer.error())) {
    query.channel = Channel::beta;
    auto again = inner.backend->catalog(query, std::nullopt);
    answer = co_await std::move(again);
  }

  std::optional<PelloError> failure;
  // The catalog the fetched one replaces is freed after the state lock is released: over
  // a large catalog that alone would hold the lock for a millisecond.
  std::optional<catalog::Catalog> replaced;
  {
    // The cache is written from the fetched catalog, outside the state lock but under
    // the writer lock, so two checks write their catalogs in the order they store them.
    std::lock_guard writing(inner.writer_lock);
    std::optional<std::expected<std::string, std::string>> cache;
    if (answer) cache = catalog::write_catalog(*answer);
    {
      std::lock_guard hold(inner.state_lock);
      State& state = inner.state;
      const std::int64_t now = zembrot::now();
      state.library.lastCheck = now;
      if (!answer) {
        state.catalog_error = error_view(answer.error());
        if (state.library.failures < std::numeric_limits<std::uint32_t>::max())
          ++state.library.failures;
        failure = std::move(answer.error());
      } else {
        replaced.swap(state.catalog);
        state.catalog = std::move(*answer);
        state.catalog_fetched_at = now;
        state.catalog_error.reset();
        state.library.failures = 0;
      }
    }
    replaced.reset();
    // A cache that can't be written keeps its previous content; the fetched catalog is
    // used all the same.
    if (cache && *cache) {
      if (inner.before_write) inner.before_write(inner.paths.catalog);
      (void)catalog::save_document(inner.paths.catalog, **cache);
    }
  }

  auto reconciling = reconcile();
  co_await std::move(reconciling);
  {
    std::lock_guard hold(inner.state_lock);
    --inner.state.checking;
  }
  inner.events.emit(event::changed{});
  if (failure) co_return std::unexpected(std::move(*failure));
  co_return std::expected<void, PelloError>();
}
#pragma GCC diagnostic pop

Task<std::expected<void, PelloError>> Engine::check_and_update() const {
  auto checking = check();
  auto checked = co_await std::move(checking);
  if (!checked) co_return checked;
  auto updating = update_all(false);
  (void)co_await std::move(updating);

  bool stage = false;
  {
    std::lock_guard hold(inner_->state_lock);
    const State& state = inner_->state;
    if (state.catalog && state.catalog->pello)
      stage = policy::automatic_updates(state.settings, state.catalog->pello->id);
  }
  if (stage) {
    auto staging = stage_pello_update();
    co_await std::move(staging);
  }
  co_return std::expected<void, PelloError>();
}

Task<void> Engine::stage_pello_update() const {
  std::optional<std::string> productId;
  {
    std::lock_guard hold(inner_->state_lock);
    const State& state = inner_->state;
    if (state.catalog && state.catalog->pello) productId = state.catalog->pello->id;
  }
  if (!productId || !inner_->config.pelloPath) co_return;
  // Delivery stages the manager's update; `applyPelloUpdate` puts it in place.
  auto delivering = deliver(std::move(*productId), false);
  (void)co_await std::move(delivering);
}

}  // namespace pello::engine

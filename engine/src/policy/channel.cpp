/*
 * Works out from the engine state which release channel applies to an app. The rules run in a
 * fixed order and the first that fits wins: alpha for testers, beta by setting, beta for a
 * pre-release manager, then stable. The offered channel starts from that answer and can only move
 * an app that isn't installed from stable to beta.
 */
#include "policy/channel.h"

#include <algorithm>

#include "engine/state.h"

namespace pello::policy {

bool is_pello(const engine::State& state, std::string_view productId) {
  return state.catalog && state.catalog->pello && state.catalog->pello->id == productId;
}

bool is_tester(const engine::State& state) {
  return state.account_library && state.account_library->account.tester;
}

Channel channel_for(const engine::State& state, std::string_view productId) {
  const PelloSettings& settings = state.settings;
  // Alpha needs a tester account known from the backend; signed out, the beta rule
  // below applies even with the switch on.
  if (is_tester(state) && settings.alphaChannel) return Channel::alpha;

  bool beta = settings.betaChannel;
  // The override works both ways: with the global switch on, an app set to false gets stable
  // unless a rule below applies.
  if (const AppSettings* app = settings.app(productId); app && app->betaChannel)
    beta = *app->betaChannel;
  if (beta) return Channel::beta;

  // A pre-release build of the manager keeps following pre-releases of itself.
  if (state.pello_prerelease && is_pello(state, productId)) return Channel::beta;
  return Channel::stable;
}

Channel channel_offered(const engine::State& state, const catalog::Listing& listing) {
  Channel channel = channel_for(state, listing.id);
  if (channel != Channel::stable || state.installations.contains(listing.id) ||
      is_pello(state, listing.id))
    return channel;
  auto on = [&](Channel c) {
    return std::any_of(listing.releases.begin(), listing.releases.end(),
                       [c](const catalog::Release& r) { return r.channel == c; });
  };
  if (on(Channel::stable)) return Channel::stable;
  if (on(Channel::beta)) return Channel::beta;
  // Reached when the listing has only alpha releases or none; alpha is not offered as a fallback.
  return Channel::stable;
}

bool automatic_updates(const PelloSettings& settings, std::string_view productId) {
  if (const AppSettings* app = settings.app(productId); app && app->automaticUpdates)
    return *app->automaticUpdates;
  return settings.automaticUpdates;
}

}  // namespace pello::policy

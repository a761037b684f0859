#pragma once
// Which channel an app follows, and the per-app choices read from the settings. Pure
// reads of the engine state; the caller holds the state lock.

#include <string_view>

#include "catalog/catalog.h"
#include "pello/engine.h"

namespace pello::engine {
struct State;
}

namespace pello::policy {

// The current catalog has its separate listing of the manager and it has this id.
bool is_pello(const engine::State& state, std::string_view productId);

// The signed-in account (as the last library fetch knew it) is a tester.
bool is_tester(const engine::State& state);

// The channel the user's settings give the app.
Channel channel_for(const engine::State& state, std::string_view productId);

// The channel whose releases are offered for the listing: the user's channel, except
// that an app that is not installed and exists only in beta is offered on beta, so a
// user who follows stable can still install it.
Channel channel_offered(const engine::State& state, const catalog::Listing& listing);

// The app's automatic-updates choice: its own override when set, else the global one.
bool automatic_updates(const PelloSettings& settings, std::string_view productId);

}  // namespace pello::policy

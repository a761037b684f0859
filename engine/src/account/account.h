#pragma once
// Calling the application's account provider from the engine's routines.
//
// The provider answers a token request once, on whatever thread it likes, possibly
// long after it was asked. The routine that asked waits for that answer without
// holding any engine lock and without keeping its runtime busy: if the runtime shuts
// down first, the waiting routine is freed with it, the request reads abandoned, and
// an answer that comes later is ignored.

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>

#include "pello/engine.h"

namespace pello::account {

// Asks the provider for an access token and waits for its answer. A provider that
// throws instead of answering, or lets go of the request without answering, counts as
// answering none.
boost::asio::awaitable<std::optional<std::string>> access_token(
    std::shared_ptr<AccountProvider> provider);

// The provider's device identifier; none when it throws.
std::optional<std::string> device_id(AccountProvider& provider);

}  // namespace pello::account

/*
 * Answers a token request with none before accessToken returns, so nobody waits.
 */
#include "pello/engine.h"

namespace pello {

void SignedOut::accessToken(std::shared_ptr<TokenRequest> request) {
  if (request) request->complete(std::nullopt);
}

std::optional<std::string> SignedOut::deviceId() { return std::nullopt; }

}  // namespace pello

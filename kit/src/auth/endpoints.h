#pragma once
// The account service's OAuth endpoints, all under the API's base address.

#include <string_view>

#include "zembrot/kit/auth.h"

namespace zembrot::kit {

// The base address with `path` appended. A base that takes no path (which a checked
// configuration never holds) keeps its own text, so that the request fails at the service
// rather than going somewhere else.
URL endpoint(const ZembrotConfiguration& configuration, std::string_view path);

AuthorizationRequest makeAuthorizationRequest(const ZembrotConfiguration& configuration);

}  // namespace zembrot::kit

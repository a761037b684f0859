#pragma once
// The OpenAPI 3.1 description of the REST surface, built anew on every request from the
// configuration and the registry, so it always lists exactly the actions served.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "server/shared.h"

namespace zembrot::local_server::openapi {

// With a port, "servers" names the loopback address it listens on.
nlohmann::json document(const Shared& shared, std::optional<std::uint16_t> port);

nlohmann::json components();
nlohmann::json schemas();

}  // namespace zembrot::local_server::openapi

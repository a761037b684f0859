#pragma once
// Builds the engine's services for the configured platform.

#include <expected>
#include <optional>
#include <string>

#include "engine/config.h"
#include "engine/services.h"
#include "pello/engine.h"

namespace pello::platform {

// The backend, the platform's installer back-end, the process list and the signed-out
// account provider; or `Config` when they can't be built. Writes and contacts nothing.
std::expected<engine::Services, PelloError> services(const engine::EngineConfig& config,
                                                     const CodeSigning& code_signing,
                                                     const std::optional<std::string>& sandbox_root);

}  // namespace pello::platform

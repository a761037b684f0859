#pragma once
// Builds the engine's services for the configured platform.

#include <expected>
#include <optional>
#include <string>

#include "api/http.h"
#include "engine/config.h"
#include "engine/services.h"
#include "pello/engine.h"

namespace pello::platform {

// In this order: the backend (its address checked, both HTTP clients built), the
// platform's installer back-end (install location from "settings.json", a damaged one
// moved aside), the process list and the signed-out account provider. Any failure is
// `Config`, returned before a later service is built. Contacts nothing.
std::expected<engine::Services, PelloError> services(const engine::EngineConfig& config,
                                                     const CodeSigning& code_signing,
                                                     const std::optional<std::string>& sandbox_root);

// The same with the clients' options; their environment also gives HOME and
// XDG_DATA_HOME to the installer.
std::expected<engine::Services, PelloError> services_with(
    const engine::EngineConfig& config, const CodeSigning& code_signing,
    const std::optional<std::string>& sandbox_root, const api::ClientOptions& options);

}  // namespace pello::platform

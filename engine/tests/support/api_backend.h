#pragma once
// A backend client for tests: it reads no proxy or other setting from the environment.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "api/http_backend.h"

namespace pello::api::testing {

inline constexpr const char* kAgent = "Zembrot/1.2.3 (linux)";

inline ClientOptions no_environment() {
  ClientOptions options;
  options.environment = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  return options;
}

inline HttpBackend make_backend(const std::string& api, ClientOptions options = no_environment()) {
  auto made = HttpBackend::create(api, kAgent, std::move(options));
  if (!made) throw std::runtime_error(made.error().message());
  return std::move(*made);
}

}  // namespace pello::api::testing

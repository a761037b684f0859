#pragma once
// Which proxy a request should use, from the process environment.
//
// libcurl reads only the lower-case "http_proxy" on purpose, so every HTTP client of the
// project decides here and hands the answer to curl explicitly. The rule:
//   - scheme "http":  "HTTP_PROXY", else "http_proxy";
//   - scheme "https": "HTTPS_PROXY", else "https_proxy";
//   - then, for any scheme: "ALL_PROXY", else "all_proxy";
//   - hosts that bypass the proxy: "NO_PROXY", else "no_proxy".
// The upper-case name wins when both are set. A variable set to the empty text counts as
// unset. Schemes are compared without regard to case.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zembrot {

// Answers the value of an environment variable, or none when it is not set.
using EnvironmentGetter = std::function<std::optional<std::string>(std::string_view name)>;

struct ProxyChoice {
  // The proxy address as the variable holds it; none for a direct connection.
  std::optional<std::string> proxy;
  // The bypass list as the variable holds it (comma-separated hosts, "*" for all); none
  // when no variable names one.
  std::optional<std::string> no_proxy;

  bool operator==(const ProxyChoice&) const = default;
};

// The proxy for a request with the given URL scheme. Pure: it reads only through `env`.
ProxyChoice proxy_from_environment(std::string_view scheme, const EnvironmentGetter& env);

// The getter over this process's environment (getenv).
std::optional<std::string> process_environment(std::string_view name);

}  // namespace zembrot

/*
 * Copies the host's record into the server's own configuration and looks for the first setting
 * that can't be used. The conversion refuses nothing, so config_fault has to be run on its result
 * before that result is relied on. Neither step keeps state between calls.
 */
#include "server/config.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "install/install.h"
#include "zembrot/text.h"

namespace zembrot::local_server {

namespace {

// The message in config_fault spells out both limits, so change them together.
constexpr std::uint64_t kMinBodyBytes = 1024;
constexpr std::uint64_t kMaxBodyBytes = 64ull * 1024 * 1024;

std::chrono::nanoseconds milliseconds(std::uint64_t ms) {
  // 9223372036854 ms is the longest whole count whose nanoseconds fit a signed 64-bit integer;
  // without the check below, the conversion on return would overflow.
  constexpr auto kMaxMs = static_cast<std::uint64_t>(std::chrono::nanoseconds::max().count() / 1'000'000);
  if (ms > kMaxMs) return std::chrono::nanoseconds::max();
  return std::chrono::milliseconds(static_cast<std::int64_t>(ms));
}

// Unicode white space is trimmed from text that is UTF-8; text that isn't can't be empty
// once trimmed anyway (the binding refuses it before this point).
bool blank(std::string_view text) { return is_valid_utf8(text) && trim_white_space(text).empty(); }

}  // namespace

// The header and body read time-outs and max_connections aren't set from the record and keep their
// defaults.
ServerConfig server_config(const LocalServerConfig& config) {
  ServerConfig out;
  out.name = config.name;
  out.title = config.title;
  out.version = config.version;
  out.allowed_origins = config.allowedOrigins;
  out.instructions = config.instructions;
  out.handler_timeout = milliseconds(config.handlerTimeoutMs);
  out.max_body_bytes = config.maxBodyBytes;
  out.rate_limit_per_second = config.rateLimitPerSecond;
  out.rate_limit_burst = config.rateLimitBurst;
  return out;
}

bool is_origin(std::string_view entry) {
  std::size_t separator = entry.find("://");
  if (separator == std::string_view::npos) return false;
  std::string_view scheme = entry.substr(0, separator);
  std::string_view host = entry.substr(separator + 3);
  if (scheme.empty() || host.empty()) return false;
  if (!std::all_of(scheme.begin(), scheme.end(),
                   [](char c) { return (c >= 'a' && c <= 'z') || c == '+' || c == '-' || c == '.'; }))
    return false;
  return std::all_of(host.begin(), host.end(), [](char c) {
    // Where char is signed, bytes above 127 would be negative; unsigned, they fail the upper
    // bound.
    auto byte = static_cast<unsigned char>(c);
    if (byte < 33 || byte > 126 || (c >= 'A' && c <= 'Z')) return false;
    return c != '/' && c != '?' && c != '#' && c != '@';
  });
}

std::optional<std::string> config_fault(const ServerConfig& config) {
  if (!install::is_valid_server_name(config.name))
    return "`" + lossy_utf8(config.name) +
           "` isn't a valid server name (lowercase letters, digits and hyphens, up to 64)";
  if (blank(config.title) || blank(config.version)) return std::string("the title and version can't be empty");
  // An empty list passes.
  for (const auto& origin : config.allowed_origins)
    if (!is_origin(origin))
      return "`" + lossy_utf8(origin) + "` isn't an origin (scheme://host[:port], lowercase, no path)";
  // Both ends are allowed: 1024 and 67108864 pass.
  if (config.max_body_bytes < kMinBodyBytes || config.max_body_bytes > kMaxBodyBytes)
    return std::string("max_body_bytes must be between 1 KiB and 64 MiB");
  // isfinite refuses NaN as well as infinity.
  if (config.rate_limit_burst < 1 || !std::isfinite(config.rate_limit_per_second) ||
      !(config.rate_limit_per_second > 0))
    return std::string("the rate limit needs a burst of at least 1 and a positive rate");
  // A handlerTimeoutMs of 0 ends here.
  if (config.handler_timeout <= std::chrono::nanoseconds(0)) return std::string("timeouts must be positive");
  return std::nullopt;
}

}  // namespace zembrot::local_server

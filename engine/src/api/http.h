#pragma once
// The records that pass between the backend and its HTTP clients: what a client is
// configured with, one request, and what comes back.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pello/engine.h"
#include "zembrot/proxy.h"

namespace pello::api {

using Milliseconds = std::chrono::milliseconds;

// The clients' limits. The defaults are the production values; tests shorten them.
struct ClientOptions {
  Milliseconds connect_timeout{std::chrono::seconds(10)};
  // No byte for this long, once the request is on its way, ends it.
  Milliseconds read_timeout{std::chrono::seconds(30)};
  // The whole request, body included; the API client's only (downloads may be long).
  Milliseconds total_timeout{std::chrono::seconds(30)};
  // Pooled connections idle this long are not reused, and are closed once nothing
  // has run for this long.
  Milliseconds idle_connection_lifetime{std::chrono::seconds(90)};
  // Where the proxy variables are read; tests give their own.
  zembrot::EnvironmentGetter environment = zembrot::process_environment;
  // Test-only: the certificate authority of a test server, trusted in addition to the
  // system's certificates. Production code never sets it, and there is no switch that
  // turns certificate checks off.
  std::optional<std::filesystem::path> test_certificate_authority;
};

// One client's settings, fixed when the client is built.
struct ClientSettings {
  std::string user_agent;
  Milliseconds connect_timeout;
  Milliseconds read_timeout;
  std::optional<Milliseconds> total_timeout;
  Milliseconds idle_connection_lifetime;
  zembrot::EnvironmentGetter environment;
  std::optional<std::filesystem::path> test_certificate_authority;
};

// How much of an answer may be held in memory, and what the answer is called in the
// error past that ("the catalog answer is larger than 64 MiB"). A whole number of MiB.
struct AnswerLimit {
  std::string_view kind;
  std::size_t bytes;
};

// For a request that names no kind of its own.
inline constexpr AnswerLimit kAnyAnswer{"backend", std::size_t{64} << 20};

// A GET request as the backend prepares it.
struct Request {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  // Read into memory only so far; a streamed download has its own bound.
  AnswerLimit limit = kAnyAnswer;
};

struct Response {
  std::uint16_t status = 0;
  std::string body;
};

// The response, read to its end, or why there is none: `Offline` with the client's
// description when it couldn't be had (connection, time-out, memory), `Server` with the
// status when the answer outgrew its limit.
using Outcome = std::expected<Response, PelloError>;

// Whether a text can be sent as a header value: no control byte but tab. A value with
// a line break would end the header early and let the rest pose as headers of its own.
bool is_header_value(std::string_view text);

// The request with "Authorization: Bearer <token>" added when there is a token; the
// token goes as it is (no trimming, no encoding).
Request with_token(Request request, std::optional<std::string> token);

}  // namespace pello::api

#pragma once
// The audit record of one request, filled in as the request advances and turned into the
// event the host's sink receives. Everything in it that came off the wire is cleaned:
// controls and bytes that aren't UTF-8 become U+FFFD, and long texts are cut.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "callbacks.h"

namespace zembrot::local_server {

struct AuditDraft {
  using Clock = std::chrono::steady_clock;

  AuditDraft(Surface surface, Clock::time_point started) : surface(surface), started(started) {}

  std::string operation = "unknown";  // at most 64 characters plus an ellipsis
  std::optional<std::string> client_id;
  std::optional<std::string> action;  // at most 256 characters plus an ellipsis
  std::string outcome = "ok";
  Surface surface;
  Clock::time_point started;

  void set_operation(std::string_view text);
  void set_action(std::string_view text);

  // The event for a response with `status`, made at `now` (monotonic) and `unix_now`
  // (Unix seconds), with the time since `started` in whole milliseconds.
  AuditEvent event(std::uint16_t status, Clock::time_point now, std::int64_t unix_now) const;
};

namespace audit {

inline constexpr std::size_t max_operation_characters = 64;
inline constexpr std::size_t max_action_characters = 256;

// Bytes that aren't UTF-8 become U+FFFD, then C0 controls, DEL and C1 controls do too;
// at most `max` characters are kept, followed by U+2026 when there were more.
std::string sanitise(std::string_view text, std::size_t max);

}  // namespace audit

namespace rest {

// "list_actions" for "/v1/actions", "openapi" for "/openapi.json", "call_action" for
// "/v1/actions/…", "unknown" for anything else; compared byte for byte.
std::string_view operation(std::string_view path);

}  // namespace rest
}  // namespace zembrot::local_server

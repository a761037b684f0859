/*
 * Cleans request text for the audit record and builds the finished event. Both setters pass their
 * text through sanitise with their own limit, so event() copies operation and action as they
 * stand. The caller supplies both clock readings, and event() leaves the draft unchanged.
 */
#include "audit/audit.h"

#include <algorithm>

#include "zembrot/text.h"

namespace zembrot::local_server {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";     // U+2026

// Length of the scalar that begins with `lead`, in well-formed UTF-8.
std::size_t scalar_length(unsigned char lead) {
  // Expects a lead byte: a continuation byte such as 0x80 would be taken for the start of a
  // two-byte scalar.
  if (lead < 0x80) return 1;
  if (lead < 0xe0) return 2;
  if (lead < 0xf0) return 3;
  return 4;
}

bool is_control(std::string_view scalar) {
  auto first = static_cast<unsigned char>(scalar[0]);
  if (scalar.size() == 1) return first < 0x20 || first == 0x7f;
  // C2 A0 (U+00A0) passes. No lower bound is needed, as a continuation byte is at least 0x80.
  return scalar.size() == 2 && first == 0xc2 && static_cast<unsigned char>(scalar[1]) <= 0x9f;
}

}  // namespace

namespace audit {

std::string sanitise(std::string_view text, std::size_t max) {
  std::string mended;
  if (!is_valid_utf8(text)) {
    mended = lossy_utf8(text);
    // The view now points into `mended`, which therefore has to outlive the loop.
    text = mended;
  }
  std::string out;
  out.reserve(std::min(text.size(), max * 4) + kEllipsis.size());
  std::size_t written = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::string_view scalar = text.substr(i, scalar_length(static_cast<unsigned char>(text[i])));
    // Tested before appending, so the ellipsis needs a further scalar: with a `max` of 64, 64
    // characters stay whole and 65 become 64 plus the ellipsis.
    if (written == max) {
      out += kEllipsis;
      break;
    }
    out += is_control(scalar) ? kReplacement : scalar;
    ++written;
    i += scalar.size();
  }
  return out;
}

}  // namespace audit

void AuditDraft::set_operation(std::string_view text) {
  operation = audit::sanitise(text, audit::max_operation_characters);
}

void AuditDraft::set_action(std::string_view text) { action = audit::sanitise(text, audit::max_action_characters); }

AuditEvent AuditDraft::event(std::uint16_t status, Clock::time_point now, std::int64_t unix_now) const {
  // A positive steady_clock difference in milliseconds always fits 64 unsigned bits, so
  // the count never needs to saturate.
  std::uint64_t duration_ms = 0;
  // A `now` at or before `started` gives 0; the cast truncates, so 1.9 ms counts as 1.
  if (now > started)
    duration_ms =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - started).count());
  return AuditEvent{.time = unix_now,
                    .client_id = client_id,
                    .surface = surface,
                    .operation = operation,
                    .action = action,
                    .outcome = outcome,
                    .status = status,
                    .duration_ms = duration_ms};
}

namespace rest {

std::string_view operation(std::string_view path) {
  if (path == "/v1/actions") return "list_actions";
  if (path == "/openapi.json") return "openapi";
  // "/v1/actions/" with nothing after it matches too.
  if (path.starts_with("/v1/actions/")) return "call_action";
  return "unknown";
}

}  // namespace rest
}  // namespace zembrot::local_server

#include "ffi/adaptors.h"
#include "ffi/host_call.h"
#include "zembrot/text.h"

namespace zembrot::ffi::local_server {

namespace {

// Operation and action names come from the wire; the host is promised UTF-8.
std::string text(const std::string& bytes) { return is_valid_utf8(bytes) ? bytes : lossy_utf8(bytes); }
std::optional<std::string> text(const std::optional<std::string>& bytes) {
  if (!bytes) return std::nullopt;
  return text(*bytes);
}

}  // namespace

void ForeignAudit::record(const core::AuditEvent& event) {
  LocalAuditEvent local{.time = event.time,
                        .clientId = text(event.client_id),
                        .surface = event.surface == core::Surface::mcp ? "mcp" : "rest",
                        .operation = text(event.operation),
                        .action = text(event.action),
                        .outcome = text(event.outcome),
                        .status = event.status,
                        .durationMs = event.duration_ms};
  // The sink must return normally; if it doesn't, the request still gets its response.
  (void)host_call([&] { audit_->record(std::move(local)); });
}

}  // namespace zembrot::ffi::local_server

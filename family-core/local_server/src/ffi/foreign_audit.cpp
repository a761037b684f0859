#include "ffi/adaptors.h"
#include "ffi/host_call.h"

namespace zembrot::ffi::local_server {

void ForeignAudit::record(const core::AuditEvent& event) {
  LocalAuditEvent local{.time = event.time,
                        .clientId = event.client_id,
                        .surface = event.surface == core::Surface::mcp ? "mcp" : "rest",
                        .operation = event.operation,
                        .action = event.action,
                        .outcome = event.outcome,
                        .status = event.status,
                        .durationMs = event.duration_ms};
  // The sink must return normally; if it doesn't, the request still gets its response.
  (void)host_call([&] { audit_->record(std::move(local)); });
}

}  // namespace zembrot::ffi::local_server

#pragma once
// Every refusal of the server is one Rejection, rendered as a REST error object or as a
// JSON-RPC error response depending on the request's surface.

#include <boost/beast/http/status.hpp>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "callbacks.h"

namespace zembrot::local_server {

using Status = boost::beast::http::status;

struct RejectionDetails {
  Status status = Status::internal_server_error;
  std::string code;  // machine code; also the request's audit outcome
  std::string message;
  std::int64_t rpc_code = 0;
  std::optional<nlohmann::json> id;              // JSON-RPC id to echo, set by MCP handlers only
  std::map<std::string, nlohmann::json> details;  // extra members of the error object
  std::vector<std::pair<std::string, std::string>> headers;  // in order of addition
};

// One owning pointer, so a refusal stays cheap to move through every layer.
class Rejection {
 public:
  Rejection(Status status, std::string code, std::string message, std::int64_t rpc_code);

  Rejection with_detail(std::string name, nlohmann::json value) &&;
  Rejection with_header(std::string name, std::string value) &&;
  Rejection with_id(const nlohmann::json& id) &&;

  static Rejection unauthorized(bool token_sent);
  static Rejection rate_limited(std::chrono::nanoseconds wait);
  static Rejection method_not_allowed(std::string allow);
  static Rejection payload_too_large(std::uint64_t limit);
  static Rejection insufficient_scope(const std::string& scope);

  const RejectionDetails& details() const { return *details_; }
  Status status() const { return details_->status; }
  const std::string& code() const { return details_->code; }
  const std::string& message() const { return details_->message; }

  // {"error":{"code":…,"message":…, details…}}
  nlohmann::json rest_body() const;
  // {"error":{"code":rpc,"data":{"reason":code, details…},"message":…},"id"?,"jsonrpc":"2.0"}
  nlohmann::json mcp_body() const;
  nlohmann::json body(Surface surface) const {
    return surface == Surface::mcp ? mcp_body() : rest_body();
  }

 private:
  std::unique_ptr<RejectionDetails> details_;
};

// The fixed refusals of the request pipeline and the shared helpers.
namespace refusal {
Rejection bad_target();
Rejection headers_too_large();
Rejection forbidden_host();
Rejection forbidden_origin();
Rejection well_known_not_found();
Rejection no_such_endpoint();
Rejection no_such_action(const std::string& name);
Rejection unsupported_media_type();
Rejection request_timeout();
Rejection body_unreadable();
Rejection invalid_json(const std::string& fault);
}  // namespace refusal

}  // namespace zembrot::local_server

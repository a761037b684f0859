/*
 * Builds the server's refusals and renders them for either surface. A factory fixes the status,
 * machine code, message and JSON-RPC code, then chains with_detail and with_header for what the
 * client needs besides. Each of these steps consumes the temporary and passes its details on by
 * move. rest_body and mcp_body later read the same details, so both surfaces tell the same story
 * in different shapes; headers and status aren't part of either body.
 */
#include "rejection.h"


namespace zembrot::local_server {

namespace {
// JSON-RPC 2.0 defines -32600 as invalid request and -32700 as parse error; the other three lie
// outside the range it reserves, -32768 to -32000.
constexpr std::int64_t kInvalidRequest = -32600;
constexpr std::int64_t kUnauthorized = -31001;
constexpr std::int64_t kForbidden = -31003;
constexpr std::int64_t kRateLimited = -31029;
constexpr std::int64_t kParseError = -32700;
constexpr const char* kRealm = "Bearer realm=\"zembrot-local\"";
}  // namespace

Rejection::Rejection(Status status, std::string code, std::string message, std::int64_t rpc_code)
    : details_(std::make_unique<RejectionDetails>()) {
  details_->status = status;
  details_->code = std::move(code);
  details_->message = std::move(message);
  details_->rpc_code = rpc_code;
}

// A second detail of the same name replaces the first. The returned object takes over the details
// pointer, so the one this was called on holds null and its accessors must not be used again.
Rejection Rejection::with_detail(std::string name, nlohmann::json value) && {
  details_->details.insert_or_assign(std::move(name), std::move(value));
  return std::move(*this);
}

// Unlike details, headers are appended, so adding a name twice keeps both entries.
Rejection Rejection::with_header(std::string name, std::string value) && {
  details_->headers.emplace_back(std::move(name), std::move(value));
  return std::move(*this);
}

Rejection Rejection::with_id(const nlohmann::json& id) && {
  details_->id = id;
  return std::move(*this);
}

// The error attribute is added only when a token came with the request; without one, the challenge
// just names the scheme and realm.
Rejection Rejection::unauthorized(bool token_sent) {
  std::string challenge = kRealm;
  if (token_sent) challenge += ", error=\"invalid_token\"";
  return Rejection(Status::unauthorized, "unauthorized",
                   "A valid token is required: connect this client from the app's settings.",
                   kUnauthorized)
      .with_header("WWW-Authenticate", std::move(challenge));
}

Rejection Rejection::rate_limited(std::chrono::nanoseconds wait) {
  // Whole seconds, any fraction rounding up, and never less than one.
  constexpr std::int64_t kSecond = 1'000'000'000;
  std::int64_t ns = wait.count();
  std::uint64_t seconds = 1;
  // The remainder is tested separately instead of adding almost a second before dividing, which
  // could overflow for a huge wait. 1.5 s gives 1 + 1 = 2, exactly 2 s gives 2, and zero or a
  // negative wait keeps the 1 set above.
  if (ns > 0) seconds = static_cast<std::uint64_t>(ns / kSecond + (ns % kSecond != 0 ? 1 : 0));
  if (seconds == 0) seconds = 1;
  return Rejection(Status::too_many_requests, "rate_limited", "Too many requests; try again shortly.",
                   kRateLimited)
      .with_detail("retryAfter", seconds)
      .with_header("Retry-After", std::to_string(seconds));
}

Rejection Rejection::method_not_allowed(std::string allow) {
  // Built before allow is moved into the header below.
  std::string message = "Use " + allow + ".";
  return Rejection(Status::method_not_allowed, "method_not_allowed", std::move(message),
                   kInvalidRequest)
      .with_header("Allow", std::move(allow));
}

Rejection Rejection::payload_too_large(std::uint64_t limit) {
  return Rejection(Status::payload_too_large, "payload_too_large",
                   "The request body is larger than " + std::to_string(limit) + " bytes.",
                   kInvalidRequest);
}

// The scope goes between quotes in the header unescaped. Scopes from the registry can stand there
// as they are, since is_valid_scope admits neither a quote nor a backslash.
Rejection Rejection::insufficient_scope(const std::string& scope) {
  return Rejection(Status::forbidden, "insufficient_scope",
                   "This client isn't allowed to do that: it needs the `" + scope + "` scope.",
                   kForbidden)
      .with_detail("requiredScope", scope)
      .with_header("WWW-Authenticate", std::string(kRealm) +
                                           ", error=\"insufficient_scope\", scope=\"" + scope + "\"");
}

nlohmann::json Rejection::rest_body() const {
  nlohmann::json error = nlohmann::json::object();
  error["code"] = details_->code;
  error["message"] = details_->message;
  // Written after the fixed members, so a detail called "code" or "message" would replace them.
  for (const auto& [name, value] : details_->details) error[name] = value;
  return nlohmann::json{{"error", std::move(error)}};
}

nlohmann::json Rejection::mcp_body() const {
  nlohmann::json data = nlohmann::json::object();
  // The machine code travels as "reason" here, because "code" in a JSON-RPC error is the number. A
  // rate limit of two seconds gives the data {"reason":"rate_limited","retryAfter":2}.
  data["reason"] = details_->code;
  for (const auto& [name, value] : details_->details) data[name] = value;
  nlohmann::json body = nlohmann::json::object();
  body["jsonrpc"] = "2.0";
  body["error"] = nlohmann::json{
      {"code", details_->rpc_code}, {"message", details_->message}, {"data", std::move(data)}};
  // Without with_id the response has no "id" member at all, not a null one.
  if (details_->id) body["id"] = *details_->id;
  return body;
}

namespace refusal {

Rejection bad_target() {
  return Rejection(Status::bad_request, "bad_request", "The request target must be a path.",
                   kInvalidRequest);
}
Rejection headers_too_large() {
  return Rejection(Status::request_header_fields_too_large, "headers_too_large",
                   "The request headers are too large.", kInvalidRequest);
}
Rejection forbidden_host() {
  return Rejection(Status::forbidden, "forbidden_host",
                   "Only requests addressed to 127.0.0.1, localhost or [::1] on this port are served.",
                   kForbidden);
}
Rejection forbidden_origin() {
  return Rejection(Status::forbidden, "forbidden_origin", "Requests from web pages aren't allowed.",
                   kForbidden);
}
// Shares its status and code with no_such_endpoint and no_such_action, so only the message tells
// them apart.
Rejection well_known_not_found() {
  return Rejection(Status::not_found, "not_found", "Not found.", kInvalidRequest);
}
Rejection no_such_endpoint() {
  return Rejection(Status::not_found, "not_found", "There's no such endpoint.", kInvalidRequest);
}
Rejection no_such_action(const std::string& name) {
  return Rejection(Status::not_found, "not_found", "There's no action named `" + name + "`.",
                   kInvalidRequest);
}
Rejection unsupported_media_type() {
  return Rejection(Status::unsupported_media_type, "unsupported_media_type",
                   "Send the body as application/json.", kInvalidRequest);
}
Rejection request_timeout() {
  return Rejection(Status::request_timeout, "request_timeout",
                   "The request body took too long to arrive.", kInvalidRequest);
}
Rejection body_unreadable() {
  return Rejection(Status::bad_request, "bad_request", "The request body couldn't be read.",
                   kInvalidRequest);
}
// A full stop is added after the fault, so callers pass it without one.
Rejection invalid_json(const std::string& fault) {
  return Rejection(Status::bad_request, "invalid_json", "The body isn't valid JSON: " + fault + ".",
                   kParseError);
}

}  // namespace refusal
}  // namespace zembrot::local_server

/*
 * Takes one JSON-RPC message from a POST to an HTTP response or a Rejection, and ends sessions on
 * DELETE. handle_message parses the body, settles id, method and params, then lets the version and
 * session headers pick the mode. A session request must get past the session store's touch, a
 * session-less one past validate_modern, before dispatch builds its result. initialize is answered
 * ahead of that choice because the client has no session yet, and a session-less listen bypasses
 * dispatch. The session store in Shared is the state that separate requests have in common.
 */
#include "mcp/transport.h"

#include <sodium.h>

#include <algorithm>
#include <vector>

#include "http/json_body.h"
#include "http/text_rules.h"
#include "mcp/methods.h"
#include "zembrot/text.h"

namespace zembrot::local_server::mcp {

namespace asio = boost::asio;

namespace {

using http::printable_or_tab;

// JSON-RPC's own codes: kParseError is for a body that isn't JSON, kInvalidRequest for JSON that
// isn't an acceptable message.
constexpr std::int64_t kInvalidRequest = -32600;
constexpr std::int64_t kParseError = -32700;
// This code and the next lie in -32000 to -32099, which JSON-RPC leaves to implementations.
constexpr std::int64_t kHeaderMismatch = -32020;
constexpr std::int64_t kUnsupportedVersion = -32022;

// Strips spaces and tabs, the whitespace HTTP allows around list items. The result points into the
// caller's text, and the empty checks come first because front() and back() need a character.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

Rejection invalid_request(std::string message) {
  return Rejection(Status::bad_request, "invalid_request", std::move(message), kInvalidRequest);
}

// Shared by touch and remove, so a session id that fails either way gets the same 404 and the same
// advice.
Rejection unknown_session() {
  return Rejection(Status::not_found, "unknown_session", "This session has ended: send initialize again.",
                   kInvalidRequest);
}

std::optional<std::vector<unsigned char>> base64_decode(std::string_view text, int variant) {
  // Room for the longest result plus slack for an incomplete last group: 7 unpadded characters
  // hold 5 bytes and get 7 / 4 * 3 + 3 = 6. Empty text still gets 3.
  std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  // The first nullptr means no characters are skipped, so whitespace fails. The last pointer is
  // null too, which makes sodium fail unless it consumed the whole text.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr, variant) != 0)
    return std::nullopt;
  out.resize(length);
  return out;
}

// A notification has no id to send back, so its rejection passes through as it came.
Rejection with_id_if(Rejection rejection, const nlohmann::json* id) {
  if (!id) return rejection;
  return std::move(rejection).with_id(*id);
}

}  // namespace

Rejection not_acceptable() {
  return Rejection(Status::not_acceptable, "not_acceptable",
                   "This endpoint responds with application/json (or text/event-stream).", kInvalidRequest);
}

bool accepts(const Fields& headers, std::string_view media_type) {
  auto [first, last] = headers.equal_range(beast_http::field::accept);
  if (first == last) return true;
  const std::string_view type = media_type.substr(0, media_type.find('/'));
  const std::string any_subtype = std::string(type) + "/*";
  for (auto it = first; it != last; ++it) {
    std::string_view value(it->value().data(), it->value().size());
    // A line with other bytes is skipped rather than refused; a later Accept line can still match.
    if (!printable_or_tab(value)) continue;
    std::size_t start = 0;
    // A trailing comma leaves start equal to size, which substr allows: for "a," the second round
    // sees an empty item, finds no comma and breaks.
    while (start <= value.size()) {
      std::size_t comma = value.find(',', start);
      std::string_view item = value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
      // Cuts the parameters before trimming, so " text/html ;q=0.5" becomes "text/html".
      item = trim(item.substr(0, item.find(';')));
      std::string lowered(item);
      // Media types ignore case. Folding A to Z by hand keeps the locale out of it.
      std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                     [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
      if (lowered == media_type || lowered == "*/*" || lowered == any_subtype) return true;
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  }
  return false;
}

Rejection header_mismatch(std::string_view message) {
  return Rejection(Status::bad_request, "header_mismatch", "Header mismatch: " + std::string(message),
                   kHeaderMismatch);
}

// Callers test the result twice: first for a rejection, then for an absent header. A header that
// is present but empty comes back as an empty string, not as absent.
std::expected<std::optional<std::string>, Rejection> header_text(const Fields& headers, std::string_view name) {
  auto [first, last] = headers.equal_range(name);
  if (first == last) return std::optional<std::string>();
  // Picking one of several values would leave it open which one the sender meant, so repetition is
  // refused even when the values are equal.
  if (std::next(first) != last) return std::unexpected(header_mismatch("A header appears more than once."));
  std::string_view value(first->value().data(), first->value().size());
  if (!printable_or_tab(value))
    return std::unexpected(header_mismatch("A header contains characters that aren't allowed."));
  return std::optional<std::string>(std::string(value));
}

std::expected<std::string, Rejection> decode_header_value(std::string_view value) {
  constexpr std::string_view open = "=?base64?";
  constexpr std::string_view close = "?=";
  // The length check stops the two markers from sharing a "?": "=?base64?=" starts and ends
  // correctly but has 10 characters, not 11, and the subtraction below would wrap around.
  if (value.size() < open.size() + close.size() || !value.starts_with(open) || !value.ends_with(close))
    return std::string(value);
  std::string_view middle = value.substr(open.size(), value.size() - open.size() - close.size());
  auto bytes = base64_decode(middle, sodium_base64_VARIANT_ORIGINAL);
  // sodium's padded variant insists on the padding, so the unpadded one gets a second try: "YQ=="
  // and "YQ" both give "a".
  if (!bytes) bytes = base64_decode(middle, sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
  std::string text = bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
  if (!bytes || !is_valid_utf8(text))
    return std::unexpected(header_mismatch("An encoded header value isn't valid Base64 UTF-8."));
  return text;
}

// No value means the request passed. The first failing check decides the answer, so their order is
// visible to clients.
std::optional<Rejection> validate_modern(const Fields& headers, std::string_view method,
                                         const nlohmann::json* params) {
  const nlohmann::json* meta = nullptr;
  if (params && params->is_object()) {
    auto found = params->find("_meta");
    if (found != params->end() && found->is_object()) meta = &*found;
  }
  // Stays null unless both members are present with the right type, so one test below covers
  // missing params, a missing _meta and either bad member. Past that test, params is known to be
  // an object.
  const nlohmann::json* version = nullptr;
  if (meta) {
    auto v = meta->find("io.modelcontextprotocol/protocolVersion");
    auto caps = meta->find("io.modelcontextprotocol/clientCapabilities");
    if (v != meta->end() && v->is_string() && caps != meta->end() && caps->is_object()) version = &*v;
  }
  if (!version)
    return Rejection(Status::bad_request, "invalid_params",
                     "params._meta must include io.modelcontextprotocol/protocolVersion and "
                     "io.modelcontextprotocol/clientCapabilities; clients on 2025-11-25 or earlier start with "
                     "initialize.",
                     kInvalidParams);
  const std::string& requested = version->get_ref<const std::string&>();

  auto header = header_text(headers, "mcp-protocol-version");
  if (!header) return std::move(header.error());
  if (!*header) return header_mismatch("The MCP-Protocol-Version header is missing.");
  // Compared before the version is judged, so a header that disagrees with the body is a mismatch
  // even when neither version is supported.
  if (**header != requested) return header_mismatch("The MCP-Protocol-Version header doesn't match params._meta.");

  // Lists the session versions among the supported ones too, so that the client can fall back to
  // initialize.
  if (requested != sessionless_version)
    return Rejection(Status::bad_request, "unsupported_protocol_version", "Unsupported protocol version",
                     kUnsupportedVersion)
        .with_detail("supported", nlohmann::json(std::vector<std::string>(supported_versions.begin(),
                                                                          supported_versions.end())))
        .with_detail("requested", requested);

  auto method_header = header_text(headers, "mcp-method");
  if (!method_header) return std::move(method_header.error());
  if (!*method_header || **method_header != method)
    return header_mismatch("The Mcp-Method header is missing or doesn't match the method.");

  // Methods that act on one named thing must repeat that name in Mcp-Name; for others the check
  // ends here.
  const char* member = method == "tools/call" || method == "prompts/get" ? "name"
                       : method == "resources/read"                     ? "uri"
                                                                        : nullptr;
  if (!member) return std::nullopt;
  auto named = params->find(member);
  // Without a string in the body there is nothing to compare, so the request goes on to dispatch
  // as it is.
  if (named == params->end() || !named->is_string()) return std::nullopt;
  auto name_header = header_text(headers, "mcp-name");
  if (!name_header) return std::move(name_header.error());
  if (!*name_header) return header_mismatch("The Mcp-Name header is missing or doesn't match the body.");
  // header_text refuses non-ASCII bytes, so such a name has to arrive encoded and is decoded
  // before it is compared with the body.
  auto decoded = decode_header_value(**name_header);
  if (!decoded) return std::move(decoded.error());
  if (*decoded != named->get_ref<const std::string&>())
    return header_mismatch("The Mcp-Name header is missing or doesn't match the body.");
  return std::nullopt;
}

// headers and draft are plain pointers and must outlive the coroutine; post keeps both alive by
// awaiting it.
asio::awaitable<std::expected<http::Response, Rejection>> handle_message(std::shared_ptr<Shared> shared,
                                                                         std::shared_ptr<const Client> client,
                                                                         const Fields* headers, std::string body,
                                                                         AuditDraft* draft) {
  auto parsed = http::parse_json_body(body);
  if (body.empty() || !parsed)
    co_return std::unexpected(Rejection(Status::bad_request, "invalid_json", "Parse error", kParseError));
  // id and params below point into this value, so it has to stay alive and unchanged until the
  // coroutine ends.
  const nlohmann::json message = std::move(*parsed);
  if (message.is_array())
    co_return std::unexpected(
        invalid_request("Batches aren't supported: send one JSON-RPC message per request."));
  if (!message.is_object()) co_return std::unexpected(invalid_request("Expected a JSON-RPC message."));

  auto jsonrpc = message.find("jsonrpc");
  if (jsonrpc == message.end() || *jsonrpc != "2.0")
    co_return std::unexpected(invalid_request("Expected a JSON-RPC 2.0 message."));

  const nlohmann::json* id = nullptr;
  if (auto found = message.find("id"); found != message.end()) {
    // Null and fractions such as 1.5 are refused. Leaving the id out is what makes a message a
    // notification.
    if (!found->is_string() && !found->is_number_integer())
      co_return std::unexpected(invalid_request("The id must be a string or an integer."));
    id = &*found;
  }

  auto method_member = message.find("method");
  if (method_member == message.end() || !method_member->is_string()) {
    // A client's reply to a server request has an id and a result or error but no method. It is
    // acknowledged with 202 and dropped.
    if (id && (message.contains("result") || message.contains("error")))
      co_return http::empty_response(Status::accepted);
    co_return std::unexpected(invalid_request("Expected a request or a notification."));
  }
  const std::string method = method_member->get<std::string>();
  // Set before the remaining checks, so that a refusal further down still has its method in the
  // audit draft.
  draft->set_operation(method);

  const nlohmann::json* params = nullptr;
  if (auto found = message.find("params"); found != message.end()) {
    if (!found->is_object())
      co_return std::unexpected(with_id_if(
          Rejection(Status::ok, "invalid_params", "params must be an object.", kInvalidParams), id));
    params = &*found;
  }

  if (method == "initialize") {
    // As a notification, initialize opens no session, since there is no response to return one in.
    if (!id) co_return http::empty_response(Status::accepted);
    co_return initialize(*shared, *client, *id, params);
  }

  auto version = header_text(*headers, "mcp-protocol-version");
  if (!version) co_return std::unexpected(with_id_if(std::move(version.error()), id));
  auto session_id = header_text(*headers, "mcp-session-id");
  if (!session_id) co_return std::unexpected(with_id_if(std::move(session_id.error()), id));

  // A session version without a session id is refused below. With an id, a session version or no
  // version header selects session mode; another version selects session-less mode and the id is
  // ignored.
  const bool session_version =
      *version && std::find(session_versions.begin(), session_versions.end(), **version) != session_versions.end();
  Mode mode = Mode::sessionless;
  if (session_version && !*session_id)
    co_return std::unexpected(
        with_id_if(Rejection(Status::bad_request, "missing_session",
                             "Send initialize first, then the Mcp-Session-Id it returns with every request.",
                             kInvalidRequest),
                   id));
  if (*session_id && (session_version || !*version)) mode = Mode::session;

  // dispatch takes its parameters by value, so it gets a copy that stays its own while it is
  // suspended.
  std::optional<nlohmann::json> params_copy;
  if (params) params_copy = *params;
  const nlohmann::json id_value = id ? *id : nlohmann::json();

  if (mode == Mode::session) {
    // Comes before the notification check, so a notification naming an ended session gets 404, not
    // 202. The client's id is passed along to tie the session to its client.
    if (!shared->sessions.touch(**session_id, client->id, std::chrono::steady_clock::now()))
      co_return std::unexpected(with_id_if(unknown_session(), id));
    if (!id) co_return http::empty_response(Status::accepted);
  } else {
    if (!id) co_return http::empty_response(Status::accepted);
    if (auto refused = validate_modern(*headers, method, params))
      co_return std::unexpected(std::move(*refused).with_id(id_value));
    // Reached in session-less mode alone; in session mode this method goes to dispatch like the
    // rest.
    if (method == "subscriptions/listen") co_return listen(*shared, id_value, *headers);
  }
  auto dispatching = dispatch(shared, client, draft, id_value, method, std::move(params_copy), mode);
  auto result = co_await std::move(dispatching);
  if (!result) co_return std::unexpected(std::move(result.error()));
  co_return result_response(id_value, std::move(*result));
}

// A missing header is the caller's mistake and gets 400, a session that can't be removed for this
// client gets 404, and success is an empty 204.
std::expected<http::Response, Rejection> delete_session(const Fields& headers, Shared& shared, const Client& client) {
  auto session_id = header_text(headers, "mcp-session-id");
  if (!session_id) return std::unexpected(std::move(session_id.error()));
  if (!*session_id)
    return std::unexpected(
        Rejection(Status::bad_request, "bad_request", "Name the session in Mcp-Session-Id.", kInvalidRequest));
  if (!shared.sessions.remove(**session_id, client.id)) return std::unexpected(unknown_session());
  return http::empty_response(Status::no_content);
}

}  // namespace zembrot::local_server::mcp

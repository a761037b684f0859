#pragma once
// "/mcp": one JSON-RPC message per POST, in the session protocol (initialize, then a
// session id with every request) or the session-less one (version, method and name
// repeated in headers), and DELETE to end a session.

#include <array>
#include <boost/asio/awaitable.hpp>
#include <boost/beast/http/message.hpp>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "audit/audit.h"
#include "http/read_json_body.h"
#include "http/response.h"
#include "server/shared.h"

namespace zembrot::local_server::mcp {

namespace beast_http = boost::beast::http;
using Fields = beast_http::fields;

enum class Mode { session, sessionless };

inline constexpr std::string_view sessionless_version = "2026-07-28";
inline constexpr std::array<std::string_view, 2> session_versions = {"2025-11-25", "2025-06-18"};
inline constexpr std::array<std::string_view, 3> supported_versions = {"2026-07-28", "2025-11-25", "2025-06-18"};

// Whether the Accept headers admit `media_type` (lower case, "type/subtype"). No Accept
// header admits everything; parameters, q-values included, are ignored.
bool accepts(const Fields& headers, std::string_view media_type);

// The header's one value, unchanged; none when absent; a mismatch when repeated or when
// it holds a byte other than tab or printable ASCII.
std::expected<std::optional<std::string>, Rejection> header_text(const Fields& headers, std::string_view name);

// "=?base64?…?=" decoded (padded, or else unpadded; strict trailing bits; UTF-8 only);
// anything else unchanged.
std::expected<std::string, Rejection> decode_header_value(std::string_view value);

Rejection header_mismatch(std::string_view message);

// The session-less checks of a request: `_meta`, then the version, method and name
// headers.
std::optional<Rejection> validate_modern(const Fields& headers, std::string_view method,
                                         const nlohmann::json* params);

// Everything of a POST after its body has been read.
boost::asio::awaitable<std::expected<http::Response, Rejection>> handle_message(
    std::shared_ptr<Shared> shared, std::shared_ptr<const Client> client, const Fields* headers, std::string body,
    AuditDraft* draft);

// 406 for a request whose Accept lacks what the answer needs.
Rejection not_acceptable();

template <class Stream, class DynamicBuffer>
boost::asio::awaitable<http::Answer> post(std::shared_ptr<Shared> shared, std::shared_ptr<const Client> client,
                                          Stream& stream, DynamicBuffer& buffer, http::HeadParser& head,
                                          AuditDraft& draft) {
  if (!accepts(head.get(), "application/json"))
    co_return http::Answer{std::unexpected(not_acceptable()), false};
  const std::uint64_t limit = shared->config.max_body_bytes;
  const auto timeout = shared->config.body_read_timeout;
  http::BodyRead read = co_await http::read_json_body(stream, buffer, head, limit, timeout);
  if (!read.body) co_return http::Answer{std::unexpected(std::move(read.body.error())), read.read_to_end};
  auto handling = handle_message(shared, client, &head.get(), std::move(*read.body), &draft);
  auto response = co_await std::move(handling);
  co_return http::Answer{std::move(response), read.read_to_end};
}

std::expected<http::Response, Rejection> delete_session(const Fields& headers, Shared& shared, const Client& client);

}  // namespace zembrot::local_server::mcp

#pragma once
// The one path every request takes: the checks in their fixed order (target, header
// size, Host, Origin, well-known paths, bearer token, rate limit), the routes, the two
// headers every response carries, and one audit event.

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>

#include "clients/clients.h"
#include "http/read_json_body.h"
#include "http/response.h"
#include "server/context.h"

namespace zembrot::local_server::http {

using Fields = boost::beast::http::fields;

// The response, whether the request's body was consumed to its end (the connection may
// read a next request only then, or when there was no body), and whether its token was
// accepted.
struct Handled {
  Response response;
  bool read_to_end = true;
  bool authenticated = false;
};

// Runs the whole pipeline for the request whose head `head` has parsed; its body, if
// any, is read from `stream` and `buffer` only by the endpoint that needs it. Never
// fails: every refusal becomes a response.
boost::asio::awaitable<Handled> handle(std::shared_ptr<Context> context, boost::beast::tcp_stream& stream,
                                       boost::beast::flat_buffer& buffer, HeadParser& head);

// The checks that need nothing but the head, each a refusal or nothing.
std::optional<Rejection> check_target(std::string_view target);
std::optional<Rejection> check_header_size(const Fields& fields);
std::optional<Rejection> check_host(const Fields& fields, std::uint16_t port);
std::optional<Rejection> check_origin(const Fields& fields, const std::vector<std::string>& allowed_origins);

// The bearer token check: the client holding the token, or 401.
std::expected<std::shared_ptr<Client>, Rejection> authenticate(const Fields& fields, const Shared& shared);

// Sum over every header line (repeated ones separately) of name and value bytes.
inline constexpr std::size_t max_header_bytes = 32768;

}  // namespace zembrot::local_server::http

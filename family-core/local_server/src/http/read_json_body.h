#pragma once
// Reading a JSON request body under the size limit, one whole-body time-out and the
// media-type rules.
//
// The connection reads the request head with a request_parser<empty_body> whose body
// limit is off (Beast's default 1 MB limit would refuse a large Content-Length while
// parsing the head, before any response could be sent). The decisions that need no body
// are made first; only then is the parser moved into a string_body parser that reads the
// body under our limit, so chunked bytes are counted too.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "http/json_body.h"
#include "rejection.h"

namespace zembrot::local_server::http {

namespace beast_http = boost::beast::http;

using HeadParser = beast_http::request_parser<beast_http::empty_body>;

// How long the whole body may take to arrive, from the start of reading it.
inline constexpr std::chrono::steady_clock::duration default_body_read_timeout = std::chrono::seconds(10);

struct BodyRead {
  std::expected<std::string, Rejection> body;
  // Every byte of the body was consumed, so the connection could read a next request.
  bool read_to_end = false;
};

enum class MediaType { absent, json, other };

// The first Content-Type: printable ASCII or tab, and "application/json" in any case
// before the first ";" once surrounding white space is trimmed.
MediaType media_type(const beast_http::fields& fields);

// Whether the request asked for "100 Continue" before sending its body. Only HTTP/1.1
// has the interim response: an HTTP/1.0 client's expectation is ignored.
bool expects_continue(const beast_http::request_header<>& head);

namespace detail {

template <class Stream, class DynamicBuffer>
boost::asio::awaitable<boost::beast::error_code> read_body(
    Stream& stream, DynamicBuffer& buffer, beast_http::request_parser<beast_http::string_body>& parser,
    bool send_continue) {
  namespace asio = boost::asio;
  if (send_continue) {
    beast_http::response<beast_http::empty_body> go_on(beast_http::status::continue_, 11);
    auto [ec, written] = co_await beast_http::async_write(stream, go_on, asio::as_tuple(asio::use_awaitable));
    if (ec) co_return ec;
  }
  // Read step by step and look at the cancellation between steps: a deadline that
  // fires just as one step completes would otherwise find no read to cancel, and the
  // rest of the body could keep the connection as long as it keeps trickling.
  asio::cancellation_state cancellation = co_await asio::this_coro::cancellation_state;
  parser.eager(true);
  while (!parser.is_done()) {
    if (cancellation.cancelled() != asio::cancellation_type::none) co_return asio::error::operation_aborted;
    auto [ec, read] =
        co_await beast_http::async_read_some(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
    if (ec) co_return ec;
  }
  co_return boost::beast::error_code();
}

}  // namespace detail

// Reads the body of the request whose head `head` has parsed from `stream` and `buffer`.
// Refuses with 415 before reading for a Content-Type other than JSON, with 413 before
// reading for a declared length over `limit`, and after reading with 413 (too many
// bytes), 408 (the deadline passed), 400 (any other read error) or 415 (a body without
// Content-Type). Sends "100 Continue" only once the body will really be read. On return
// `head.get()` still holds the request's head; the parser itself is used up.
template <class Stream, class DynamicBuffer>
boost::asio::awaitable<BodyRead> read_json_body(
    Stream& stream, DynamicBuffer& buffer, HeadParser& head, std::uint64_t limit,
    std::chrono::steady_clock::duration timeout = default_body_read_timeout) {
  namespace asio = boost::asio;
  using namespace boost::asio::experimental::awaitable_operators;

  const MediaType media = media_type(head.get());
  if (media == MediaType::other) co_return BodyRead{std::unexpected(refusal::unsupported_media_type()), false};
  if (auto declared = head.content_length(); declared && *declared > limit)
    co_return BodyRead{std::unexpected(Rejection::payload_too_large(limit)), false};
  if (head.is_done()) co_return BodyRead{std::string(), true};
  const bool send_continue = expects_continue(head.get());

  beast_http::request_parser<beast_http::string_body> parser(std::move(head));
  parser.body_limit(limit);
  parser.eager(true);
  boost::beast::error_code ec;
  // A small body usually came with its head: parse what is buffered before starting any
  // wait (never when the client waits for "100 Continue" first).
  if (!send_continue && buffer.size() > 0) {
    buffer.consume(parser.put(buffer.data(), ec));
    if (ec == beast_http::error::need_more) ec = {};
  }
  if (!parser.is_done() && !ec) {
    // One deadline for the whole body: a client trickling bytes can't hold the
    // connection longer by keeping each frame quick.
    asio::steady_timer deadline(co_await asio::this_coro::executor);
    deadline.expires_after(timeout);
    // The deadline's wait ends without an exception when the read wins and cancels it:
    // unwinding an exception for every body would cost more than the read.
    auto first = co_await (deadline.async_wait(asio::as_tuple(asio::use_awaitable)) ||
                           detail::read_body(stream, buffer, parser, send_continue));
    if (first.index() == 0) {
      head.get().base() = std::move(parser.get().base());
      co_return BodyRead{std::unexpected(refusal::request_timeout()), false};
    }
    ec = std::get<1>(first);
  }
  head.get().base() = std::move(parser.get().base());
  if (ec == beast_http::error::body_limit)
    co_return BodyRead{std::unexpected(Rejection::payload_too_large(limit)), false};
  if (ec) co_return BodyRead{std::unexpected(refusal::body_unreadable()), false};
  std::string body = std::move(parser.get().body());
  if (!body.empty() && media == MediaType::absent)
    co_return BodyRead{std::unexpected(refusal::unsupported_media_type()), true};
  co_return BodyRead{std::move(body), true};
}

}  // namespace zembrot::local_server::http

#pragma once
// An HTTP/1.1 server on 127.0.0.1 for the backend client's tests, on Boost.Beast. It
// records every request it reads (request line, headers, which connection) and answers
// each with what the test's responder says: a whole response, bytes dripped a few at a
// time, a stall that lasts until the server stops, or a body that never ends. It serves as a forward proxy too:
// a request in absolute form is recorded like any other.
//
// Header-only on purpose: every file in tests/support is compiled into every engine
// test, and Beast is heavy; only the tests that talk to it include it.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "zembrot/text.h"

namespace pello::api::testing {

struct RecordedRequest {
  std::string line;  // "GET /path?query HTTP/1.1" as it came
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::size_t connection = 0;  // the connection's number, from 1, in order of acceptance

  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [field, value] : headers)
      if (zembrot::ascii_iequals(field, name)) return value;
    return std::nullopt;
  }
};

struct Reply {
  std::string bytes;                  // sent as they are
  std::chrono::milliseconds drip{0};  // above zero: `drip_bytes` at a time, this far apart
  std::size_t drip_bytes = 1;
  bool stall = false;                 // afterwards send nothing until the server stops
  std::string endless;                // afterwards send this again and again until the client goes
  bool close = false;                 // close the connection after the bytes
};

// A whole response with a Content-Length, in Beast's own wire form.
inline Reply respond(unsigned status, std::string body,
                     std::vector<std::pair<std::string, std::string>> headers = {}) {
  namespace http = boost::beast::http;
  http::response<http::string_body> response(static_cast<http::status>(status), 11);
  for (auto& [name, value] : headers) response.set(name, value);
  response.body() = std::move(body);
  response.prepare_payload();
  std::ostringstream wire;
  wire << response;
  return Reply{.bytes = wire.str()};
}

class LoopbackServer {
 public:
  using Responder = std::function<Reply(const RecordedRequest&)>;

  explicit LoopbackServer(Responder responder)
      : responder_(std::move(responder)),
        acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    boost::asio::co_spawn(io_, accept_loop(), boost::asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }

  ~LoopbackServer() {
    io_.stop();
    thread_.join();
  }

  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  std::string url(std::string_view path = "") const {
    return "http://127.0.0.1:" + std::to_string(port()) + std::string(path);
  }

  std::vector<RecordedRequest> requests() const {
    std::lock_guard lock(lock_);
    return requests_;
  }

  // Waits until `count` requests have been read.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock lock(lock_);
    return arrived_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
  }

 private:
  using tcp = boost::asio::ip::tcp;

  boost::asio::awaitable<void> accept_loop() {
    for (std::size_t number = 1;; ++number) {
      auto [error, socket] = co_await acceptor_.async_accept(boost::asio::as_tuple(boost::asio::use_awaitable));
      if (error) co_return;
      boost::asio::co_spawn(io_, serve(std::move(socket), number), boost::asio::detached);
    }
  }

  boost::asio::awaitable<void> serve(tcp::socket socket, std::size_t connection) {
    namespace http = boost::beast::http;
    boost::beast::flat_buffer buffer;
    for (;;) {
      http::request_parser<http::string_body> parser;
      auto [read_error, read] =
          co_await http::async_read(socket, buffer, parser, boost::asio::as_tuple(boost::asio::use_awaitable));
      if (read_error) co_return;
      const auto& request = parser.get();
      RecordedRequest recorded;
      recorded.target = std::string(request.target());
      recorded.line = std::string(request.method_string()) + " " + recorded.target + " HTTP/" +
                      std::to_string(request.version() / 10) + "." + std::to_string(request.version() % 10);
      for (const auto& field : request)
        recorded.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
      recorded.connection = connection;
      Reply reply = responder_(recorded);
      {
        std::lock_guard lock(lock_);
        requests_.push_back(std::move(recorded));
      }
      arrived_.notify_all();

      if (reply.drip.count() > 0) {
        boost::asio::steady_timer pause(io_);
        const std::size_t step = std::max<std::size_t>(reply.drip_bytes, 1);
        for (std::size_t at = 0; at < reply.bytes.size(); at += step) {
          auto [error, written] = co_await boost::asio::async_write(
              socket, boost::asio::buffer(reply.bytes.data() + at, std::min(step, reply.bytes.size() - at)),
              boost::asio::as_tuple(boost::asio::use_awaitable));
          if (error) co_return;
          pause.expires_after(reply.drip);
          co_await pause.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
        }
      } else {
        auto [error, written] = co_await boost::asio::async_write(
            socket, boost::asio::buffer(reply.bytes), boost::asio::as_tuple(boost::asio::use_awaitable));
        if (error) co_return;
      }
      while (!reply.endless.empty()) {
        auto [error, written] = co_await boost::asio::async_write(
            socket, boost::asio::buffer(reply.endless), boost::asio::as_tuple(boost::asio::use_awaitable));
        if (error) co_return;
      }
      if (reply.stall) {
        boost::asio::steady_timer forever(io_, boost::asio::steady_timer::time_point::max());
        co_await forever.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
        co_return;
      }
      if (reply.close) co_return;
    }
  }

  Responder responder_;
  boost::asio::io_context io_;
  tcp::acceptor acceptor_;
  std::thread thread_;
  mutable std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<RecordedRequest> requests_;
};

// A port on 127.0.0.1 where nothing listens (bound, then closed).
inline std::uint16_t closed_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

}  // namespace pello::api::testing

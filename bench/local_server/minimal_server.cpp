// The baseline of the local server benchmark: the least a Beast server on two workers
// can do for the same requests. Keep-alive, the same JSON body (read from a file) and the
// same two fixed headers on GET, the request body echoed on POST. Prints its port.
// Usage: bench_local_server_minimal <body file>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "../bench_program.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Serves one connection, one request at a time, until the client leaves or keep-alive ends. The
// socket is owned by the coroutine, but list_body is only referenced, so the string in main must
// outlive every session. The buffer sits outside the loop because a read may take in bytes of the
// next request, which the next pass needs.
asio::awaitable<void> session(tcp::socket socket, const std::string& list_body) {
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  for (;;) {
    http::request<http::string_body> request;
    // as_tuple hands errors back as values, so a client closing its connection ends the session
    // here without an exception.
    auto [ec, n] = co_await http::async_read(stream, buffer, request, asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    http::response<http::string_body> response(http::status::ok, request.version());
    response.set(http::field::content_type, "application/json");
    response.body() = request.method() == http::verb::post ? std::move(request.body()) : list_body;
    response.set(http::field::cache_control, "no-store");
    response.set("x-content-type-options", "nosniff");
    response.keep_alive(request.keep_alive());
    // Derives Content-Length from the body, so it has to follow the body's assignment.
    response.prepare_payload();
    auto [write_error, written] = co_await http::async_write(stream, response, asio::as_tuple(asio::use_awaitable));
    if (write_error || !response.keep_alive()) co_return;
  }
}

asio::awaitable<void> listen(tcp::acceptor& acceptor, asio::io_context& io, const std::string& list_body) {
  for (;;) {
    // Two threads run the io_context, so each connection gets its own strand: its handlers never
    // run at the same time, which tcp_stream relies on.
    tcp::socket socket(asio::make_strand(io));
    auto [ec] = co_await acceptor.async_accept(socket, asio::as_tuple(asio::use_awaitable));
    if (ec) continue;
    socket.set_option(tcp::no_delay(true), ec);
    asio::co_spawn(socket.get_executor(), session(std::move(socket), list_body), asio::detached);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* const usage =
      "usage: bench_local_server_minimal BODY_FILE   (the baseline of bench/local_server/run.sh)\n";
  bench_support::answer_help(argc, argv, usage);
  bench_support::refuse_unless(argc == 2 && argv[1][0] != '-', usage);
  std::ifstream file(argv[1]);
  std::stringstream text;
  text << file.rdbuf();
  const std::string list_body = text.str();

  asio::io_context io{2};
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  // The acceptor is already listening, so a client may connect as soon as it reads the port. endl
  // flushes, which matters when the output is a pipe.
  std::cout << acceptor.local_endpoint().port() << std::endl;
  // Spawned before either run() call, since an io_context without work returns from run() at once.
  asio::co_spawn(io, listen(acceptor, io, list_body), asio::detached);
  std::thread second([&io] { io.run(); });
  io.run();
  second.join();
}

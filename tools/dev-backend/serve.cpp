/*
 * Serves a folder over HTTP on loopback: a catalog, an account for the right bearer token, and
 * artifact files. serve() binds the socket, prints the origin and runs one io_context;
 * accept_loop() starts a session coroutine per connection, and each session reads, logs and
 * answers requests in turn. A request is first tried as an artifact, sent from an open file, and
 * otherwise gets an in-memory answer, errors included. The sessions share one Server, which must
 * live as long as they can run. Its settings are fixed once built, and the files are read anew for
 * each request.
 */
#include "serve.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "catalog/enums.h"
#include "catalog/json.h"
#include "query.h"
#include "zembrot/json_reader.h"

namespace pello::dev_backend {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
namespace fs = std::filesystem;

using StringResponse = http::response<http::string_body>;
using FileResponse = http::response<http::file_body>;

// The body has to be set before prepare_payload(), which derives the Content-Length from it.
StringResponse text_answer(http::status status, std::string body, unsigned version, bool keep_alive) {
  StringResponse response{status, version};
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.keep_alive(keep_alive);
  response.body() = std::move(body) + "\n";
  response.prepare_payload();
  return response;
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Holds the settings and answers requests. Session coroutines use it through a plain pointer, so
// it must not move or go away while they can still be resumed.
class Server {
 public:
  Server(const ServeOptions& options, std::string origin)
      : root_(options.root), token_(options.token), origin_(std::move(origin)) {
    if (options.log) {
      // Appends to an existing log, and "e" closes the handle in any program this process might
      // execute.
      log_ = std::fopen(options.log->c_str(), "ae");
      if (!log_) throw std::runtime_error("cannot open the log " + options.log->string());
    }
  }
  ~Server() {
    if (log_) std::fclose(log_);
  }

  // Handles one connection until the client leaves, an error occurs or keep-alive ends. It owns
  // the socket, so every return closes it.
  asio::awaitable<void> session(tcp::socket socket) {
    beast::flat_buffer buffer;
    for (;;) {
      // A fresh parser per request: a parser is good for one message only.
      http::request_parser<http::empty_body> parser;
      // A header over 16 KiB makes the read fail, and the connection closes without an answer. The
      // same happens to a request with a body, which empty_body rejects.
      parser.header_limit(16 * 1024);
      // as_tuple hands errors back as values; without it a client that simply hangs up would raise
      // an exception in the coroutine.
      auto [read_error, read_size] =
          co_await http::async_read(socket, buffer, parser, asio::as_tuple(asio::use_awaitable));
      (void)read_size;
      if (read_error) co_return;
      // Refers into the parser, so it is valid for this round of the loop only.
      const auto& request = parser.get();
      log(request);
      bool keep_alive = request.keep_alive();
      unsigned version = request.version();

      if (auto file = artifact(request)) {
        FileResponse response{http::status::ok, version};
        response.set(http::field::content_type, "application/octet-stream");
        response.keep_alive(keep_alive);
        response.body() = std::move(*file);
        // For a file body this takes the Content-Length from the size of the opened file.
        response.prepare_payload();
        auto [write_error, written] =
            co_await http::async_write(socket, response, asio::as_tuple(asio::use_awaitable));
        (void)written;
        if (write_error) co_return;
      } else {
        StringResponse response = answer(request, keep_alive);
        auto [write_error, written] =
            co_await http::async_write(socket, response, asio::as_tuple(asio::use_awaitable));
        (void)written;
        if (write_error) co_return;
      }
      if (!keep_alive) break;
    }
    // Closes the sending side first, so the client sees a clean end after the last answer. An
    // error doesn't matter, as the socket is closed next.
    beast::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
  }

 private:
  using Request = http::request<http::empty_body>;

  // Splits at the first "?", which belongs to neither part; without one the query is empty. The
  // views point into the request's target and must not outlive it.
  static std::pair<std::string_view, std::string_view> split_target(std::string_view target) {
    std::size_t question = target.find('?');
    if (question == std::string_view::npos) return {target, {}};
    return {target.substr(0, question), target.substr(question + 1)};
  }

  // The artifact's open file for a GET of a plain name in the artifacts folder; none for
  // every other request (answered as text).
  std::optional<http::file_body::value_type> artifact(const Request& request) const {
    // Returning none is not yet an answer: answer() then gives 405 for another method and 404 for
    // a bad or absent name.
    if (request.method() != http::verb::get) return std::nullopt;
    auto [path, query] = split_target(request.target());
    constexpr std::string_view prefix = "/artifacts/";
    if (!path.starts_with(prefix)) return std::nullopt;
    // Passes on what follows the prefix, still encoded: "/artifacts/Atlas-1.0.0.AppImage" gives
    // "Atlas-1.0.0.AppImage". artifact_name() decodes and checks it.
    auto name = artifact_name(path.substr(prefix.size()));
    if (!name) return std::nullopt;
    // No link is followed, and only a regular file is served: nothing outside the
    // artifacts folder goes out, whatever lies in it.
    fs::path file = root_ / "artifacts" / *name;
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      return std::nullopt;
    }
    ::close(fd);
    http::file_body::value_type body;
    beast::error_code error;
    body.open(file.c_str(), beast::file_mode::scan, error);
    if (error) return std::nullopt;
    return body;
  }

  // Answers whatever artifact() turned down. Paths are compared as received, without decoding, so
  // an encoded spelling gets 404.
  StringResponse answer(const Request& request, bool keep_alive) const {
    unsigned version = request.version();
    if (request.method() != http::verb::get) {
      StringResponse response = text_answer(http::status::method_not_allowed, "only GET", version, keep_alive);
      // HTTP requires a 405 answer to list the methods that are allowed.
      response.set(http::field::allow, "GET");
      return response;
    }
    auto [path, query] = split_target(request.target());
    if (path == "/v1/pello/catalog") return catalog(query, version, keep_alive);
    if (path == "/v1/pello/library") return library(request, version, keep_alive);
    return text_answer(http::status::not_found, "not found", version, keep_alive);
  }

  StringResponse catalog(std::string_view query_text, unsigned version, bool keep_alive) const {
    auto query = parse_catalog_query(query_text);
    if (!query) return text_answer(http::status::bad_request, query.error(), version, keep_alive);
    // The file name is built from the parsed enum values, never from the client's text, so a query
    // can reach only the fixed platform and channel combinations.
    fs::path file = root_ / ("catalog-" + std::string(catalog::json_name(query->platform)) + "-" +
                             std::string(catalog::json_name(query->channel)) + ".json");
    auto text = read_file(file);
    if (!text) return text_answer(http::status::not_found, "no catalog for this platform and channel", version, keep_alive);
    auto read = catalog::read_catalog(*text);
    if (!read) {
      // The parser's details go to the developer's terminal; the client gets just a general
      // message.
      std::cerr << file.string() << ": " << read.error().message << "\n";
      return text_answer(http::status::internal_server_error, "the catalog file is invalid", version, keep_alive);
    }
    catalog::Catalog served = std::move(*read);
    // The answer repeats what was asked for, whatever the file says. This includes the bucket,
    // which is cleared when the query has none.
    served.platform = query->platform;
    served.channel = query->channel;
    served.bucket = query->bucket;
    served.locale = query->locale;
    // Artifact URLs are stored as paths because the port may differ from run to run. Those
    // starting with "/" get this run's origin in front; absolute URLs stay as they are.
    auto on_origin = [&](catalog::Listing& listing) {
      for (catalog::Release& release : listing.releases)
        if (release.artifact.url.starts_with("/")) release.artifact.url = origin_ + release.artifact.url;
    };
    if (served.pello) on_origin(*served.pello);
    for (catalog::Listing& listing : served.apps) on_origin(listing);
    auto written = catalog::write_catalog(served);
    if (!written) return text_answer(http::status::internal_server_error, written.error(), version, keep_alive);
    StringResponse response{http::status::ok, version};
    response.set(http::field::content_type, "application/json");
    response.keep_alive(keep_alive);
    response.body() = std::move(*written);
    response.prepare_payload();
    return response;
  }

  StringResponse library(const Request& request, unsigned version, bool keep_alive) const {
    auto header = request.find(http::field::authorization);
    // The order matters: the token and header must exist before token_matches() reads them. A
    // server started without a token answers 401 to everyone here.
    if (!token_ || header == request.end() || !token_matches(header->value()))
      return text_answer(http::status::unauthorized, "sign in first", version, keep_alive);
    auto text = read_file(root_ / "account.json");
    if (!text) return text_answer(http::status::internal_server_error, "no account.json", version, keep_alive);
    nlohmann::ordered_json account;
    try {
      // Parsing proves the file is JSON before it is embedded; which fields the account holds
      // isn't checked.
      account = nlohmann::ordered_json::parse(*text);
    } catch (const nlohmann::json::exception& e) {
      return text_answer(http::status::internal_server_error, "account.json is invalid", version, keep_alive);
    }
    nlohmann::ordered_json body{{"account", std::move(account)}};
    StringResponse response{http::status::ok, version};
    response.set(http::field::content_type, "application/json");
    response.keep_alive(keep_alive);
    response.body() = body.dump(2);
    response.prepare_payload();
    return response;
  }

  // "Bearer <token>" exactly. Both sides are hashed first so the comparison takes the
  // same time whatever the lengths.
  bool token_matches(std::string_view value) const {
    // Needs token_ to be set, which library() checks first.
    std::string expected = "Bearer " + *token_;
    unsigned char ours[32];
    unsigned char theirs[32];
    crypto_generichash(ours, sizeof ours, reinterpret_cast<const unsigned char*>(expected.data()), expected.size(),
                       nullptr, 0);
    crypto_generichash(theirs, sizeof theirs, reinterpret_cast<const unsigned char*>(value.data()), value.size(),
                       nullptr, 0);
    // Wipes the copy of the token made above, as the string's destructor would leave the bytes in
    // memory.
    sodium_memzero(expected.data(), expected.size());
    return sodium_memcmp(ours, theirs, sizeof ours) == 0;
  }

  // One line per request; the Authorization header's value is never written.
  void log(const Request& request) {
    if (!log_) return;
    // Gives lines such as "GET /v1/pello/library authorization", or " -" at the end without that
    // header, so a test can see whether credentials were sent.
    std::string line = std::string(request.method_string()) + " " + std::string(request.target()) +
                       (request.find(http::field::authorization) != request.end() ? " authorization" : " -") + "\n";
    std::lock_guard hold(log_lock_);
    std::fputs(line.c_str(), log_);
    // Flushed per line, so a test can read the log while the server runs and nothing is lost if it
    // is killed.
    std::fflush(log_);
  }

  fs::path root_;
  std::optional<std::string> token_;
  // Printed by serve() and put in front of artifact paths, with the real port even when port 0 was
  // asked for.
  std::string origin_;
  std::FILE* log_ = nullptr;
  std::mutex log_lock_;
};

// Takes both by reference, so they must outlive every resumption of this coroutine.
asio::awaitable<void> accept_loop(tcp::acceptor& acceptor, Server& server) {
  for (;;) {
    auto [error, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
    if (error) {
      // The acceptor was closed or cancelled, so no more connections will come. After other errors
      // the loop keeps accepting.
      if (error == asio::error::operation_aborted) co_return;
      continue;
    }
    auto session = server.session(std::move(socket));
    // Detached, so a slow client doesn't hold up the next accept; nobody waits for the session's
    // end.
    asio::co_spawn(acceptor.get_executor(), std::move(session), asio::detached);
  }
}

}  // namespace

// Returns 2 for a bad listen address, 1 when start-up fails and 0 after a stop by signal.
int serve(const ServeOptions& options) {
  auto endpoint = parse_listen(options.listen);
  if (!endpoint) {
    std::cerr << "pello-dev-backend: " << endpoint.error() << "\n";
    return 2;
  }
  // Must come before any request is served, as token_matches() uses libsodium.
  if (sodium_init() < 0) {
    std::cerr << "pello-dev-backend: libsodium could not start\n";
    return 1;
  }
  asio::io_context io;
  tcp::acceptor acceptor(io);
  beast::error_code error;
  tcp::endpoint address(asio::ip::make_address(endpoint->host), endpoint->port);
  // Each step runs only if the ones before it succeeded, so the message below names the first
  // failure. The options have to be set before bind() to take effect on it.
  acceptor.open(address.protocol(), error);
  if (!error) acceptor.set_option(asio::socket_base::reuse_address(true), error);
  if (!error && address.address().is_v6()) acceptor.set_option(asio::ip::v6_only(true), error);
  if (!error) acceptor.bind(address, error);
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) {
    std::cerr << "pello-dev-backend: cannot listen on " << options.listen << ": " << error.message() << "\n";
    return 1;
  }
  tcp::endpoint bound = acceptor.local_endpoint();
  // An IPv6 address needs brackets in a URL, or its colons would run into the port's.
  std::string host = bound.address().is_v6() ? "[" + bound.address().to_string() + "]" : bound.address().to_string();
  std::string origin = "http://" + host + ":" + std::to_string(bound.port());
  std::unique_ptr<Server> server;
  try {
    server = std::make_unique<Server>(options, origin);
  } catch (const std::exception& e) {
    std::cerr << "pello-dev-backend: " << e.what() << "\n";
    return 1;
  }
  // Printed only once the socket listens and the server is built: whoever waits for this line can
  // connect at once, since the system queues connections until the accept loop runs. std::endl
  // flushes it, which matters when the output is a pipe.
  std::cout << origin << std::endl;

  asio::signal_set stop(io, SIGINT, SIGTERM);
  // Makes io.run() return without waiting for open sessions, whose answers may be cut off.
  stop.async_wait([&](const beast::error_code&, int) { io.stop(); });
  auto accepting = accept_loop(acceptor, *server);
  asio::co_spawn(io, std::move(accepting), asio::detached);
  // Blocks here, running all sessions on this one thread. They take turns only where they
  // co_await, so reading a catalog file holds up the others for that moment.
  io.run();
  return 0;
}

}  // namespace pello::dev_backend

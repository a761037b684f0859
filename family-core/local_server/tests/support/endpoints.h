#pragma once
// Calling the server's endpoints directly, without sockets: a shared state over the test
// host, clients made through it, and one request whose head has been parsed from a test
// stream while its body is still unread, driven on a 2-thread runtime through a strand as
// a connection would be.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/_experimental/test/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "http/read_json_body.h"
#include "server/shared.h"
#include "support/cancellable_stream.h"
#include "support/test_host.h"

namespace zembrot::test_support {

namespace core = zembrot::local_server;

struct EndpointHost {
  explicit EndpointHost(LocalServerConfig config = valid_config(), std::vector<LocalAction> actions = sample_actions(),
                        std::vector<LocalResource> resources = {});

  // A new client with these scopes, as authentication hands it to endpoints.
  std::shared_ptr<core::Client> client(std::vector<std::string> scopes, std::string name = "Script");

  std::shared_ptr<ScriptedHandler> handler = std::make_shared<ScriptedHandler>();
  std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
  std::shared_ptr<RecordingAudit> audit = std::make_shared<RecordingAudit>();
  std::shared_ptr<core::Shared> shared;
};

// One request: `head` is written and parsed at construction; `body` is written only when
// `send_body()` is called (or at once with `with_body`), so a test can tell whether an
// endpoint read any of it.
class RequestFixture {
 public:
  RequestFixture(std::string head_text, std::string body, bool with_body = true);

  void send_body();
  // Body bytes the endpoint took from the stream.
  std::size_t body_bytes_read() const { return server_.nread_bytes() - read_with_head_; }

  // Runs `op` on a strand of a 2-thread runtime until it finishes.
  template <class T>
  T drive(boost::asio::awaitable<T> op) {
    std::promise<T> promise;
    auto done = promise.get_future();
    boost::asio::co_spawn(strand_, std::move(op), [&promise](std::exception_ptr e, T value) {
      if (e)
        promise.set_exception(e);
      else
        promise.set_value(std::move(value));
    });
    std::thread first([this] { io_.run(); });
    std::thread second([this] { io_.run(); });
    first.join();
    second.join();
    io_.restart();
    return done.get();
  }

  boost::asio::io_context& io() { return io_; }
  CancellableStream& stream() { return stream_; }
  boost::beast::flat_buffer& buffer() { return buffer_; }
  core::http::HeadParser& head() { return head_; }

 private:
  boost::asio::io_context io_;
  boost::asio::strand<boost::asio::io_context::executor_type> strand_{io_.get_executor()};
  boost::beast::test::stream server_{io_};
  boost::beast::test::stream peer_{io_};
  CancellableStream stream_{server_};
  boost::beast::flat_buffer buffer_;
  core::http::HeadParser head_;
  std::string body_;
  std::size_t read_with_head_ = 0;
};

// "POST <target> HTTP/1.1" with Host, the given header lines (each ending in CRLF) and
// a Content-Length for `body`.
std::string head_text(std::string_view method, std::string_view target, std::string_view headers,
                      std::size_t body_length);

// The response body parsed, or null for an empty body.
nlohmann::json body_json(const std::string& body);

}  // namespace zembrot::test_support

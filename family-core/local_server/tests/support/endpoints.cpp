/*
 * Builds what an endpoint needs to run in-process. EndpointHost turns actions and resources into a
 * registry, joins it with the handler, store and audit into the shared state, and makes clients
 * from that state. RequestFixture plays the connection, writing a head on one end of a stream pair
 * and parsing it on the other. Setup failures in EndpointHost throw, so a test doesn't go on with
 * a half-built host.
 */
#include "support/endpoints.h"

#include <boost/asio/write.hpp>
#include <boost/beast/http/read.hpp>
#include <stdexcept>

#include "ffi/adaptors.h"
#include "server/config.h"

namespace zembrot::test_support {

namespace asio = boost::asio;
namespace ffi = zembrot::ffi::local_server;

EndpointHost::EndpointHost(LocalServerConfig config, std::vector<LocalAction> actions,
                           std::vector<LocalResource> resources) {
  auto registry = ffi::build_registry(std::move(actions), std::move(resources));
  if (!registry) throw std::runtime_error("registry: " + registry.error().message);
  auto made = core::make_shared_state(core::server_config(config), std::move(*registry),
                                      std::make_shared<ffi::ForeignHandler>(handler),
                                      std::make_shared<ffi::ForeignStore>(store),
                                      std::make_shared<ffi::ForeignAudit>(audit));
  if (!made) throw std::runtime_error("shared state: " + made.error().message);
  shared = std::move(*made);
}

std::shared_ptr<core::Client> EndpointHost::client(std::vector<std::string> scopes, std::string name) {
  auto made = shared->clients->create(name, std::move(scopes), shared->known_scopes);
  if (!made) throw std::runtime_error("client: " + made.error().message);
  // Goes through authentication instead of returning the created record, so endpoints get the same
  // kind of object a real request would bring.
  auto client = shared->clients->authenticate(made->token, 1);
  if (!client) throw std::runtime_error("the new client's token doesn't authenticate");
  return client;
}

RequestFixture::RequestFixture(std::string head_text, std::string body, bool with_body) : body_(std::move(body)) {
  server_.connect(peer_);
  // With a limit set, Beast refuses a larger Content-Length while still parsing the head, before
  // the endpoint could apply its own.
  head_.body_limit(boost::none);
  asio::write(peer_, asio::buffer(head_text));
  boost::beast::http::read_header(server_, buffer_, head_);
  // Must be taken before the body is written. If the head took 120 bytes and the stream later
  // counts 150, body_bytes_read() gives 30.
  read_with_head_ = server_.nread_bytes();
  if (with_body) send_body();
}

void RequestFixture::send_body() {
  if (!body_.empty()) asio::write(peer_, asio::buffer(body_));
  // Emptied so that a second call sends nothing.
  body_.clear();
}

std::string head_text(std::string_view method, std::string_view target, std::string_view headers,
                      std::size_t body_length) {
  std::string text = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1:4000\r\n";
  text += headers;
  text += "Content-Length: " + std::to_string(body_length) + "\r\n\r\n";
  return text;
}

nlohmann::json body_json(const std::string& body) {
  if (body.empty()) return nullptr;
  return nlohmann::json::parse(body);
}

}  // namespace zembrot::test_support

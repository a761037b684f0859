/*
 * Turns the options into a client's settings, then sends its requests over the shared curl worker.
 * The user agent is checked once, when the client is built, and each request when it is prepared.
 * Both refusals come back as values: a text from build, a PelloError from send.
 */
#include "api/client.h"

#include <boost/asio/use_awaitable.hpp>

#include "api/transfer.h"
#include "zembrot/curl_async.h"

namespace pello::api {

bool is_header_value(std::string_view text) {
  for (char c : text) {
    // Without the cast, a signed char would make the byte 0xC3 read as -61, below 0x20, and UTF-8
    // text would be refused; as 195 it passes.
    auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return false;
  }
  return true;
}

Request with_token(Request request, std::optional<std::string> token) {
  // Without a token the request carries no Authorization header from here, rather than an empty
  // one.
  if (token) request.headers.emplace_back("Authorization", "Bearer " + *token);
  return request;
}

ClientSettings client_settings(std::string_view user_agent, const ClientOptions& options,
                               bool total_timeout) {
  ClientSettings settings{
      .user_agent = std::string(user_agent),
      .connect_timeout = options.connect_timeout,
      .read_timeout = options.read_timeout,
      .total_timeout = std::nullopt,
      .idle_connection_lifetime = options.idle_connection_lifetime,
      .environment = options.environment,
      .test_certificate_authority = options.test_certificate_authority,
  };
  if (total_timeout) settings.total_timeout = options.total_timeout;
  return settings;
}

std::expected<HttpClient, std::string> HttpClient::build(std::shared_ptr<Network> network,
                                                         ClientSettings settings) {
  if (!is_header_value(settings.user_agent))
    return std::unexpected(std::string("the user agent isn't a valid header value: it holds a control character"));
  return HttpClient(std::move(network), std::move(settings));
}

boost::asio::awaitable<Outcome> HttpClient::send(Request request) const {
  auto prepared = curl::prepare(settings_, request);
  // A request that can't be prepared reads as Offline and never reaches the worker.
  if (!prepared) co_return std::unexpected(PelloError(PelloError::Offline{std::move(prepared.error())}));
  // Named rather than built inside the co_await expression: g++ 12 can destroy such
  // temporaries twice.
  std::shared_ptr<zembrot::curl::Delivering<Outcome>> transfer = std::move(*prepared);
  auto waiting = zembrot::curl::async_send<Outcome>(network_, std::move(transfer), boost::asio::use_awaitable);
  Outcome outcome = co_await std::move(waiting);
  co_return outcome;
}

}  // namespace pello::api

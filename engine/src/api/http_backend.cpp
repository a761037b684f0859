/*
 * Turns the catalog and library calls into GET requests and their JSON answers into records. Both
 * calls take the same path: endpoint() places the path on the base address, with_token() adds the
 * authorization, and get_json() sends the request on the API client and parses what comes back.
 * Each request carries its own answer limit, which also supplies the name used in the error when
 * the answer is too large.
 */
#include "api/http_backend.h"

#include "api/library.h"
#include "catalog/enums.h"
#include "catalog/json.h"

namespace pello::api {

// The platform is spelled with the same json_name() that the catalog query sends, so the two
// agree.
std::string user_agent(std::string_view pello_version, Platform platform) {
  return "Zembrot/" + std::string(pello_version) + " (" + std::string(catalog::json_name(platform)) + ")";
}

// The address is parsed and checked before any client is built, and the first failure ends the
// creation. Both clients are built on the one network from the same options, differing only in the
// last settings argument.
std::expected<HttpBackend, PelloError> HttpBackend::create(std::string_view api_url,
                                                           std::string_view user_agent,
                                                           ClientOptions options) {
  auto base_url = Url::parse(api_url);
  if (!base_url) return std::unexpected(PelloError::Config{"API URL: " + base_url.error()});
  if (!is_allowed(*base_url))
    return std::unexpected(PelloError::Config{"the API URL must be https (or http on localhost)"});

  auto network = Network::create(zembrot::curl::Worker::Options{
      .thread_name = "zembrot-pello", .idle_connection_close = options.idle_connection_lifetime});
  if (!network) return std::unexpected(PelloError::Config{network.error()});
  auto api_client = HttpClient::build(*network, client_settings(user_agent, options, true));
  if (!api_client) return std::unexpected(PelloError::Config{api_client.error()});
  auto download_client = HttpClient::build(*network, client_settings(user_agent, options, false));
  if (!download_client) return std::unexpected(PelloError::Config{download_client.error()});
  return HttpBackend(std::move(*base_url), std::move(*api_client), std::move(*download_client));
}

// No slash is added here, so `path` must begin with one. A base path of "/api/" gives
// "/api/v1/pello/library", and a bare "/" shrinks to nothing, which avoids a double slash.
Url HttpBackend::endpoint(std::string_view path) const {
  Url url = base_url_;
  std::string base_path = url.path();
  while (!base_path.empty() && base_path.back() == '/') base_path.pop_back();
  url.set_path(base_path + std::string(path));
  return url;
}

// GCC 12 pairs this coroutine frame's operator delete with the wrong allocation function.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
Answer<catalog::Catalog> HttpBackend::catalog(CatalogQuery query, std::optional<std::string> token) {
  Url url = endpoint("/v1/pello/catalog");
  std::string pairs = "platform=" + form_encode(catalog::json_name(query.platform)) +
                      "&channel=" + form_encode(catalog::json_name(query.channel));
  // The test is for presence, not value: bucket 0 is still sent.
  if (query.bucket) pairs += "&bucket=" + std::to_string(*query.bucket);
  pairs += "&locale=" + form_encode(query.locale);
  std::optional<std::string> existing = url.query();
  // A query already in the API address stays in front: "a=1" becomes "a=1&platform=...". An empty
  // one is replaced, as joining it would leave a leading "&".
  url.set_query(existing && !existing->empty() ? *existing + "&" + pairs : pairs);

  Request request = with_token(Request{.url = url.str(), .headers = {}, .limit = kCatalogAnswer}, std::move(token));
  // Awaited by name: g++ 12 mishandles some temporaries inside a co_await expression.
  auto fetching = get_json<catalog::Catalog>(std::move(request), catalog::read_catalog);
  auto result = co_await std::move(fetching);
  co_return result;
}
#pragma GCC diagnostic pop

Answer<Library> HttpBackend::library(std::string token) {
  Request request = with_token(
      Request{.url = endpoint("/v1/pello/library").str(), .headers = {}, .limit = kLibraryAnswer}, std::move(token));
  auto fetching = get_json<Library>(std::move(request), read_library);
  auto result = co_await std::move(fetching);
  co_return result;
}

}  // namespace pello::api

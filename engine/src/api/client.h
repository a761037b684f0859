#pragma once
// One HTTP client of the backend: fixed settings over the shared curl worker. Copies
// share the worker and its connection pool.

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <memory>
#include <string>

#include "api/http.h"
#include "zembrot/curl_worker.h"

namespace pello::api {

using Network = zembrot::curl::Worker;

class HttpClient {
 public:
  // The error is the client's description of what can't be used (a user agent that
  // isn't a valid header value).
  static std::expected<HttpClient, std::string> build(std::shared_ptr<Network> network,
                                                      ClientSettings settings);

  const ClientSettings& settings() const { return settings_; }
  // The worker its requests run on (streamed downloads are built beside it).
  const std::shared_ptr<Network>& network() const { return network_; }

  // Sends a GET request and reads the whole response; resumes the caller on its own
  // executor. The request is checked before anything is sent. Safe from any thread,
  // with any number of requests in flight.
  boost::asio::awaitable<Outcome> send(Request request) const;

 private:
  HttpClient(std::shared_ptr<Network> network, ClientSettings settings)
      : network_(std::move(network)), settings_(std::move(settings)) {}

  std::shared_ptr<Network> network_;
  ClientSettings settings_;
};

// The settings of a client of the backend: the options' limits, with the total
// time-out only when `total_timeout` is asked for.
ClientSettings client_settings(std::string_view user_agent, const ClientOptions& options,
                               bool total_timeout);

}  // namespace pello::api

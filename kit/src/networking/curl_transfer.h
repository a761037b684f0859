#pragma once
// One request of the kit on its way through the shared curl worker: everything the easy
// handle points to, what has come back so far, and how its end reads as an outcome.

#include <curl/curl.h>

#include <chrono>
#include <expected>
#include <memory>

#include "zembrot/curl_async.h"
#include "zembrot/curl_body.h"
#include "zembrot/kit/http_transport.h"

namespace zembrot::kit::curl {

using Outcome = std::expected<HTTPResult, URLError>;

class Transfer final : public zembrot::curl::Delivering<Outcome> {
 public:
  ~Transfer() override;

  curl_slist* headers = nullptr;
  std::string url;
  std::string method;
  Bytes body;  // curl reads the request body from here
  std::string proxy, noProxy;

  // The idle limit: the worker ends the transfer when no byte has moved for this long.
  std::chrono::steady_clock::duration idleLimit{};
  std::chrono::steady_clock::time_point lastActivity{};
  curl_off_t downloaded = 0, uploaded = 0;

  // What the answer may hold in memory, head and body together; what its heads took so
  // far; whether every piece was kept.
  std::size_t sizeLimit = 0;
  std::size_t headBytes = 0;
  zembrot::curl::Kept kept = zembrot::curl::Kept::whole;

  Bytes received;
  HTTPResponse response;

  zembrot::curl::Clock::time_point deadline() const override { return lastActivity + idleLimit; }
  Outcome result(zembrot::curl::Ending ending) override;
};

// Builds the easy handle for a request; none when the request cannot be sent as it is
// (a header or method that would break the request line or header block).
std::expected<std::shared_ptr<Transfer>, URLError> prepare(const URLRequest& request,
                                                           const CurlTransport::Options& options);

}  // namespace zembrot::kit::curl

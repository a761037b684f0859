#pragma once
// One request on its way through libcurl: the easy handle with everything it points to,
// what has come back so far, and how to hand the outcome to the waiting caller.

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <expected>
#include <memory>

#include "zembrot/kit/http_transport.h"

namespace zembrot::kit::curl {

using Outcome = std::expected<HTTPResult, URLError>;

// Delivers the outcome on the caller's executor. Called once, from the worker thread.
class Completion {
 public:
  virtual ~Completion() = default;
  virtual void complete(Outcome outcome) = 0;
};

struct Transfer {
  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    if (headers) curl_slist_free_all(headers);
  }

  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::string url;
  std::string method;
  Bytes body;  // curl reads the request body from here
  std::string proxy, noProxy;

  // The idle limit: the worker ends the transfer when no byte has moved for this long.
  std::chrono::steady_clock::duration idleLimit{};
  std::chrono::steady_clock::time_point lastActivity{};
  curl_off_t downloaded = 0, uploaded = 0;

  Bytes received;
  HTTPResponse response;

  std::atomic<bool> cancelled{false};
  std::unique_ptr<Completion> completion;
};

// libcurl's one-time global set-up; safe to call from any thread, any number of times.
void initialise();

// Builds the easy handle for a request; none when the request cannot be sent as it is
// (a header or method that would break the request line or header block).
std::expected<std::shared_ptr<Transfer>, URLError> prepare(const URLRequest& request,
                                                           const CurlTransport::Options& options);

// The outcome of a finished transfer.
Outcome outcome(Transfer& transfer, CURLcode code);

}  // namespace zembrot::kit::curl

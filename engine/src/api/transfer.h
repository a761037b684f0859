#pragma once
// One request on its way through libcurl: the easy handle with everything it points
// to, what has come back so far, and whom to tell when it ends.

#include <curl/curl.h>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "api/http.h"

namespace pello::api::curl {

struct Transfer {
  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer();

  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  char error[CURL_ERROR_SIZE] = {};
  std::string body;

  // The read time-out: counted from the moment the request goes out, restarted by
  // every byte of the response.
  std::chrono::steady_clock::duration read_timeout{};
  std::chrono::steady_clock::time_point last_activity{};
  bool request_sent = false;
  bool read_timed_out = false;

  // Called once, on the network thread, when the transfer ends.
  std::function<void(Outcome)> done;
};

// libcurl's one-time global set-up; safe from any thread, any number of times.
void initialise();

// The easy handle for a GET request; the error when it can't be built as asked (a
// header value with a control character, an option curl refuses).
std::expected<std::shared_ptr<Transfer>, std::string> prepare(const ClientSettings& settings,
                                                              const Request& request);

// The outcome of a transfer that curl has finished with `code`.
Outcome outcome(Transfer& transfer, CURLcode code);

}  // namespace pello::api::curl

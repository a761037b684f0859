#pragma once
// One request of the backend on its way through the shared curl worker: the easy
// handle's settings, what has come back so far, and how its end reads as an outcome.

#include <curl/curl.h>

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "api/http.h"
#include "zembrot/curl_async.h"
#include "zembrot/curl_body.h"

namespace pello::api::curl {

// Sets options one after the other and keeps the first failure.
class Options {
 public:
  explicit Options(CURL* easy) : easy_(easy) {}
  template <class V>
  Options& set(CURLoption option, V value) {
    if (code_ == CURLE_OK) code_ = curl_easy_setopt(easy_, option, value);
    return *this;
  }
  CURLcode code() const { return code_; }

 private:
  CURL* easy_;
  CURLcode code_ = CURLE_OK;
};

class Transfer final : public zembrot::curl::Delivering<Outcome> {
 public:
  curl_slist* headers = nullptr;
  char error[CURL_ERROR_SIZE] = {};
  std::string body;
  // What the body may grow to, and whether every piece so far was kept.
  AnswerLimit limit = kAnyAnswer;
  zembrot::curl::Kept kept = zembrot::curl::Kept::whole;

  // The read time-out: counted from the moment the request goes out, restarted by
  // every byte of the response.
  std::chrono::steady_clock::duration read_timeout{};
  std::chrono::steady_clock::time_point last_activity{};
  bool request_sent = false;

  ~Transfer() override;
  zembrot::curl::Clock::time_point deadline() const override;
  Outcome result(zembrot::curl::Ending ending) override;
};

// Sets what every request of the backend shares on `easy` (address, headers, limits,
// TLS, proxy), but no callbacks. `headers` receives the header list and `error` is the
// error buffer: both must outlive the handle's use. The fault is why the request can't
// be built as asked (a header value with a control character, an option curl refuses).
std::optional<std::string> configure(CURL* easy, curl_slist*& headers, char* error,
                                     const ClientSettings& settings, const Request& request);

// The easy handle for a GET request read whole into memory; the error when it can't be built as asked (a
// header value with a control character, an option curl refuses).
std::expected<std::shared_ptr<Transfer>, std::string> prepare(const ClientSettings& settings,
                                                              const Request& request);

// What a transfer that ends with nothing from curl reads as.
inline constexpr const char* kShutDown = "the HTTP client was shut down";

}  // namespace pello::api::curl

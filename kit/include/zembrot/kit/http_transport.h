#pragma once
// The one way the kit talks HTTP: a small transport interface, its libcurl
// implementation, and the request builders the kit shares.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zembrot/kit/url.h"
#include "zembrot/kit/values.h"
#include "zembrot/proxy.h"

namespace zembrot::curl {
class Worker;
}

namespace zembrot::kit {

using Seconds = std::chrono::duration<double>;

// Header fields in order; names compared without regard to case.
using HTTPHeaderFields = std::vector<std::pair<std::string, std::string>>;

struct URLRequest {
  explicit URLRequest(URL url) : url(std::move(url)) {}

  URL url;
  std::string httpMethod = "GET";
  HTTPHeaderFields headerFields;
  Bytes httpBody;
  // How long the request may go without receiving a byte (and how long connecting may
  // take). None leaves it to the transport.
  std::optional<Seconds> timeoutInterval;
  // How many bytes of answer (head and body) may be held in memory; past that the request
  // fails with `dataLengthExceedsMaximum`. None leaves it to the transport.
  std::optional<std::size_t> maximumResponseSize;

  // Sets a header, replacing any field of that name.
  void setValue(std::string value, std::string_view field);
  std::optional<std::string> value(std::string_view field) const;
};

struct HTTPResponse {
  int statusCode = 0;
  HTTPHeaderFields headerFields;  // of the final response, as received

  // The values of every field of that name, joined with ", "; none when there is none.
  std::optional<std::string> value(std::string_view field) const;
};

struct HTTPResult {
  Bytes data;
  HTTPResponse response;
};

// A failure to get an HTTP response.
struct URLError {
  enum class Code {
    unknown,
    cancelled,
    timedOut,
    cannotFindHost,
    cannotConnectToHost,
    networkConnectionLost,
    badServerResponse,
    secureConnectionFailed,
    dataLengthExceedsMaximum,  // the answer outgrew the request's limit
  };
  Code code = Code::unknown;

  friend bool operator==(const URLError&, const URLError&) = default;
};

std::string_view name(URLError::Code code);

class HTTPTransport {
 public:
  virtual ~HTTPTransport() = default;
  // Sends one request and answers the body and the response, whatever its status; only
  // a request that gets no HTTP response fails. Runs on the caller's executor; a
  // cancellation of the awaiting operation stops the request (`cancelled`).
  virtual boost::asio::awaitable<std::expected<HTTPResult, URLError>> send(URLRequest request) = 0;
};

// The transport over libcurl. One connection pool, nothing else kept between requests:
// no cookies, no cache, no credentials from .netrc, redirects answered rather than
// followed. TLS 1.2 or later, checked against the system's certificate authorities.
// Proxies come from the environment (see zembrot/proxy.h).
class CurlTransport final : public HTTPTransport {
 public:
  struct Options {
    // The idle limit of a request that sets no interval of its own.
    Seconds requestTimeout = std::chrono::seconds(30);
    // A request whose bytes come slower than this, on average, for twice its idle limit
    // at a stretch ends (`timedOut`): an answer trickling in just inside the idle limit
    // can't hold a request for ever, while one that keeps a slow line's pace is never
    // cut, however long the answer it may be.
    std::size_t minimumBytesPerSecond = 1024;
    // The answer size of a request that sets no limit of its own: the kit's answers are
    // small records, and a caller expecting more says so.
    std::size_t maximumResponseSize = std::size_t{1} << 20;
    EnvironmentGetter environment = process_environment;
    // Tests only: trust this certificate authority file instead of the system's.
    std::optional<std::filesystem::path> testCertificateAuthority;
    // Pooled connections idle this long are not reused, and are closed once no request
    // has run for this long.
    Seconds idleConnectionLifetime = std::chrono::seconds(90);
  };

  CurlTransport();
  explicit CurlTransport(Options options);
  // Requests still running end as `cancelled`.
  ~CurlTransport() override;

  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  // Destroying the caller's execution context while its requests are in flight is
  // safe: their routines go with the context and their answers find nobody waiting.
  boost::asio::awaitable<std::expected<HTTPResult, URLError>> send(URLRequest request) override;

 private:
  Options options_;
  std::shared_ptr<zembrot::curl::Worker> worker_;  // none when curl can't be set up
};

// A form POST: "Content-Type: application/x-www-form-urlencoded", "Accept:
// application/json", the pairs encoded as a query in the body, a 60-second interval.
URLRequest form(URL target, const QueryItems& items);

}  // namespace zembrot::kit

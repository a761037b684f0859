#include "api/transfer.h"

#include <algorithm>
#include <cstdint>

namespace pello::api::curl {

namespace {

using Clock = std::chrono::steady_clock;

std::size_t on_header(char*, std::size_t size, std::size_t count, void* context) {
  static_cast<Transfer*>(context)->last_activity = Clock::now();
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* context) {
  auto& transfer = *static_cast<Transfer*>(context);
  transfer.kept = zembrot::curl::keep_piece(transfer.body, data, size * count, transfer.limit.bytes);
  if (transfer.kept != zembrot::curl::Kept::whole) return 0;  // curl ends the transfer
  transfer.last_activity = Clock::now();
  return size * count;
}

// Called once the connection (and any proxy tunnel and TLS handshake, which the
// connect time-out covers) is up, just before the request is sent: the read time-out
// starts here.
int on_request(void* context, char*, char*, int, int) {
  auto& transfer = *static_cast<Transfer*>(context);
  transfer.request_sent = true;
  transfer.last_activity = Clock::now();
  return CURL_PREREQFUNC_OK;
}

}  // namespace

Transfer::~Transfer() {
  // The base cleans the handle up after this: it must not point at members gone by then.
  if (easy()) {
    curl_easy_setopt(easy(), CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    curl_easy_setopt(easy(), CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
  }
  if (headers) curl_slist_free_all(headers);
}

// curl has a total time-out but no idle one that counts from the last byte; the worker
// keeps that clock.
zembrot::curl::Clock::time_point Transfer::deadline() const {
  if (!request_sent) return zembrot::curl::Clock::time_point::max();
  return last_activity + read_timeout;
}

std::optional<std::string> configure(CURL* easy, curl_slist*& headers, char* error,
                                     const ClientSettings& settings, const Request& request) {
  for (const auto& [name, value] : request.headers) {
    if (!is_header_value(value))
      return "the request can't be built: the " + name + " header holds a control character";
  }
  if (!easy) return std::string("the request can't be built: out of memory");

  for (const auto& [name, value] : request.headers) {
    std::string line = name + ": " + value;
    curl_slist* grown = curl_slist_append(headers, line.c_str());
    if (!grown) return std::string("the request can't be built: out of memory");
    headers = grown;
  }

  // The proxy variables are read by us: curl on its own ignores "HTTP_PROXY" and would
  // read the rest only when no proxy is set. An empty proxy means a direct connection.
  std::string scheme = request.url.substr(0, request.url.find(':'));
  zembrot::ProxyChoice proxy = zembrot::proxy_from_environment(scheme, settings.environment);
  std::string proxy_text = proxy.proxy.value_or("");
  std::string no_proxy_text = proxy.no_proxy.value_or("");

  auto idle_seconds = std::chrono::ceil<std::chrono::seconds>(settings.idle_connection_lifetime).count();
  long max_age = static_cast<long>(std::max<std::int64_t>(1, idle_seconds));

  Options options(easy);
  options.set(CURLOPT_URL, request.url.c_str())
      .set(CURLOPT_PROTOCOLS_STR, "http,https")
      .set(CURLOPT_NOSIGNAL, 1L)
      .set(CURLOPT_ERRORBUFFER, error)
      // A redirect is an answer like any other; nothing is carried between requests.
      .set(CURLOPT_FOLLOWLOCATION, 0L)
      .set(CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED))
      .set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1))
      .set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()))
      // Not reused once idle this long; the worker closes the pool when nothing runs.
      .set(CURLOPT_MAXAGE_CONN, max_age)
      // TLS 1.2 or newer, peer and host checked against the system's certificate store.
      .set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2))
      .set(CURLOPT_SSL_VERIFYPEER, 1L)
      .set(CURLOPT_SSL_VERIFYHOST, 2L)
      .set(CURLOPT_USERAGENT, settings.user_agent.c_str())
      .set(CURLOPT_PROXY, proxy_text.c_str())
      .set(CURLOPT_NOPROXY, no_proxy_text.c_str())
      .set(CURLOPT_HTTPHEADER, headers);
  if (settings.total_timeout)
    options.set(CURLOPT_TIMEOUT_MS, static_cast<long>(settings.total_timeout->count()));
  // The test authority takes the bundle file's place; the system's certificate folder
  // stays trusted beside it.
  if (settings.test_certificate_authority)
    options.set(CURLOPT_CAINFO, settings.test_certificate_authority->c_str());
  if (options.code() != CURLE_OK)
    return "the request can't be built: " + std::string(curl_easy_strerror(options.code()));
  return std::nullopt;
}

std::expected<std::shared_ptr<Transfer>, std::string> prepare(const ClientSettings& settings,
                                                              const Request& request) {
  auto transfer = std::make_shared<Transfer>();
  transfer->limit = request.limit;
  transfer->read_timeout = settings.read_timeout;
  transfer->last_activity = Clock::now();
  if (auto fault = configure(transfer->easy(), transfer->headers, transfer->error, settings, request))
    return std::unexpected(std::move(*fault));

  Options options(transfer->easy());
  options.set(CURLOPT_HEADERFUNCTION, on_header)
      .set(CURLOPT_HEADERDATA, transfer.get())
      .set(CURLOPT_WRITEFUNCTION, on_body)
      .set(CURLOPT_WRITEDATA, transfer.get())
      .set(CURLOPT_PREREQFUNCTION, on_request)
      .set(CURLOPT_PREREQDATA, transfer.get());
  if (options.code() != CURLE_OK)
    return std::unexpected("the request can't be built: " + std::string(curl_easy_strerror(options.code())));
  return transfer;
}

Outcome Transfer::result(zembrot::curl::Ending ending) {
  using Kind = zembrot::curl::Ending::Kind;
  auto offline = [](std::string message) { return std::unexpected(PelloError(PelloError::Offline{std::move(message)})); };
  switch (ending.kind) {
    case Kind::finished:
      break;
    case Kind::expired: {
      auto waited = std::chrono::duration_cast<Milliseconds>(read_timeout).count();
      return offline("Operation timed out: no data received for " + std::to_string(waited) + " milliseconds");
    }
    case Kind::cancelled:
      return offline("the request was cancelled");
    case Kind::stopped:
      return offline(kShutDown);
    case Kind::refused:
      return offline(std::move(ending.detail));
  }
  long status = 0;
  curl_easy_getinfo(easy(), CURLINFO_RESPONSE_CODE, &status);
  const std::string answer = "the " + std::string(limit.kind) + " answer";
  switch (kept) {
    case zembrot::curl::Kept::whole:
      break;
    case zembrot::curl::Kept::over_limit:
      // An answer too large to use is the server's fault, like any other it can't read.
      return std::unexpected(PelloError(PelloError::Server{
          static_cast<std::uint16_t>(status),
          answer + " is larger than " + std::to_string(limit.bytes >> 20) + " MiB"}));
    case zembrot::curl::Kept::out_of_memory:
      return offline(answer + " couldn't be held in memory");
  }
  if (ending.code != CURLE_OK) {
    // The error buffer says more than the code (which host, which port, how long).
    if (error[0] != '\0') return offline(std::string(error));
    return offline(curl_easy_strerror(ending.code));
  }
  if (status < 100 || status > 999) return offline("the server's answer has no status");
  return Response{static_cast<std::uint16_t>(status), std::move(body)};
}

}  // namespace pello::api::curl

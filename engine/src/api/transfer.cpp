#include "api/transfer.h"

#include <mutex>

namespace pello::api::curl {

namespace {

using Clock = std::chrono::steady_clock;

std::size_t on_header(char*, std::size_t size, std::size_t count, void* context) {
  static_cast<Transfer*>(context)->last_activity = Clock::now();
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* context) {
  auto& transfer = *static_cast<Transfer*>(context);
  transfer.body.append(data, size * count);
  transfer.last_activity = Clock::now();
  return size * count;
}

// Called once the connection (and any proxy tunnel and TLS handshake, which the
// connect time-out covers) is up, just before the request is sent.
int on_request(void* context, char*, char*, int, int) {
  auto& transfer = *static_cast<Transfer*>(context);
  transfer.request_sent = true;
  transfer.last_activity = Clock::now();
  return CURL_PREREQFUNC_OK;
}

// curl has a total time-out but no idle one that counts from the last byte; the
// progress callback runs often enough to be that clock.
int on_progress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(context);
  if (!transfer.request_sent || Clock::now() - transfer.last_activity < transfer.read_timeout) return 0;
  transfer.read_timed_out = true;
  return 1;  // aborts the transfer
}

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

}  // namespace

Transfer::~Transfer() {
  if (easy) curl_easy_cleanup(easy);
  if (headers) curl_slist_free_all(headers);
}

void initialise() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::expected<std::shared_ptr<Transfer>, std::string> prepare(const ClientSettings& settings,
                                                              const Request& request) {
  initialise();
  for (const auto& [name, value] : request.headers) {
    if (!is_header_value(value))
      return std::unexpected("the request can't be built: the " + name +
                             " header holds a control character");
  }

  auto transfer = std::make_shared<Transfer>();
  transfer->easy = curl_easy_init();
  if (!transfer->easy) return std::unexpected(std::string("the request can't be built: out of memory"));
  transfer->read_timeout = settings.read_timeout;
  transfer->last_activity = Clock::now();

  for (const auto& [name, value] : request.headers) {
    std::string line = name + ": " + value;
    curl_slist* grown = curl_slist_append(transfer->headers, line.c_str());
    if (!grown) return std::unexpected(std::string("the request can't be built: out of memory"));
    transfer->headers = grown;
  }

  // The proxy variables are read by us: curl on its own ignores "HTTP_PROXY" and would
  // read the rest only when no proxy is set. An empty proxy means a direct connection.
  std::string scheme = request.url.substr(0, request.url.find(':'));
  zembrot::ProxyChoice proxy = zembrot::proxy_from_environment(scheme, settings.environment);
  std::string proxy_text = proxy.proxy.value_or("");
  std::string no_proxy_text = proxy.no_proxy.value_or("");

  CURL* easy = transfer->easy;
  Options options(easy);
  options.set(CURLOPT_URL, request.url.c_str())
      .set(CURLOPT_PROTOCOLS_STR, "http,https")
      .set(CURLOPT_NOSIGNAL, 1L)
      .set(CURLOPT_ERRORBUFFER, transfer->error)
      // A redirect is an answer like any other; nothing is carried between requests.
      .set(CURLOPT_FOLLOWLOCATION, 0L)
      .set(CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED))
      .set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1))
      .set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()))
      .set(CURLOPT_MAXAGE_CONN, static_cast<long>(settings.idle_connection_lifetime.count()))
      // TLS 1.2 or newer, peer and host checked against the system's certificate store.
      .set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2))
      .set(CURLOPT_SSL_VERIFYPEER, 1L)
      .set(CURLOPT_SSL_VERIFYHOST, 2L)
      .set(CURLOPT_USERAGENT, settings.user_agent.c_str())
      .set(CURLOPT_PROXY, proxy_text.c_str())
      .set(CURLOPT_NOPROXY, no_proxy_text.c_str())
      .set(CURLOPT_HTTPHEADER, transfer->headers)
      .set(CURLOPT_HEADERFUNCTION, on_header)
      .set(CURLOPT_HEADERDATA, transfer.get())
      .set(CURLOPT_WRITEFUNCTION, on_body)
      .set(CURLOPT_WRITEDATA, transfer.get())
      .set(CURLOPT_PREREQFUNCTION, on_request)
      .set(CURLOPT_PREREQDATA, transfer.get())
      .set(CURLOPT_NOPROGRESS, 0L)
      .set(CURLOPT_XFERINFOFUNCTION, on_progress)
      .set(CURLOPT_XFERINFODATA, transfer.get());
  if (settings.total_timeout)
    options.set(CURLOPT_TIMEOUT_MS, static_cast<long>(settings.total_timeout->count()));
  // The test authority takes the bundle file's place; the system's certificate folder
  // stays trusted beside it.
  if (settings.test_certificate_authority)
    options.set(CURLOPT_CAINFO, settings.test_certificate_authority->c_str());
  if (options.code() != CURLE_OK)
    return std::unexpected("the request can't be built: " + std::string(curl_easy_strerror(options.code())));
  return transfer;
}

Outcome outcome(Transfer& transfer, CURLcode code) {
  if (transfer.read_timed_out) {
    auto waited = std::chrono::duration_cast<Milliseconds>(transfer.read_timeout).count();
    return std::unexpected("Operation timed out: no data received for " + std::to_string(waited) +
                           " milliseconds");
  }
  if (code != CURLE_OK) {
    // The error buffer says more than the code (which host, which port, how long).
    if (transfer.error[0] != '\0') return std::unexpected(std::string(transfer.error));
    return std::unexpected(std::string(curl_easy_strerror(code)));
  }
  long status = 0;
  curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
  if (status < 100 || status > 999) return std::unexpected(std::string("the server's answer has no status"));
  return Response{static_cast<std::uint16_t>(status), std::move(transfer.body)};
}

}  // namespace pello::api::curl

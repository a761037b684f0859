#include "networking/curl_transfer.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace zembrot::kit::curl {

namespace {

// A field name or method is an HTTP token; a value holds no line break or NUL. Anything
// else would let a value (a token handed out by a server, say) add headers of its own.
bool isToken(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

bool isFieldValue(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// One line of a response head into the fields kept of it.
void keepHeaderLine(HTTPHeaderFields& fields, std::string_view line) {
  if (line.starts_with("HTTP/")) {
    // A new response head: an interim 1xx answer came before, or this is the first.
    fields.clear();
  } else if (trimmed(line).empty()) {
    // The end of a head.
  } else if ((line.front() == ' ' || line.front() == '\t') && !fields.empty()) {
    auto& value = fields.back().second;
    value += ' ';
    value += trimmed(line);
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    fields.emplace_back(std::string(trimmed(line.substr(0, colon))),
                        std::string(trimmed(line.substr(colon + 1))));
  }
}

size_t onHeader(char* data, size_t size, size_t count, void* context) {
  auto& transfer = *static_cast<Transfer*>(context);
  std::string_view line(data, size * count);
  transfer.lastActivity = std::chrono::steady_clock::now();
  if (line.size() > transfer.sizeLimit - transfer.headBytes) {
    transfer.kept = zembrot::curl::Kept::over_limit;
    return 0;  // curl ends the transfer
  }
  transfer.headBytes += line.size();
  try {
    keepHeaderLine(transfer.response.headerFields, line);
  } catch (const std::bad_alloc&) {
    transfer.kept = zembrot::curl::Kept::out_of_memory;
    return 0;
  }
  return size * count;
}

size_t onBody(char* data, size_t size, size_t count, void* context) {
  auto& transfer = *static_cast<Transfer*>(context);
  transfer.lastActivity = std::chrono::steady_clock::now();
  transfer.kept = zembrot::curl::keep_piece(transfer.received, data, size * count,
                                            transfer.sizeLimit - transfer.headBytes);
  return transfer.kept == zembrot::curl::Kept::whole ? size * count : 0;
}

int onProgress(void* context, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
  auto& transfer = *static_cast<Transfer*>(context);
  if (downloaded != transfer.downloaded || uploaded != transfer.uploaded) {
    transfer.downloaded = downloaded;
    transfer.uploaded = uploaded;
    transfer.lastActivity = std::chrono::steady_clock::now();
  }
  return 0;
}

// At least a millisecond, at most about eleven days; a NaN reads as the least.
long clampedMilliseconds(Seconds duration) {
  double wanted = std::ceil(duration.count() * 1000);
  return wanted >= 1 ? static_cast<long>(std::min(wanted, 1e9)) : 1L;
}

URLError::Code codeFor(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return URLError::Code::timedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return URLError::Code::cannotFindHost;
    case CURLE_COULDNT_CONNECT:
      return URLError::Code::cannotConnectToHost;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return URLError::Code::networkConnectionLost;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
      return URLError::Code::secureConnectionFailed;
    case CURLE_ABORTED_BY_CALLBACK:
      return URLError::Code::cancelled;
    case CURLE_WEIRD_SERVER_REPLY:
      return URLError::Code::badServerResponse;
    default:
      return URLError::Code::unknown;
  }
}

}  // namespace

Transfer::~Transfer() {
  // The base cleans the handle up after this: it must not point at members gone by then.
  if (easy()) curl_easy_setopt(easy(), CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
  if (headers) curl_slist_free_all(headers);
}

std::expected<std::shared_ptr<Transfer>, URLError> prepare(const URLRequest& request,
                                                           const CurlTransport::Options& options) {
  if (!isToken(request.httpMethod)) return std::unexpected(URLError{URLError::Code::unknown});
  for (const auto& [field, value] : request.headerFields) {
    if (!isToken(field) || !isFieldValue(value))
      return std::unexpected(URLError{URLError::Code::unknown});
  }

  auto transfer = std::make_shared<Transfer>();
  if (!transfer->easy()) return std::unexpected(URLError{URLError::Code::unknown});
  CURL* easy = transfer->easy();
  transfer->url = request.url.absoluteString();
  transfer->method = request.httpMethod;
  transfer->body = request.httpBody;

  // The address goes out as written (no dot-segment removal), and only over http(s).
  curl_easy_setopt(easy, CURLOPT_URL, transfer->url.c_str());
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // Nothing carried between requests: no cookie engine (never enabled), no .netrc, and
  // a redirect is an answer for the caller.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));

  curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (options.testCertificateAuthority) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, options.testCertificateAuthority->c_str());
    curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<char*>(nullptr));
  }

  // libcurl would read only the lower-case variables on its own; the choice is ours.
  std::string_view scheme = request.url.scheme().value_or("");
  ProxyChoice proxy = proxy_from_environment(scheme, options.environment);
  transfer->proxy = proxy.proxy.value_or("");
  transfer->noProxy = proxy.no_proxy.value_or("");
  curl_easy_setopt(easy, CURLOPT_PROXY, transfer->proxy.c_str());
  curl_easy_setopt(easy, CURLOPT_NOPROXY, transfer->noProxy.c_str());
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // Not reused once idle this long; the worker closes the pool when nothing runs.
  double idleSeconds = std::ceil(options.idleConnectionLifetime.count());
  curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, idleSeconds >= 1 ? static_cast<long>(std::min(idleSeconds, 1e9)) : 1L);

  // The interval is an idle limit: no byte for that long ends the request (the worker
  // watches it; curl's low-speed check averages over seconds and fires late). Connecting
  // gets the same limit.
  long milliseconds = clampedMilliseconds(request.timeoutInterval.value_or(options.requestTimeout));
  transfer->idleLimit = std::chrono::milliseconds(milliseconds);
  transfer->lastActivity = std::chrono::steady_clock::now();
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, milliseconds);
  // No deadline for the whole request: an answer may be large and the line slow. Bytes
  // that only trickle in end it by their pace instead, judged over twice the idle limit,
  // so a server that thinks up to that limit before it answers is never taken for one.
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT,
                   static_cast<long>(std::min<std::size_t>(options.minimumBytesPerSecond, LONG_MAX)));
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, (2 * milliseconds + 999) / 1000);
  transfer->sizeLimit = request.maximumResponseSize.value_or(options.maximumResponseSize);

  for (const auto& [field, value] : request.headerFields) {
    // "Name;" is how curl is told to send a field with an empty value.
    std::string line = value.empty() ? field + ";" : field + ": " + value;
    transfer->headers = curl_slist_append(transfer->headers, line.c_str());
  }
  // No "Expect: 100-continue" round trip before a body.
  transfer->headers = curl_slist_append(transfer->headers, "Expect:");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);

  const std::string& method = transfer->method;
  if (method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (method == "POST" || !transfer->body.empty()) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(transfer->body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS,
                     transfer->body.empty() ? "" : reinterpret_cast<const char*>(transfer->body.data()));
  }
  if (method != "GET" && method != "POST" && method != "HEAD") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "GET" && !transfer->body.empty()) {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "GET");
  }

  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, transfer.get());
  return transfer;
}

Outcome Transfer::result(zembrot::curl::Ending ending) {
  using Kind = zembrot::curl::Ending::Kind;
  switch (ending.kind) {
    case Kind::finished:
      break;
    case Kind::cancelled:
    case Kind::stopped:
      return std::unexpected(URLError{URLError::Code::cancelled});
    case Kind::expired:
      return std::unexpected(URLError{URLError::Code::timedOut});
    case Kind::refused:
      return std::unexpected(URLError{URLError::Code::unknown});
  }
  switch (kept) {
    case zembrot::curl::Kept::whole:
      break;
    case zembrot::curl::Kept::over_limit:
      return std::unexpected(URLError{URLError::Code::dataLengthExceedsMaximum});
    case zembrot::curl::Kept::out_of_memory:
      return std::unexpected(URLError{URLError::Code::unknown});
  }
  CURLcode code = ending.code;
  if (code == CURLE_UNSUPPORTED_PROTOCOL) {
    // Also what curl says when a server answers with something that is not HTTP; a
    // connection was made then.
    char* address = nullptr;
    curl_easy_getinfo(easy(), CURLINFO_PRIMARY_IP, &address);
    if (address && *address) return std::unexpected(URLError{URLError::Code::badServerResponse});
  }
  if (code != CURLE_OK) return std::unexpected(URLError{codeFor(code)});
  long status = 0;
  curl_easy_getinfo(easy(), CURLINFO_RESPONSE_CODE, &status);
  if (status <= 0) return std::unexpected(URLError{URLError::Code::badServerResponse});
  response.statusCode = static_cast<int>(status);
  return HTTPResult{std::move(received), std::move(response)};
}

}  // namespace zembrot::kit::curl

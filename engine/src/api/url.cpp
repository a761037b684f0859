/*
 * Wraps a curl URL handle as a value that copies and moves. Parsing builds the handle and
 * lower-cases the host; the getters and setters then go through one private pair that turns curl's
 * lack of memory into std::bad_alloc. The address rule and the origin comparison work on the
 * getters' output, so they rely on that normalised host. Form encoding stands apart and touches no
 * handle.
 */
#include "api/url.h"

#include <new>
#include <utility>

#include "zembrot/text.h"

namespace pello::api {

namespace {

bool has_upper_case(std::string_view text) {
  for (char c : text)
    if (c >= 'A' && c <= 'Z') return true;
  return false;
}

}  // namespace

std::expected<Url, std::string> Url::parse(std::string_view text) {
  CURLU* handle = curl_url();
  if (!handle) throw std::bad_alloc();
  // Owns the handle from here on, so the error return and an exception below both free it.
  Url url(handle);
  // Any scheme parses, so that "ftp://…" is refused by the address rule, not as a
  // parse fault.
  std::string owned(text);
  if (CURLUcode code = curl_url_set(handle, CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME);
      code != CURLUE_OK)
    return std::unexpected(std::string(curl_url_strerror(code)));
  // curl normalises IP addresses but keeps a name's case ("LOCALHOST").
  if (auto host = url.host(); host && has_upper_case(*host))
    url.set(CURLUPART_HOST, zembrot::ascii_lower(*host));
  return url;
}

// A moved-from source has no handle and copies as such; a null duplicate of a real handle means
// memory ran out.
Url::Url(const Url& other) : handle_(other.handle_ ? curl_url_dup(other.handle_) : nullptr) {
  if (other.handle_ && !handle_) throw std::bad_alloc();
}

Url& Url::operator=(const Url& other) {
  // The copy is complete before the swap, so a failed one leaves this address as it was.
  if (this != &other) *this = Url(other);
  return *this;
}

Url::Url(Url&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Url& Url::operator=(Url&& other) noexcept {
  // The old handle passes to the other object, whose destructor frees it.
  std::swap(handle_, other.handle_);
  return *this;
}

Url::~Url() {
  if (handle_) curl_url_cleanup(handle_);
}

std::optional<std::string> Url::part(CURLUPart which, unsigned int flags) const {
  char* value = nullptr;
  CURLUcode code = curl_url_get(handle_, which, &value, flags);
  // Checked first, or a lack of memory would read as an absent part.
  if (code == CURLUE_OUT_OF_MEMORY) throw std::bad_alloc();
  if (code != CURLUE_OK || !value) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

void Url::set(CURLUPart which, std::string_view value) {
  std::string owned(value);
  // The parts we set come from a parsed address or are encoded by us; only memory can
  // run out here.
  if (curl_url_set(handle_, which, owned.c_str(), 0) == CURLUE_OUT_OF_MEMORY) throw std::bad_alloc();
}

std::string Url::scheme() const { return part(CURLUPART_SCHEME).value_or(""); }
std::optional<std::string> Url::host() const { return part(CURLUPART_HOST); }
std::optional<std::uint16_t> Url::port() const {
  std::optional<std::string> text = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  // Five digits keep the sum at 99999 or less, so it can't overflow; "70000" gets through here and
  // is refused by the range check.
  if (!text || text->empty() || text->size() > 5) return std::nullopt;
  unsigned long value = 0;
  for (char c : *text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  if (value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}
std::string Url::path() const { return part(CURLUPART_PATH).value_or("/"); }
std::optional<std::string> Url::query() const { return part(CURLUPART_QUERY); }
void Url::set_path(std::string_view path) { set(CURLUPART_PATH, path); }
void Url::set_query(std::string_view query) { set(CURLUPART_QUERY, query); }
std::string Url::str() const { return part(CURLUPART_URL).value_or(""); }

bool is_allowed(const Url& url) {
  std::optional<std::string> host = url.host();
  if (!host || host->empty()) return false;
  std::string scheme = url.scheme();
  if (scheme == "https") return true;
  // Only the exact loopback names: 127.0.0.2 or "localhost." could be answered by
  // something other than this machine's own server.
  return scheme == "http" && (*host == "localhost" || *host == "127.0.0.1" || *host == "[::1]");
}

bool same_origin(const Url& a, const Url& b) {
  std::optional<std::string> host = a.host();
  std::optional<std::uint16_t> port = a.port();
  // Two missing ports would compare equal as empty optionals, so the first address must have both;
  // one missing only in the second fails the comparison.
  if (!host || host->empty() || !port) return false;
  return a.scheme() == b.scheme() && host == b.host() && port == b.port();
}

std::string form_encode(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Unsigned, so that the shift below gives an index from 0 to 15: byte 0xC3 becomes "%C3".
    auto byte = static_cast<unsigned char>(c);
    bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                 (byte >= '0' && byte <= '9') || byte == '*' || byte == '-' || byte == '.' ||
                 byte == '_';
    if (plain) {
      out += c;
    } else if (byte == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[byte >> 4];
      out += hex[byte & 0x0F];
    }
  }
  return out;
}

}  // namespace pello::api

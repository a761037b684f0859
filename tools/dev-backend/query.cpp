/*
 * Turns untrusted text into checked values: the catalog's query, an artifact's file name, and the
 * address to listen on. Percent-decoding and number parsing are shared helpers that answer with
 * none on malformed input, which the public functions turn into a reason or pass on. Nothing here
 * touches files or sockets, and no state is kept between calls.
 */
#include "query.h"

#include <charconv>
#include <map>

namespace pello::dev_backend {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes in a single pass, so "%252F" becomes "%2F" and not "/". A "%" without two hex digits
// after it fails the whole text.
std::optional<std::string> percent_decode(std::string_view text, bool plus_is_space) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Both digits must lie inside the text: in "a%2F" the "%" is at 1 and 1 + 2 is below 4,
      // while "a%2" fails.
      if (i + 2 >= text.size()) return std::nullopt;
      int high = hex_value(text[i + 1]);
      int low = hex_value(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
  unsigned value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so the end must be checked too, or
  // "80x" would pass as 80. Signs and spaces are refused, and overflow comes back as an error.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value > 65535)
    return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::expected<CatalogQuery, std::string> parse_catalog_query(std::string_view query) {
  std::map<std::string, std::string> values;
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    // Skips the gap in "a=1&&b=2" and a trailing "&".
    if (pair.empty()) continue;
    std::size_t eq = pair.find('=');
    auto key = percent_decode(pair.substr(0, eq), true);
    // Splits at the first "=" only, so a value may hold more of them. A key without "=" gets an
    // empty value.
    auto value = percent_decode(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1), true);
    if (!key || !value) return std::unexpected(std::string("a query value is not form-urlencoded"));
    // Keys are compared after decoding, so an encoded spelling of the same key counts as a repeat.
    // Unknown keys are kept but not looked at.
    if (!values.emplace(*key, *value).second) return std::unexpected("\"" + *key + "\" is given twice");
  }
  auto take = [&](const char* key) -> std::optional<std::string> {
    auto found = values.find(key);
    if (found == values.end()) return std::nullopt;
    return found->second;
  };

  CatalogQuery out;
  auto platform = take("platform");
  if (!platform) return std::unexpected(std::string("platform is missing"));
  if (*platform == "macos") out.platform = Platform::macos;
  else if (*platform == "windows") out.platform = Platform::windows;
  else if (*platform == "linux") out.platform = Platform::linux;
  else return std::unexpected(std::string("platform is not macos, windows or linux"));

  auto channel = take("channel");
  if (!channel) return std::unexpected(std::string("channel is missing"));
  if (*channel == "stable") out.channel = Channel::stable;
  else if (*channel == "beta") out.channel = Channel::beta;
  else if (*channel == "alpha") out.channel = Channel::alpha;
  else return std::unexpected(std::string("channel is not stable, beta or alpha"));

  if (auto bucket = take("bucket")) {
    // parse_port does for any number up to 65535; the tighter limit is applied here, before the
    // value is narrowed to 8 bits.
    auto number = parse_port(*bucket);
    if (!number || *number > 99) return std::unexpected(std::string("bucket is not a number from 0 to 99"));
    out.bucket = static_cast<std::uint8_t>(*number);
  }

  auto locale = take("locale");
  if (!locale) return std::unexpected(std::string("locale is missing"));
  out.locale = std::move(*locale);
  return out;
}

std::optional<std::string> artifact_name(std::string_view encoded) {
  // Decoding comes before the checks, so "%2e%2e" and "%2F" are refused like their plain forms. A
  // "+" stays a "+", since this is a path and not a form.
  auto name = percent_decode(encoded, false);
  // The length 3 is given because the set includes a NUL, where a plain C string would end. Any
  // ".." is refused, even inside a name such as "a..b".
  if (!name || name->empty() || *name == "." || name->find("..") != std::string::npos ||
      name->find_first_of(std::string_view("/\\\0", 3)) != std::string::npos)
    return std::nullopt;
  return name;
}

std::expected<ListenAddress, std::string> parse_listen(std::string_view text) {
  // The last colon separates the port, since an IPv6 host has colons of its own: "[::1]:8080"
  // gives "[::1]" and "8080".
  std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::unexpected("--listen wants HOST:PORT, not \"" + std::string(text) + "\"");
  std::string_view host = text.substr(0, colon);
  auto port = parse_port(text.substr(colon + 1));
  if (!port) return std::unexpected("--listen: \"" + std::string(text.substr(colon + 1)) + "\" is no port");
  // "localhost" is mapped here instead of being looked up, so no resolver decides where the server
  // listens. Port 0 is accepted and lets the system choose.
  if (host == "127.0.0.1" || host == "localhost") return ListenAddress{"127.0.0.1", *port};
  if (host == "[::1]") return ListenAddress{"::1", *port};
  return std::unexpected("refusing to listen on " + std::string(host) +
                         ": the development backend listens on loopback only (127.0.0.1, [::1] or localhost)");
}

}  // namespace pello::dev_backend

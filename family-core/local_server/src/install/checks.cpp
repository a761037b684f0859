/*
 * Tests the three values that go into a client application's configuration and encodes text for a
 * shell command line or a URI. `check` tries the name, then the URL, then the token, and stops at
 * the first that fails. The encoders don't rely on those tests: they look at one byte at a time
 * and quote or escape what isn't plain. Nothing here keeps state between calls.
 */
#include <algorithm>
#include <array>

#include "install/install.h"
#include "zembrot/text.h"

namespace zembrot::local_server::install {

namespace {

constexpr std::size_t kMaxNameBytes = 64;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// "http://" and the host, exactly as written here, then ":port/path".
bool is_local_url(std::string_view url) {
  // Each prefix ends with the colon, so a URL without a port matches none, nor does a longer host
  // that only begins with "localhost".
  constexpr std::array<std::string_view, 3> prefixes = {"http://127.0.0.1:", "http://localhost:", "http://[::1]:"};
  auto prefix = std::find_if(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return url.starts_with(p); });
  if (prefix == prefixes.end()) return false;
  std::string_view rest = url.substr(prefix->size());
  std::size_t slash = rest.find('/');
  std::string_view port = rest.substr(0, slash);
  // Five digits at most keep the sum below within 99999, so it can't overflow. Leading zeros pass:
  // "00080" counts as 80.
  if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), is_ascii_digit)) return false;
  unsigned value = 0;
  for (char c : port) value = value * 10 + static_cast<unsigned>(c - '0');
  if (value < 1 || value > 65535) return false;
  if (slash == std::string_view::npos) return false;  // a path must follow the port
  for (char c : rest.substr(slash)) {
    // Compared as unsigned, so bytes from 0x80 up are refused as too large rather than turning
    // negative.
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x21 || byte > 0x7e) return false;
    if (c == '"' || c == '\'' || c == '@' || c == '\\' || c == '`') return false;
  }
  return true;
}

bool is_token_text(std::string_view token) {
  return !token.empty() && std::all_of(token.begin(), token.end(), [](char c) {
    return is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || c == '-';
  });
}

bool is_shell_safe(char c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || c == '-' || c == '.' || c == '/' || c == ':' || c == '=' ||
         c == '_' || c == '@';
}

}  // namespace

bool is_valid_server_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameBytes || name.front() == '-') return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || is_ascii_digit(c) || c == '-'; });
}

std::optional<std::string> check(std::string_view name, std::string_view url, std::string_view token) {
  // A refused name can hold any bytes, hence the lossy conversion.
  if (!is_valid_server_name(name)) return "`" + lossy_utf8(name) + "` isn't a valid server name";
  if (!is_local_url(url)) return std::string("the URL must be the local server's http://127.0.0.1 address");
  if (!is_token_text(token)) return std::string("the token isn't a local API token");
  return std::nullopt;
}

std::string shell_quote(std::string_view text) {
  // Empty text must be quoted, or the word would vanish from the command line.
  if (!text.empty() && std::all_of(text.begin(), text.end(), is_shell_safe)) return std::string(text);
  std::string quoted = "'";
  for (char c : text) {
    // Nothing can be escaped between apostrophes, so the quoting is closed, an escaped apostrophe
    // added and the quoting reopened: it's becomes 'it'\''s'.
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  quoted += '\'';
  return quoted;
}

std::string encode_uri_component(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (char c : text) {
    if (is_ascii_letter(c) || is_ascii_digit(c) || std::string_view("-_.!~*'()").find(c) != std::string_view::npos) {
      out += c;
    } else {
      // The shift needs the unsigned value to index 0 to 15: 0xC3 gives "%C3".
      auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0f];
    }
  }
  return out;
}

}  // namespace zembrot::local_server::install

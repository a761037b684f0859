/*
 * Splits a URI reference into its parts, refusing text with characters a part may not hold, and
 * builds changed URLs from existing ones. A URL keeps one string plus offset ranges into it, which
 * parse fills from the outside in: scheme, fragment, query, authority, then whatever remains as
 * the path. The accessors return views into that string, still percent-encoded, so a view must not
 * outlive its URL. withQuery and appendingPath edit the text and send it through parse again, so
 * the ranges are never adjusted by hand.
 */
#include "zembrot/kit/url.h"

#include <arpa/inet.h>

namespace zembrot::kit {

namespace {

// Plain ASCII ranges, so the locale has no say and the bytes of a non-ASCII character match
// nothing.
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char c) {
  return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(char c) {
  switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=':
      return true;
    default:
      return false;
  }
}

// Whether every character of `text` is unreserved, a sub-delimiter, one of `extra`, or
// part of a well-formed "%" escape.
bool allowed(std::string_view text, std::string_view extra) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Both digits must lie inside the text: "%4" fails here because i + 2 equals the size, while
      // "%41" passes.
      if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
      i += 2;
      continue;
    }
    if (isUnreserved(c) || isSubDelim(c) || extra.find(c) != std::string_view::npos) continue;
    return false;
  }
  return true;
}

bool isScheme(std::string_view text) {
  if (text.empty() || !isAlpha(text[0])) return false;
  for (char c : text) {
    if (!(isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.')) return false;
  }
  return true;
}

// "[" IPv6address "]" or "[" IPvFuture "]".
bool isIPLiteral(std::string_view text) {
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return false;
  std::string_view inner = text.substr(1, text.size() - 2);
  if (!inner.empty() && (inner[0] == 'v' || inner[0] == 'V')) {
    std::size_t dot = inner.find('.');
    // The version needs at least one hex digit and the address at least one character: "v1.a" has
    // its dot at 2 and passes, "v.a" and "v1." don't.
    if (dot == std::string_view::npos || dot < 2 || dot + 1 == inner.size()) return false;
    for (char c : inner.substr(1, dot - 1))
      if (!isHex(c)) return false;
    for (char c : inner.substr(dot + 1))
      if (!(isUnreserved(c) || isSubDelim(c) || c == ':')) return false;
    return true;
  }
  std::string address(inner);
  unsigned char buffer[16];
  return inet_pton(AF_INET6, address.c_str(), buffer) == 1;
}

// Expects a character that isHex has accepted; anything else gives a meaningless number.
int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

}  // namespace

// Decodes in a single pass, so "%2541" becomes "%41" and not "A". A malformed escape is copied as
// it stands, and "+" stays a plus sign.
std::string percentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() &&
        isHex(text[i + 1]) && isHex(text[i + 2])) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::optional<URL> URL::parse(std::string_view text) {
  // Checked over the whole text first: some parts are handed to C functions, which would
  // stop at a NUL and judge only what comes before it.
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
  URL url;
  url.text_ = std::string(text);
  const std::size_t n = text.size();

  // Scheme: letters up to the first ":" that comes before any "/", "?" or "#".
  std::size_t pos = 0;
  // In "a/b:c" the slash comes first, so there is no scheme and the colon belongs to the path.
  std::size_t colon = text.find_first_of(":/?#");
  if (colon != std::string_view::npos && text[colon] == ':' && isScheme(text.substr(0, colon))) {
    url.scheme_ = Span{0, colon};
    pos = colon + 1;
  }

  // Fragment and query split off the end first; neither may hold a "#".
  std::size_t hash = text.find('#', pos);
  // Cutting at the "#" before looking for "?" leaves a question mark inside the fragment alone.
  std::size_t hierEnd = hash == std::string_view::npos ? n : hash;
  if (hash != std::string_view::npos) {
    url.fragment_ = Span{hash + 1, n};
    if (!allowed(text.substr(hash + 1), ":@/?")) return std::nullopt;
  }
  std::size_t question = text.substr(0, hierEnd).find('?', pos);
  if (question != std::string_view::npos) {
    url.query_ = Span{question + 1, hierEnd};
    if (!allowed(text.substr(question + 1, hierEnd - question - 1), ":@/?")) return std::nullopt;
    hierEnd = question;
  }

  // Authority.
  if (text.substr(pos, hierEnd - pos).starts_with("//")) {
    std::size_t begin = pos + 2;
    std::size_t end = text.substr(0, hierEnd).find('/', begin);
    if (end == std::string_view::npos) end = hierEnd;
    std::string_view authority = text.substr(begin, end - begin);
    std::size_t hostBegin = begin;
    if (std::size_t at = authority.find('@'); at != std::string_view::npos) {
      if (!allowed(authority.substr(0, at), ":")) return std::nullopt;
      // The user information is checked but gets no range of its own. A second "@" would land in
      // the host or port, where the checks below refuse it.
      hostBegin = begin + at + 1;
    }
    std::string_view hostAndPort = text.substr(hostBegin, end - hostBegin);
    std::size_t hostEnd;
    if (hostAndPort.starts_with("[")) {
      // The closing bracket is found before any port colon, since an IPv6 address has colons of
      // its own.
      std::size_t close = hostAndPort.find(']');
      if (close == std::string_view::npos || !isIPLiteral(hostAndPort.substr(0, close + 1)))
        return std::nullopt;
      hostEnd = hostBegin + close + 1;
    } else {
      std::size_t portColon = hostAndPort.find(':');
      hostEnd = portColon == std::string_view::npos ? end : hostBegin + portColon;
      if (!allowed(text.substr(hostBegin, hostEnd - hostBegin), "")) return std::nullopt;
    }
    url.host_ = Span{hostBegin, hostEnd};
    if (hostEnd < end) {
      if (text[hostEnd] != ':') return std::nullopt;
      for (char c : text.substr(hostEnd + 1, end - hostEnd - 1))
        if (!isDigit(c)) return std::nullopt;
      // Only digits are checked, so the port can be empty, as in "h:" after "//", or too large for
      // a port number.
      url.port_ = Span{hostEnd + 1, end};
    }
    pos = end;
  }

  // Path.
  url.path_ = Span{pos, hierEnd};
  std::string_view path = text.substr(pos, hierEnd - pos);
  if (!allowed(path, ":@/")) return std::nullopt;
  if (!url.scheme_ && !url.host_) {
    // A relative path's first segment cannot hold a ":" (it would read as a scheme).
    std::string_view first = path.substr(0, path.find('/'));
    // "1a:b" ends here, because "1a" is no scheme; "./a:b" passes, as its first segment is ".".
    if (first.find(':') != std::string_view::npos) return std::nullopt;
  }
  return url;
}

// Keeps an absent part apart from an empty one: "/a" has no query, "/a?" has an empty one.
std::optional<std::string_view> URL::part(const std::optional<Span>& span) const {
  if (!span) return std::nullopt;
  return std::string_view(text_).substr(span->begin, span->end - span->begin);
}

std::optional<std::string_view> URL::scheme() const { return part(scheme_); }
std::optional<std::string_view> URL::host() const { return part(host_); }
std::optional<std::string_view> URL::port() const { return part(port_); }
std::string_view URL::path() const { return *part(path_); }
std::optional<std::string_view> URL::query() const { return part(query_); }
std::optional<std::string_view> URL::fragment() const { return part(fragment_); }

std::string URL::encodeQuery(const QueryItems& items) {
  static constexpr char hex[] = "0123456789ABCDEF";
  auto encode = [](std::string& out, std::string_view text) {
    for (char c : text) {
      if (isUnreserved(c)) {
        out += c;
      } else {
        // Made unsigned first, since a negative char would index outside the hex table; byte 0xC3
        // becomes "%C3".
        auto byte = static_cast<unsigned char>(c);
        out += '%';
        out += hex[byte >> 4];
        out += hex[byte & 0x0F];
      }
    }
  };
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += '&';
    encode(out, items[i].first);
    out += '=';
    encode(out, items[i].second);
  }
  return out;
}

// Replaces the whole query and keeps the fragment, which is already encoded and so copied
// unchanged. An empty list still leaves a "?" behind.
URL URL::withQuery(const QueryItems& items) const {
  std::string text = text_.substr(0, path_.end);
  text += '?';
  text += encodeQuery(items);
  if (fragment_) {
    text += '#';
    text += *fragment();
  }
  // The new query holds only unreserved characters, "%" escapes, "=" and "&", so the
  // text stays a URI reference.
  if (auto url = parse(text)) return *url;
  return *this;
}

std::optional<URL> URL::appendingPath(std::string_view path) const {
  std::string_view base = std::string_view(text_).substr(0, path_.end);
  std::string_view basePath = this->path();
  while (!basePath.empty() && basePath.back() == '/') {
    basePath.remove_suffix(1);
    base.remove_suffix(1);
  }
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::string text(base);
  text += '/';
  text += path;
  // Puts the old query and fragment back, with their "?" and "#". The added path isn't escaped: a
  // space in it makes parse return nothing.
  text += std::string_view(text_).substr(path_.end);
  return parse(text);
}

// Splits on "&" and the first "=" before decoding, so an escaped "%26" stays inside its value.
// "a=1&b&c=" gives a with "1", b with no value and c with an empty one.
std::vector<QueryItem> URL::queryItems() const {
  std::vector<QueryItem> items;
  auto text = query();
  if (!text || text->empty()) return items;
  std::string_view rest = *text;
  for (;;) {
    std::size_t amp = rest.find('&');
    std::string_view item = rest.substr(0, amp);
    std::size_t equals = item.find('=');
    if (equals == std::string_view::npos) {
      items.push_back({percentDecoded(item), std::nullopt});
    } else {
      items.push_back({percentDecoded(item.substr(0, equals)), percentDecoded(item.substr(equals + 1))});
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return items;
}

}  // namespace zembrot::kit

#pragma once
// Addresses kept exactly as written.
//
// The kit never re-serialises an address through a general URL library: those normalise
// (lower-case the scheme, add or drop slashes, read "zembrot-pello:/oauth/callback" as a
// host), and the redirect address and the resource indicator must reach the account
// service byte for byte as configured. A `URL` is the text plus where its parts lie.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zembrot::kit {

// An ordered list of (name, value) pairs for a query or a form body.
using QueryItems = std::vector<std::pair<std::string, std::string>>;

// One item of a query as read: its name, and its value, none when the item has no "=".
struct QueryItem {
  std::string name;
  std::optional<std::string> value;

  friend bool operator==(const QueryItem&, const QueryItem&) = default;
};

// The bytes `text` stands for, every "%" and two hexadecimal digits turned into its byte;
// anything else, "+" included, stays as it is. A "%" without two digits after it stays too.
std::string percentDecoded(std::string_view text);

class URL {
 public:
  // Splits `text` as an RFC 3986 URI reference (absolute or relative). None when it is no
  // URI reference: a space, a control character or a byte outside ASCII, a "%" not
  // followed by two hexadecimal digits, a character not allowed in its part, a bad port
  // or IP literal, or a relative path whose first segment holds a ":".
  static std::optional<URL> parse(std::string_view text);

  // The text as written.
  const std::string& absoluteString() const { return text_; }

  // Each part exactly as written, without its delimiters; none when the part is absent.
  std::optional<std::string_view> scheme() const;
  std::optional<std::string_view> host() const;  // IP literals keep their brackets
  std::optional<std::string_view> port() const;
  std::string_view path() const;
  std::optional<std::string_view> query() const;
  std::optional<std::string_view> fragment() const;

  // Percent-encodes each name and value (everything but the unreserved characters
  // "A-Za-z0-9-._~", byte by byte of UTF-8, as "%" and two upper-case hexadecimal
  // digits; a space is "%20") and joins them as "name=value" with "&". Empty and
  // repeated pairs stay, in the given order.
  static std::string encodeQuery(const QueryItems& items);

  // This address with its query replaced by encodeQuery(items); an empty list leaves an
  // empty query ("?"). The fragment and every other part stay as written.
  URL withQuery(const QueryItems& items) const;

  // This address with `path` appended to its path: the base path loses its trailing "/"s,
  // `path` its leading ones, and exactly one "/" joins them, so "https://h/base" and
  // "https://h/base/" both give "https://h/base/<path>". The query and the fragment stay.
  // `path` is taken as written (already percent-encoded where it must be); none when the
  // result is no URI reference.
  std::optional<URL> appendingPath(std::string_view path) const;

  // The query's items in order, split at "&" and at the first "=", names and values
  // percent-decoded ("+" stays "+"); no query, or an empty one, gives no items.
  std::vector<QueryItem> queryItems() const;

  friend bool operator==(const URL& a, const URL& b) { return a.text_ == b.text_; }

 private:
  struct Span {
    std::size_t begin = 0, end = 0;
  };
  std::optional<std::string_view> part(const std::optional<Span>& span) const;

  std::string text_;
  std::optional<Span> scheme_, host_, port_, query_, fragment_;
  Span path_;
};

}  // namespace zembrot::kit

template <>
struct std::hash<zembrot::kit::URL> {
  std::size_t operator()(const zembrot::kit::URL& url) const noexcept {
    return std::hash<std::string>()(url.absoluteString());
  }
};

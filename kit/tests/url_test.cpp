/*
 * Pins down how URL splits, checks and rebuilds text, and how query strings are encoded and
 * decoded. The rule running through the cases is that written text is kept: parsing doesn't
 * normalise case, escapes or slashes, and a change to one part leaves the others as they were.
 * Text that doesn't fit the grammar gives an empty result instead of being repaired.
 */
#include <gtest/gtest.h>

#include "zembrot/kit.h"

namespace zembrot::kit {
namespace {

TEST(URL, SplitsAURIReferenceKeepingItsText) {
  // std::nullopt means that a part is absent, an empty text that its delimiter is there with
  // nothing after it: "/a//b/?" has the query "", "/p" without "?" has none. The port stays text,
  // and an IPv6 host keeps its brackets.
  struct Case {
    std::string_view text;
    std::optional<std::string_view> scheme, host, port;
    std::string_view path;
    std::optional<std::string_view> query, fragment;
  } cases[] = {
      {"https://h/p?x=1#frag", "https", "h", std::nullopt, "/p", "x=1", "frag"},
      // A custom scheme with one slash has a path, not a host.
      {"Zembrot-Pello:/oauth/callback", "Zembrot-Pello", std::nullopt, std::nullopt,
       "/oauth/callback", std::nullopt, std::nullopt},
      {"zembrot-pello://oauth/callback", "zembrot-pello", "oauth", std::nullopt, "/callback",
       std::nullopt, std::nullopt},
      {"http://u:p@[::1]:8080/a//b/?", "http", "[::1]", "8080", "/a//b/", "", std::nullopt},
      {"http://127.0.0.1:8080", "http", "127.0.0.1", "8080", "", std::nullopt, std::nullopt},
      {"HTTP://LOCALHOST/", "HTTP", "LOCALHOST", std::nullopt, "/", std::nullopt, std::nullopt},
      {"/oauth/callback", std::nullopt, std::nullopt, std::nullopt, "/oauth/callback",
       std::nullopt, std::nullopt},
      {"urn:a:b?c#d", "urn", std::nullopt, std::nullopt, "a:b", "c", "d"},
      {"https://h/%C3%A9?a=%2F", "https", "h", std::nullopt, "/%C3%A9", "a=%2F", std::nullopt},
      {"x:", "x", std::nullopt, std::nullopt, "", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto url = URL::parse(c.text);
    ASSERT_TRUE(url.has_value()) << c.text;
    EXPECT_EQ(url->absoluteString(), c.text);
    EXPECT_EQ(url->scheme(), c.scheme) << c.text;
    EXPECT_EQ(url->host(), c.host) << c.text;
    EXPECT_EQ(url->port(), c.port) << c.text;
    EXPECT_EQ(url->path(), c.path) << c.text;
    EXPECT_EQ(url->query(), c.query) << c.text;
    EXPECT_EQ(url->fragment(), c.fragment) << c.text;
  }
}

TEST(URL, RefusesTextThatIsNoURIReference) {
  using namespace std::string_view_literals;
  for (std::string_view text : std::initializer_list<std::string_view>{
           "https://h/a b",        // a space
           "https://h/\t",         // a control character
           "https://h/%zz",        // a bad escape
           "https://h/%4",         // a cut-off escape
           "https://h/é",          // outside ASCII
           "https://h/a#b#c",      // a second "#"
           "https://h:80x/",       // a port that is no number
           "https://[::g]/",       // an IP literal that is none
           "https://[::1/",        // an open bracket
           "https://h/<x>",        // not allowed anywhere
           "1abc:x",               // no scheme, and a ":" in the first segment
           "https://a b/",         // a space in the host
           // Control bytes anywhere, also where a C string would end early.
           "https://[::1\0evil]/"sv,
           "https://[::1]\0/"sv,
           "https://[::1\n]/"sv,
           "https://h/\x7F"sv,
           "zembrot-pello:/cb\r\n"sv,
           "\0https://h/"sv,
       }) {
    // PrintToString escapes control bytes, which keeps the failure message readable.
    EXPECT_FALSE(URL::parse(text).has_value()) << ::testing::PrintToString(std::string(text));
  }
}

TEST(URL, EncodeQueryLeavesOnlyUnreservedCharacters) {
  // Traced: the space gives %20, "+" %2B, "&" %26, "=" %3D and "/" %2F, while "~" is unreserved
  // and stays.
  EXPECT_EQ(URL::encodeQuery({{"a b", "c+d&e=f/g~h"}}), "a%20b=c%2Bd%26e%3Df%2Fg~h");
  // Escaping works on bytes: this letter is two bytes in UTF-8, so it gives two escapes, with
  // capital hex digits.
  EXPECT_EQ(URL::encodeQuery({{"e", "é"}}), "e=%C3%A9");
  EXPECT_EQ(URL::encodeQuery({{"k", "-._~AZaz09"}}), "k=-._~AZaz09");
  // Empty and repeated pairs stay, in order.
  EXPECT_EQ(URL::encodeQuery({{"b", "1"}, {"", ""}, {"b", "2"}, {"a", ""}}), "b=1&=&b=2&a=");
  EXPECT_EQ(URL::encodeQuery({}), "");
}

TEST(URL, WithQueryReplacesOnlyTheQuery) {
  struct Case {
    std::string_view base;
    QueryItems items;
    std::string_view expected;
  } cases[] = {
      {"https://h/p?x=1#frag", {{"a", "b"}}, "https://h/p?a=b#frag"},
      {"https://h/p?x=1#frag", {}, "https://h/p?#frag"},
      {"zembrot-pello:/cb", {{"a", "b"}}, "zembrot-pello:/cb?a=b"},
      {"https://h", {{"q", "a b"}}, "https://h?q=a%20b"},
      {"HTTPS://Api.Example.com:8443/v2/authorize", {{"x", "1"}},
       "HTTPS://Api.Example.com:8443/v2/authorize?x=1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(URL::parse(c.base)->withQuery(c.items).absoluteString(), c.expected) << c.base;
  }
}

TEST(URL, AppendingPathPutsExactlyOneSlashBetween) {
  // Slashes at the end of the base and at the start of the path collapse into one: "base//" and
  // "/api/x" give "base/api/x". An escaped slash, as in "v%2F1", is ordinary text and isn't
  // touched.
  struct Case {
    std::string_view base, path, expected;
  } cases[] = {
      {"https://api.example.com/base/", "api/auth/oauth2/token",
       "https://api.example.com/base/api/auth/oauth2/token"},
      {"https://api.example.com/base", "api/auth/oauth2/token",
       "https://api.example.com/base/api/auth/oauth2/token"},
      {"https://api.example.com/base//", "/api/x", "https://api.example.com/base/api/x"},
      {"https://api.example.com", "api/x", "https://api.example.com/api/x"},
      {"https://api.example.com/", "api/x", "https://api.example.com/api/x"},
      // Written parts stay as written: the host's case, escapes, the query and fragment.
      {"HTTPS://Api.Example.com:8443/v%2F1?q=1#f", "api/x",
       "HTTPS://Api.Example.com:8443/v%2F1/api/x?q=1#f"},
  };
  for (const auto& c : cases) {
    auto appended = URL::parse(c.base)->appendingPath(c.path);
    ASSERT_TRUE(appended.has_value()) << c.base;
    EXPECT_EQ(appended->absoluteString(), c.expected) << c.base;
  }
  // The path is taken as already escaped, so a space is refused here, whereas encodeQuery would
  // turn it into %20.
  EXPECT_FALSE(URL::parse("https://h/")->appendingPath("a b").has_value());
}

TEST(URL, QueryItemsAreSplitAndDecodedKeepingPlus) {
  struct Case {
    std::string_view text;
    // "b=" has an empty value and "c" has none; the two must stay distinct. Repeated names are
    // kept in order.
    std::vector<QueryItem> items;
  } cases[] = {
      {"x:/p?a=1&b=&c&a=2",
       {{"a", "1"}, {"b", ""}, {"c", std::nullopt}, {"a", "2"}}},
      {"x:/p?a%3Db=c%3D%26d+e%2B=f", {{"a=b", "c=&d+e+=f"}}},
      {"x:/p?%C3%A9=%e9", {{"\xC3\xA9", "\xE9"}}},
      {"x:/p?", {}},
      {"x:/p", {}},
      {"x:/p?&", {{"", std::nullopt}, {"", std::nullopt}}},
  };
  // Splitting comes before decoding. In "a%3Db=c%3D%26d+e%2B=f" the first plain "=" separates the
  // name "a=b" from the value "c=&d+e+=f"; decoding first would split at the escaped "=" and "&"
  // as well. A "+" stays a plus, not a space, and %e9 gives that single byte even though it isn't
  // valid UTF-8 by itself.
  for (const auto& c : cases) EXPECT_EQ(URL::parse(c.text)->queryItems(), c.items) << c.text;
}

TEST(URL, PercentDecodingTurnsOnlyWholeEscapesIntoBytes) {
  EXPECT_EQ(percentDecoded("/a%2Fb%2fc+d%20"), "/a/b/c+d ");
  // A "%" without two hex digits after it stays as it is, and decoding goes on behind it.
  EXPECT_EQ(percentDecoded("%zz%4%"), "%zz%4%");
  // A decoded zero byte is part of the result. The length 2 is needed because a std::string built
  // from the bare literal would stop at that byte and be empty.
  EXPECT_EQ(percentDecoded("%00x"), std::string("\0x", 2));
}

}  // namespace
}  // namespace zembrot::kit

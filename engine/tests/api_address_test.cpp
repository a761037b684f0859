// The backend's address rule, user agent, endpoint addresses and query encoding: the
// checks made before anything is sent.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/http_backend.h"
#include "api/url.h"
#include "support/api_backend.h"

namespace pello::api {
namespace {

using testing::no_environment;

// Errors come back as a value, so the tests inspect the result instead of catching. The default
// agent is a valid header value, which leaves the address as the thing that can fail.
std::expected<HttpBackend, PelloError> backend(std::string_view api_url,
                                               std::string_view agent = "Zembrot/1.2.3 (linux)") {
  return HttpBackend::create(api_url, agent, no_environment());
}

TEST(ApiAddress, RefusesAnythingButHttpsAndHttpToTheLoopbackHost) {
  // Each would send the user's token somewhere that may not be this machine's server
  // or over an unprotected line.
  for (const char* url : {"http://example.com", "http://127.0.0.2", "http://localhost.",
                          "ftp://localhost", "foo://localhost/x", "http://[::2]/",
                          "http://127.0.0.1.nip.io/", "file:///etc/passwd"}) {
    auto made = backend(url);
    ASSERT_FALSE(made) << url;
    EXPECT_EQ(made.error(), PelloError(PelloError::Config{"the API URL must be https (or http on localhost)"}))
        << url;
  }
}

// These fail in parsing, before the scheme and host rule can apply, and so carry a different
// message from the test above.
TEST(ApiAddress, TextThatIsNoAbsoluteUrlIsReportedWithTheParsersWords) {
  for (const char* url : {"/just/a/path", "", "https://", "http://a b/"}) {
    auto made = backend(url);
    ASSERT_FALSE(made) << url;
    const auto* config = made.error().as<PelloError::Config>();
    ASSERT_NE(config, nullptr) << url;
    EXPECT_TRUE(config->message.starts_with("API URL: ")) << url << ": " << config->message;
    // Longer than the bare prefix, so the parser's own explanation must follow it.
    EXPECT_GT(config->message.size(), std::string("API URL: ").size()) << url;
  }
}

TEST(ApiAddress, AcceptsHttpsAnywhereAndLoopbackInAnySpellingCurlNormalises) {
  struct Case {
    const char* url;
    const char* host;  // as the backend keeps it
  };
  const Case cases[] = {
      {"https://x", "x"},
      {"https://Example.COM:8443/api/", "example.com"},
      {"http://127.0.0.1:8080", "127.0.0.1"},
      {"http://[::1]/", "[::1]"},
      {"http://LOCALHOST", "localhost"},
      {"http://localhost:1/", "localhost"},
      {"http://127.1", "127.0.0.1"},
      {"http://[0:0:0:0:0:0:0:1]", "[::1]"},
  };
  for (const auto& c : cases) {
    auto made = backend(c.url);
    ASSERT_TRUE(made) << c.url << ": " << made.error().message();
    EXPECT_EQ(made->base_url().host(), std::optional<std::string>(c.host)) << c.url;
  }
}

// Formatting checks nothing: an empty version simply leaves "Zembrot/ (windows)". Bad bytes are
// refused later, when the backend is created.
TEST(ApiAddress, UserAgentNamesTheVersionAndPlatform) {
  EXPECT_EQ(user_agent("1.2.3", Platform::linux), "Zembrot/1.2.3 (linux)");
  EXPECT_EQ(user_agent("2.0.0-rc.1", Platform::macos), "Zembrot/2.0.0-rc.1 (macos)");
  EXPECT_EQ(user_agent("", Platform::windows), "Zembrot/ (windows)");
}

TEST(ApiAddress, UserAgentWithAControlByteFailsConstruction) {
  // A line break in the version would end the header and start one of its own.
  for (const std::string& version : std::vector<std::string>{"1.0\n", "1.0\r", std::string("1.0\0", 4), "1.0\x7f", "1.0\x1b"}) {
    // The NUL case is built with an explicit length of 4, because a plain literal would end at
    // that byte and test the valid "1.0" instead.
    auto made = backend("https://x", user_agent(version, Platform::linux));
    ASSERT_FALSE(made);
    const auto* config = made.error().as<PelloError::Config>();
    ASSERT_NE(config, nullptr);
    EXPECT_FALSE(config->message.empty());
  }
  // Tab and bytes above 0x7F are allowed in a header value.
  EXPECT_TRUE(backend("https://x", user_agent("1.0\tbeta", Platform::linux)));
  EXPECT_TRUE(backend("https://x", user_agent("1.0 \xc3\xa9", Platform::linux)));
}

// Trailing slashes are dropped from the configured path before the endpoint is added, and the
// query and fragment stay behind the joined path. So "/a/b//" gives "/a/b/v1/pello/catalog", and
// "/p?k=v#top" gives "/p/v1/pello/catalog?k=v#top".
TEST(ApiAddress, EndpointFollowsTheApiPathAndKeepsItsQuery) {
  struct Case {
    const char* api;
    const char* endpoint;
  };
  const Case cases[] = {
      {"https://x", "https://x/v1/pello/catalog"},
      {"https://x/", "https://x/v1/pello/catalog"},
      {"https://x/base/", "https://x/base/v1/pello/catalog"},
      {"https://x/base", "https://x/base/v1/pello/catalog"},
      {"https://x/a/b//", "https://x/a/b/v1/pello/catalog"},
      {"http://127.0.0.1:9/base/?k=v", "http://127.0.0.1:9/base/v1/pello/catalog?k=v"},
      {"https://x/p?k=v#top", "https://x/p/v1/pello/catalog?k=v#top"},
  };
  for (const auto& c : cases) {
    auto made = backend(c.api);
    ASSERT_TRUE(made) << c.api;
    EXPECT_EQ(made->endpoint("/v1/pello/catalog").str(), c.endpoint) << c.api;
  }
}

// A space becomes "+", so a real plus must become "%2B" or the two could not be told apart.
// Encoding works byte by byte with capital hex digits: the two bytes of "é" give "%C3%A9". The
// tilde is escaped too, unlike in ordinary URL encoding, and a NUL byte doesn't end the text.
TEST(ApiAddress, FormEncodingKeepsOnlyTheUnreservedSet) {
  struct Case {
    std::string text;
    std::string encoded;
  };
  const Case cases[] = {
      {"en US", "en+US"},
      {"de-DE_x.y*", "de-DE_x.y*"},
      {"a&b=c+d", "a%26b%3Dc%2Bd"},
      {"~/%?#", "%7E%2F%25%3F%23"},
      {"\xc3\xa9", "%C3%A9"},
      {std::string("\0\n", 2), "%00%0A"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(form_encode(c.text), c.encoded) << c.text;
}

}  // namespace
}  // namespace pello::api

/*
 * Checks which environment variables proxy_from_environment picks for a scheme's proxy and for the
 * bypass list. Most tests pass it a getter over a map, so the machine's own settings can't affect
 * the outcome. The last test covers process_environment, the getter that reads the real
 * environment.
 */
#include "zembrot/proxy.h"

#include <gtest/gtest.h>

#include <map>

namespace zembrot {
namespace {

// The map moves into the returned closure, so the getter owns its variables. Names match exactly,
// which leaves trying both spellings to the code under test; std::less<> lets find take a
// string_view without building a string.
EnvironmentGetter environment(std::map<std::string, std::string, std::less<>> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    // A variable set to an empty string is returned as present, so treating it as unset is up to
    // proxy_from_environment.
    if (auto it = vars.find(name); it != vars.end()) return it->second;
    return std::nullopt;
  };
}

TEST(ProxyFromEnvironment, ChoosesTheVariableOfTheScheme) {
  struct Case {
    const char* what;
    std::string_view scheme;
    std::map<std::string, std::string, std::less<>> vars;
    std::optional<std::string> proxy;
  } cases[] = {
      {"nothing set", "https", {}, std::nullopt},
      // curl ignores this one on its own; we must not.
      {"upper-case HTTP_PROXY", "http", {{"HTTP_PROXY", "http://p:1"}}, "http://p:1"},
      {"lower-case http_proxy", "http", {{"http_proxy", "http://p:2"}}, "http://p:2"},
      {"upper case wins", "http", {{"HTTP_PROXY", "u"}, {"http_proxy", "l"}}, "u"},
      {"https has its own", "https", {{"HTTPS_PROXY", "s"}, {"HTTP_PROXY", "h"}}, "s"},
      {"http does not take the https one", "http", {{"HTTPS_PROXY", "s"}}, std::nullopt},
      {"https does not take the http one", "https", {{"HTTP_PROXY", "h"}}, std::nullopt},
      {"lower-case https_proxy", "https", {{"https_proxy", "s"}}, "s"},
      {"ALL_PROXY when the scheme has none", "https", {{"ALL_PROXY", "a"}}, "a"},
      {"all_proxy in lower case", "http", {{"all_proxy", "a"}}, "a"},
      {"the scheme's own beats ALL_PROXY", "http", {{"ALL_PROXY", "a"}, {"http_proxy", "h"}}, "h"},
      {"an empty value counts as unset", "http", {{"HTTP_PROXY", ""}, {"ALL_PROXY", "a"}}, "a"},
      {"scheme compared without case", "HTTPS", {{"HTTPS_PROXY", "s"}}, "s"},
      {"other schemes only see ALL_PROXY", "ftp", {{"HTTP_PROXY", "h"}, {"ALL_PROXY", "a"}}, "a"},
  };
  for (const auto& c : cases) {
    // Values such as "u" aren't addresses: the chosen text has to come back unchanged, and it
    // shows which variable won.
    EXPECT_EQ(proxy_from_environment(c.scheme, environment(c.vars)).proxy, c.proxy) << c.what;
  }
}

TEST(ProxyFromEnvironment, ReadsTheBypassListInEitherCase) {
  // The list comes back as raw text, with neither the comma nor the star interpreted.
  EXPECT_EQ(proxy_from_environment("http", environment({{"NO_PROXY", "a,b"}})).no_proxy, "a,b");
  EXPECT_EQ(proxy_from_environment("http", environment({{"no_proxy", "*"}})).no_proxy, "*");
  EXPECT_EQ(proxy_from_environment("http", environment({{"NO_PROXY", "u"}, {"no_proxy", "l"}}))
                .no_proxy,
            "u");
  EXPECT_EQ(proxy_from_environment("http", environment({{"NO_PROXY", ""}})).no_proxy,
            std::nullopt);
}

TEST(ProxyFromEnvironment, ProcessEnvironmentReadsGetenv) {
  ::setenv("ZEMBROT_PROXY_TEST_VAR", "x", 1);
  // The variable belongs to the whole process, so it is removed again; the second read also shows
  // that the first value isn't remembered.
  EXPECT_EQ(process_environment("ZEMBROT_PROXY_TEST_VAR"), "x");
  ::unsetenv("ZEMBROT_PROXY_TEST_VAR");
  EXPECT_EQ(process_environment("ZEMBROT_PROXY_TEST_VAR"), std::nullopt);
}

}  // namespace
}  // namespace zembrot

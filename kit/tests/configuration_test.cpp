#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unordered_set>

#include "zembrot/kit.h"

namespace zembrot::kit {
namespace {

namespace fs = std::filesystem;

// A folder of Info.plist files, each written by plistutil from the dictionary's entries.
class InfoPlists : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kit-configuration-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(std::string_view entries) {
    fs::path source = dir_ / ("source" + std::to_string(count_) + ".xml");
    fs::path target = dir_ / ("Info" + std::to_string(count_++) + ".plist");
    std::ofstream(source) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<plist version=\"1.0\"><dict>"
                          << entries << "</dict></plist>\n";
    std::string command = "plistutil -i '" + source.string() + "' -o '" + target.string() +
                          "' -f xml";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return target;
  }

  std::expected<ZembrotConfiguration, ConfigurationError> read(std::string_view entries) {
    return ZembrotConfiguration::fromInfoPlist(write(entries));
  }

  fs::path dir_;
  int count_ = 0;
};

std::string entry(std::string_view key, std::string_view value) {
  return "<key>" + std::string(key) + "</key><string>" + std::string(value) + "</string>";
}

const std::string redirect = entry("ZembrotOAuthRedirectURI", "Zembrot-Pello:/oauth/callback");
const std::string api = entry("ZembrotAPIURL", "https://api.example.com//");
const std::string product = entry("ZembrotProductID", "pello");
const std::string client = entry("ZembrotOAuthClientID", "pello-desktop");
const std::string complete = redirect + api + product + client;

TEST_F(InfoPlists, FailuresNameTheFirstUnusableKeyInReadingOrder) {
  using E = ConfigurationError;
  struct Case {
    const char* what;
    std::string entries;
    ConfigurationError error;
  } cases[] = {
      {"an empty dictionary", "", E::missing("ZembrotOAuthRedirectURI")},
      {"an https redirect", entry("ZembrotOAuthRedirectURI", "HTTPS://x/cb") + api + product + client,
       E::invalid("ZembrotOAuthRedirectURI")},
      {"an http redirect", entry("ZembrotOAuthRedirectURI", "http://localhost/cb") + api + product + client,
       E::invalid("ZembrotOAuthRedirectURI")},
      {"a redirect without a scheme", entry("ZembrotOAuthRedirectURI", "/oauth/callback"),
       E::invalid("ZembrotOAuthRedirectURI")},
      {"a redirect that is no URI", entry("ZembrotOAuthRedirectURI", "zembrot pello:/cb"),
       E::invalid("ZembrotOAuthRedirectURI")},
      {"an empty redirect", entry("ZembrotOAuthRedirectURI", ""), E::invalid("ZembrotOAuthRedirectURI")},
      {"no API and no product", redirect, E::missing("ZembrotAPIURL")},
      {"no product", redirect + api + client, E::missing("ZembrotProductID")},
      {"a product that is a number", redirect + api + client + "<key>ZembrotProductID</key><integer>7</integer>",
       E::invalid("ZembrotProductID")},
      {"an empty product", redirect + api + client + entry("ZembrotProductID", ""),
       E::invalid("ZembrotProductID")},
      {"no client", redirect + api + product, E::missing("ZembrotOAuthClientID")},
      {"a client that is a boolean", redirect + api + product + "<key>ZembrotOAuthClientID</key><true/>",
       E::invalid("ZembrotOAuthClientID")},
      {"an empty access group", complete + entry("ZembrotKeychainAccessGroup", ""),
       E::invalid("ZembrotKeychainAccessGroup")},
      {"plain http to another host", redirect + product + client + entry("ZembrotAPIURL", "http://example.com"),
       E::invalid("ZembrotAPIURL")},
      {"plain http posing as localhost", redirect + product + client +
       entry("ZembrotAPIURL", "http://localhost.example.com/"), E::invalid("ZembrotAPIURL")},
      {"plain http with localhost as user", redirect + product + client +
       entry("ZembrotAPIURL", "http://localhost@example.com/"), E::invalid("ZembrotAPIURL")},
      {"another scheme", redirect + product + client + entry("ZembrotAPIURL", "ftp://x"),
       E::invalid("ZembrotAPIURL")},
      {"an API address without a scheme", redirect + product + client + entry("ZembrotAPIURL", "api.example.com"),
       E::invalid("ZembrotAPIURL")},
      // The API address is read before the product id, even when the product is bad.
      {"bad API before bad product", redirect + entry("ZembrotAPIURL", "ftp://x") + entry("ZembrotProductID", ""),
       E::invalid("ZembrotAPIURL")},
  };
  for (const auto& c : cases) {
    auto result = read(c.entries);
    ASSERT_FALSE(result.has_value()) << c.what;
    EXPECT_EQ(result.error(), c.error) << c.what << ": " << result.error().description();
  }
}

TEST_F(InfoPlists, DescriptionsPointAtTheReadme) {
  EXPECT_EQ(read("").error().description(),
            "Info.plist is missing ZembrotOAuthRedirectURI; see README.md.");
  EXPECT_EQ(read(entry("ZembrotOAuthRedirectURI", "HTTPS://x/cb")).error().description(),
            "Info.plist has an invalid ZembrotOAuthRedirectURI; see README.md.");
}

TEST_F(InfoPlists, AMissingOrUnreadableFileIsAnEmptyDictionary) {
  auto missing = ZembrotConfiguration::fromInfoPlist(dir_ / "nothing-here.plist");
  EXPECT_EQ(missing.error(), ConfigurationError::missing("ZembrotOAuthRedirectURI"));
  std::ofstream(dir_ / "garbage.plist") << "not a plist";
  auto garbage = ZembrotConfiguration::fromInfoPlist(dir_ / "garbage.plist");
  EXPECT_EQ(garbage.error(), ConfigurationError::missing("ZembrotOAuthRedirectURI"));
}

TEST_F(InfoPlists, LocalPlainHTTPAddressesAreAccepted) {
  for (std::string_view address : {"http://127.0.0.1:8080", "http://LOCALHOST/", "http://[::1]/",
                                   "HTTP://localhost:3000/api", "https://x"}) {
    auto result = read(redirect + product + client + entry("ZembrotAPIURL", address));
    ASSERT_TRUE(result.has_value()) << address;
    EXPECT_EQ(result->apiBaseURL.absoluteString(), address);
  }
}

TEST_F(InfoPlists, ACompleteDictionaryGivesTheConfiguration) {
  auto result = read(complete);
  ASSERT_TRUE(result.has_value()) << result.error().description();
  const ZembrotConfiguration& configuration = *result;
  EXPECT_EQ(configuration.callbackScheme(), "Zembrot-Pello");
  EXPECT_EQ(configuration.redirectURI.absoluteString(), "Zembrot-Pello:/oauth/callback");
  EXPECT_EQ(configuration.resource(), "https://api.example.com");
  EXPECT_EQ(configuration.scopes,
            (std::vector<std::string>{"openid", "profile", "email", "offline_access"}));
  EXPECT_EQ(configuration.productID, "pello");
  EXPECT_EQ(configuration.clientID, "pello-desktop");
  EXPECT_EQ(configuration.keychainService, "com.zembrot.kit.pello");
  EXPECT_EQ(configuration.keychainAccessGroup, std::nullopt);
}

TEST_F(InfoPlists, StringsAreTakenAsStoredAndTheGroupWhenGiven) {
  auto result = read(redirect + api + client + entry("ZembrotProductID", "   ") +
                     entry("ZembrotKeychainAccessGroup", "TEAM.group"));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->productID, "   ");
  EXPECT_EQ(result->keychainService, "com.zembrot.kit.   ");
  EXPECT_EQ(result->keychainAccessGroup, "TEAM.group");
}

TEST_F(InfoPlists, ResourceKeepsAPathButNoTrailingSlash) {
  auto result = read(redirect + product + client + entry("ZembrotAPIURL", "https://api.example.com/v2/"));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->resource(), "https://api.example.com/v2");
}

TEST(ZembrotConfiguration, MemberwiseIsUncheckedAndFixesTheDefaultServiceOnce) {
  ZembrotConfiguration configuration(*URL::parse("ftp://anything"), "one", "client",
                                     *URL::parse("https://x/cb"), {"a"});
  EXPECT_EQ(configuration.keychainService, "com.zembrot.kit.one");
  configuration.productID = "two";
  EXPECT_EQ(configuration.keychainService, "com.zembrot.kit.one");

  ZembrotConfiguration custom(*URL::parse("https://x"), "one", "client",
                              *URL::parse("https://x/cb"), {}, "my.service", "group");
  EXPECT_EQ(custom.keychainService, "my.service");
  EXPECT_EQ(custom.keychainAccessGroup, "group");
  ZembrotConfiguration noScheme(*URL::parse("https://x"), "p", "c", *URL::parse("/cb"), {});
  EXPECT_EQ(noScheme.callbackScheme(), std::nullopt);

  ZembrotConfiguration copy = custom;
  EXPECT_EQ(copy, custom);
  EXPECT_EQ(std::hash<ZembrotConfiguration>()(copy), std::hash<ZembrotConfiguration>()(custom));
  copy.scopes.push_back("x");
  EXPECT_NE(copy, custom);
}

TEST(ConfigurationError, HashesByCaseAndKey) {
  using E = ConfigurationError;
  std::unordered_set<E> errors{E::missing("ZembrotAPIURL"), E::missing("ZembrotAPIURL"),
                               E::invalid("ZembrotAPIURL"), E::missing("ZembrotProductID")};
  EXPECT_EQ(errors.size(), 3u);
  EXPECT_TRUE(errors.contains(E::invalid("ZembrotAPIURL")));
  EXPECT_FALSE(errors.contains(E::invalid("ZembrotProductID")));
  EXPECT_EQ(std::hash<E>()(E::missing("k")), std::hash<E>()(E::missing("k")));
}

}  // namespace
}  // namespace zembrot::kit

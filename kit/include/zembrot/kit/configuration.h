#pragma once
// The kit's configuration: where the account service is, which product and OAuth client
// the application is, and where the kit keeps its secrets.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zembrot/kit/property_list.h"
#include "zembrot/kit/url.h"

namespace zembrot::kit {

class ConfigurationError {
 public:
  enum class Kind { missing, invalid };

  static ConfigurationError missing(std::string key) { return {Kind::missing, std::move(key)}; }
  static ConfigurationError invalid(std::string key) { return {Kind::invalid, std::move(key)}; }

  Kind kind() const { return kind_; }
  const std::string& key() const { return key_; }
  std::string description() const;

  friend bool operator==(const ConfigurationError&, const ConfigurationError&) = default;

 private:
  ConfigurationError(Kind kind, std::string key) : kind_(kind), key_(std::move(key)) {}
  Kind kind_;
  std::string key_;
};

struct ZembrotConfiguration {
  // The Info.plist key names.
  struct InfoKey {
    static constexpr std::string_view apiURL = "ZembrotAPIURL";
    static constexpr std::string_view productID = "ZembrotProductID";
    static constexpr std::string_view clientID = "ZembrotOAuthClientID";
    static constexpr std::string_view redirectURI = "ZembrotOAuthRedirectURI";
    static constexpr std::string_view keychainAccessGroup = "ZembrotKeychainAccessGroup";
  };

  static const std::vector<std::string>& defaultScopes();

  URL apiBaseURL;
  std::string productID;
  std::string clientID;
  URL redirectURI;
  std::vector<std::string> scopes;
  std::string keychainService;
  std::optional<std::string> keychainAccessGroup;

  // Member-wise, unchecked. No keychain service gives the default one, "com.zembrot.kit."
  // followed by the product id, fixed here: a later change of productID leaves it.
  ZembrotConfiguration(URL apiBaseURL, std::string productID, std::string clientID,
                       URL redirectURI, std::vector<std::string> scopes,
                       std::optional<std::string> keychainService = std::nullopt,
                       std::optional<std::string> keychainAccessGroup = std::nullopt);

  // Reads the keys in a fixed order (redirect, API address, product, client, access group)
  // and answers the first failure.
  static std::expected<ZembrotConfiguration, ConfigurationError> fromInfoDictionary(
      const PropertyListDictionary& infoDictionary);

  // The application's Info.plist at `path`; a missing file reads as an empty dictionary.
  static std::expected<ZembrotConfiguration, ConfigurationError> fromInfoPlist(
      const std::filesystem::path& path);

  // The redirect address's scheme as written; none when it has none.
  std::optional<std::string> callbackScheme() const;
  // The API address's text without its trailing "/"s: the OAuth resource indicator.
  std::string resource() const;

  friend bool operator==(const ZembrotConfiguration&, const ZembrotConfiguration&) = default;
};

// Bearer and refresh tokens travel to the API address, so it must be https, or plain http
// to this machine only ("localhost", "127.0.0.1", "[::1]"). Whoever puts another address
// in a configuration's apiBaseURL holds it to the same rule.
bool isAcceptableAPIAddress(const URL& url);

// The text of an address without its trailing "/"s; nothing else changes.
std::string origin(const URL& url);

}  // namespace zembrot::kit

// By case and key, as equality compares them.
template <>
struct std::hash<zembrot::kit::ConfigurationError> {
  std::size_t operator()(const zembrot::kit::ConfigurationError& e) const noexcept;
};

template <>
struct std::hash<zembrot::kit::ZembrotConfiguration> {
  std::size_t operator()(const zembrot::kit::ZembrotConfiguration& c) const noexcept;
};

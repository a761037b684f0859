/*
 * Builds the kit's configuration from Info.plist values and refuses it at the first key that is
 * missing or unusable. fromInfoPlist reads the file and passes the dictionary to
 * fromInfoDictionary, which checks each value through stringValue or addressValue before calling
 * the constructor. The constructor itself checks nothing, so a configuration built directly can
 * hold values that the plist route would refuse. Sign-in and token requests later use the callback
 * scheme and resource derived here.
 */
#include "zembrot/kit/configuration.h"

#include <functional>

#include "zembrot/kit/log.h"
#include "zembrot/text.h"

namespace zembrot::kit {

namespace {

using Result = std::expected<std::string, ConfigurationError>;

// A non-empty string, exactly as stored (blanks are not trimmed).
Result stringValue(const PropertyListDictionary& info, std::string_view key) {
  auto it = info.find(key);
  if (it == info.end()) return std::unexpected(ConfigurationError::missing(std::string(key)));
  const std::string* text = it->second.string();
  // A key that is present but holds another type or an empty string is invalid, not missing. A
  // single blank passes.
  if (!text || text->empty())
    return std::unexpected(ConfigurationError::invalid(std::string(key)));
  return *text;
}

// An absolute address: a URI reference that has a scheme.
std::expected<URL, ConfigurationError> addressValue(const PropertyListDictionary& info,
                                                    std::string_view key) {
  auto text = stringValue(info, key);
  if (!text) return std::unexpected(text.error());
  auto url = URL::parse(*text);
  // Text without a scheme can parse as a relative reference, so the scheme is checked too. Callers
  // rely on this when they dereference scheme().
  if (!url || !url->scheme()) return std::unexpected(ConfigurationError::invalid(std::string(key)));
  return *url;
}

}  // namespace

bool isAcceptableAPIAddress(const URL& url) {
  if (!url.scheme()) return false;
  std::string scheme = ascii_lower(*url.scheme());
  if (scheme == "https") return true;
  if (scheme != "http" || !url.host()) return false;
  std::string host = ascii_lower(*url.host());
  return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

std::string ConfigurationError::description() const {
  const char* lead = kind_ == Kind::missing ? "Info.plist is missing " : "Info.plist has an invalid ";
  return lead + key_ + "; see README.md.";
}

const std::vector<std::string>& ZembrotConfiguration::defaultScopes() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const std::vector<std::string> scopes{"openid", "profile", "email", "offline_access"};
  return scopes;
}

ZembrotConfiguration::ZembrotConfiguration(URL apiBaseURL_, std::string productID_,
                                           std::string clientID_, URL redirectURI_,
                                           std::vector<std::string> scopes_,
                                           std::optional<std::string> keychainService_,
                                           std::optional<std::string> keychainAccessGroup_)
    : apiBaseURL(std::move(apiBaseURL_)),
      productID(std::move(productID_)),
      clientID(std::move(clientID_)),
      redirectURI(std::move(redirectURI_)),
      scopes(std::move(scopes_)),
      keychainService(keychainService_ ? std::move(*keychainService_)
                                       : std::string(kitLabel) + "." + productID),
      keychainAccessGroup(std::move(keychainAccessGroup_)) {}

std::expected<ZembrotConfiguration, ConfigurationError> ZembrotConfiguration::fromInfoDictionary(
    const PropertyListDictionary& info) {
  // The order of the checks decides which error is reported: an empty dictionary always names the
  // redirect key.
  auto redirect = addressValue(info, InfoKey::redirectURI);
  if (!redirect) return std::unexpected(redirect.error());
  std::string redirectScheme = ascii_lower(*redirect->scheme());
  // signIn gives this scheme to the authenticator as the callback scheme, so a web scheme is
  // refused whatever its case.
  if (redirectScheme == "http" || redirectScheme == "https")
    return std::unexpected(ConfigurationError::invalid(std::string(InfoKey::redirectURI)));

  auto api = addressValue(info, InfoKey::apiURL);
  if (!api) return std::unexpected(api.error());
  if (!isAcceptableAPIAddress(*api))
    return std::unexpected(ConfigurationError::invalid(std::string(InfoKey::apiURL)));

  auto product = stringValue(info, InfoKey::productID);
  if (!product) return std::unexpected(product.error());
  auto client = stringValue(info, InfoKey::clientID);
  if (!client) return std::unexpected(client.error());

  std::optional<std::string> accessGroup;
  // The group may be left out, but one that is present must be usable: an empty string fails the
  // whole configuration instead of counting as absent.
  if (info.contains(InfoKey::keychainAccessGroup)) {
    auto group = stringValue(info, InfoKey::keychainAccessGroup);
    if (!group) return std::unexpected(group.error());
    accessGroup = std::move(*group);
  }

  return ZembrotConfiguration(std::move(*api), std::move(*product), std::move(*client),
                              std::move(*redirect), defaultScopes(), std::nullopt,
                              std::move(accessGroup));
}

std::expected<ZembrotConfiguration, ConfigurationError> ZembrotConfiguration::fromInfoPlist(
    const std::filesystem::path& path) {
  // A file that can't be read or parsed gives an empty dictionary, so it shows up as a missing
  // redirect key, not as a file error.
  return fromInfoDictionary(readInfoPlist(path));
}

std::optional<std::string> ZembrotConfiguration::callbackScheme() const {
  // Empty only for a redirect address without a scheme, which signIn turns into invalidCallback.
  if (auto scheme = redirectURI.scheme()) return std::string(*scheme);
  return std::nullopt;
}

std::string ZembrotConfiguration::resource() const { return origin(apiBaseURL); }

std::string origin(const URL& url) {
  // Only trailing slashes go, and a path stays: an address ending in "/api//" ends in "/api".
  // Addresses that differ only there thus give the same resource.
  std::string text = url.absoluteString();
  while (text.ends_with('/')) text.pop_back();
  return text;
}

}  // namespace zembrot::kit

std::size_t std::hash<zembrot::kit::ConfigurationError>::operator()(
    const zembrot::kit::ConfigurationError& e) const noexcept {
  std::size_t key = std::hash<std::string>()(e.key());
  // Mixing in the kind lets a missing and an invalid error for the same key hash differently.
  return key ^ (static_cast<std::size_t>(e.kind()) + 0x9e3779b97f4a7c15ULL + (key << 6) + (key >> 2));
}

std::size_t std::hash<zembrot::kit::ZembrotConfiguration>::operator()(
    const zembrot::kit::ZembrotConfiguration& c) const noexcept {
  std::size_t seed = 0;
  // Each step depends on the seed so far, so order counts: swapping productID and clientID
  // normally changes the result. Any field mixed in must also count in equality, or equal
  // configurations could hash apart.
  auto mix = [&seed](std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
  std::hash<std::string> text;
  mix(std::hash<zembrot::kit::URL>()(c.apiBaseURL));
  mix(text(c.productID));
  mix(text(c.clientID));
  mix(std::hash<zembrot::kit::URL>()(c.redirectURI));
  for (const auto& scope : c.scopes) mix(text(scope));
  // The count marks where the list of scopes ends and the next field begins.
  mix(c.scopes.size());
  mix(text(c.keychainService));
  // The added 1 keeps a group whose hash is 0 apart from an absent group.
  mix(c.keychainAccessGroup ? text(*c.keychainAccessGroup) + 1 : 0);
  return seed;
}

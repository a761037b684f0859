/*
 * Works out whether an app updates itself and builds the address it asks for updates. Preferences
 * come from stored flags, each with a fallback key, and ownership comes from the product id and
 * the bundle path; plan joins the two, and a bundle that Zembrot manages gets a plan with its
 * three flags off, whatever the preferences say. feedURL is independent of the plan: it encodes
 * product and platform as path segments and puts the channel, and a rollout bucket when there is a
 * device id, in the query.
 */
#include "zembrot/handshake.h"
#include "zembrot/kit/update_plan.h"
#include "zembrot/rollout.h"

namespace zembrot::kit {

namespace {

// A stored boolean, or a number that is exactly 0 or 1; anything else is nothing.
std::optional<bool> storedFlag(UserDefaults& defaults, std::string_view key) {
  auto value = defaults.object(key);
  if (!value) return std::nullopt;
  if (auto* flag = std::get_if<bool>(&*value)) return *flag;
  if (auto* number = std::get_if<double>(&*value)) {
    if (*number == 0) return false;
    if (*number == 1) return true;
  }
  return std::nullopt;
}

// The first key with a usable flag decides. A value storedFlag can't use, such as the text "yes"
// or the number 2, doesn't end the search: it moves on to fallbackKey, and when both give nothing
// the answer is true.
bool readFlag(UserDefaults& defaults, std::string_view key, std::string_view fallbackKey) {
  if (auto flag = storedFlag(defaults, key)) return *flag;
  if (auto flag = storedFlag(defaults, fallbackKey)) return *flag;
  return true;
}

// One path segment: everything but the unreserved characters percent-encoded, "/" too,
// so that a product id can't add segments of its own.
std::string pathSegment(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that a byte above 0x7F doesn't turn negative and c >> 4 stays within the 16
  // entries of hex. "/" is 0x2F: 2 and 15 give "%2F".
  for (unsigned char c : text) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

UpdatePreferences UpdatePreferences::load(UserDefaults& defaults) {
  UpdatePreferences preferences;
  preferences.checksAutomatically = readFlag(defaults, checksKey, checksFallbackKey);
  preferences.installsAutomatically = readFlag(defaults, installsKey, installsFallbackKey);
  return preferences;
}

// Writes the main keys and leaves the fallback keys alone. load looks at the main keys first, so a
// saved choice hides an older fallback value.
void UpdatePreferences::save(UserDefaults& defaults) const {
  defaults.set(checksAutomatically, checksKey);
  defaults.set(installsAutomatically, installsKey);
}

std::string_view rawValue(UpdateChannel channel) {
  return channel == UpdateChannel::beta ? "beta" : "stable";
}

std::optional<UpdateChannel> updateChannel(std::string_view raw) {
  // Searches through rawValue, so the two directions can't drift apart. The comparison is exact:
  // "Beta" gives nothing.
  for (UpdateChannel channel : allUpdateChannels)
    if (rawValue(channel) == raw) return channel;
  return std::nullopt;
}

UpdateOwnership UpdateFeed::ownership(std::string_view productID,
                                      const std::filesystem::path& bundleURL) {
  UpdateOwner owner = pello_update_owner(productID, bundleURL.string());
  if (owner.kind != UpdateOwner::Kind::pello) return UpdateOwnership::app();
  std::optional<std::filesystem::path> manager;
  if (owner.pelloPath) manager = std::filesystem::path(*owner.pelloPath);
  return UpdateOwnership::zembrot(std::move(manager));
}

UpdaterPlan UpdateFeed::plan(const UpdatePreferences& preferences, const UpdateOwnership& ownership) {
  if (ownership.isManagedByZembrot()) return UpdaterPlan{false, false, false, ownership};
  return UpdaterPlan{
      true,
      preferences.checksAutomatically,
      // Downloading on its own only makes sense when the app also looks on its own.
      preferences.installsAutomatically && preferences.checksAutomatically,
      ownership,
  };
}

URL UpdateFeed::feedURL(const URL& apiBaseURL, std::string_view productID, std::string_view platform,
                        UpdateChannel channel, const std::optional<std::string>& deviceID) {
  QueryItems query = {{"channel", std::string(rawValue(channel))}};
  if (deviceID) query.emplace_back("bucket", std::to_string(rolloutBucket(*deviceID)));
  std::string path = "v1/updates/" + pathSegment(productID) + "/" + pathSegment(platform);
  // When the path can't be appended, the query is put on the base address itself.
  URL address = apiBaseURL.appendingPath(path).value_or(apiBaseURL);
  return address.withQuery(query);
}

int UpdateFeed::rolloutBucket(std::string_view deviceID) { return rollout_bucket(deviceID); }

std::set<std::string> UpdateFeed::allowedChannels(UpdateChannel channel) {
  if (channel == UpdateChannel::beta) return {std::string(rawValue(UpdateChannel::beta))};
  return {};
}

}  // namespace zembrot::kit

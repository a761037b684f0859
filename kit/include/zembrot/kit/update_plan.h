#pragma once
// A family app's own updater: who updates the app (the manager or the app itself), what
// the app's updater should do, where its update feed is, and the app's two update
// preferences in its user defaults.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "zembrot/kit/url.h"

namespace zembrot::kit {

// A user-defaults value as stored: booleans, numbers and texts stay apart, because a
// stored boolean and a stored number are read by different rules.
using DefaultsValue = std::variant<bool, double, std::string>;

// An app's user-defaults domain.
class UserDefaults {
 public:
  virtual ~UserDefaults() = default;
  // The value under `key`; none when absent or of a kind this interface doesn't type.
  virtual std::optional<DefaultsValue> object(std::string_view key) = 0;
  virtual void set(DefaultsValue value, std::string_view key) = 0;
};

class InMemoryUserDefaults final : public UserDefaults {
 public:
  std::optional<DefaultsValue> object(std::string_view key) override;
  void set(DefaultsValue value, std::string_view key) override;

 private:
  std::mutex lock_;
  std::map<std::string, DefaultsValue, std::less<>> values_;
};

// The domain as one JSON object in a file, replaced atomically on every write and read
// anew on every read, so that another process's writes are seen. A missing file is an
// empty domain; a damaged one reads as empty and is replaced by the next write (logged).
// Members of other kinds (lists, objects, null) are kept on writing.
class JSONFileUserDefaults final : public UserDefaults {
 public:
  explicit JSONFileUserDefaults(std::filesystem::path file);

  std::optional<DefaultsValue> object(std::string_view key) override;
  // A failed write is logged; the domain then keeps its previous content.
  void set(DefaultsValue value, std::string_view key) override;

  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
  std::mutex lock_;
};

struct UpdatePreferences {
  static constexpr std::string_view checksKey = "ZembrotUpdatesCheckAutomatically";
  static constexpr std::string_view installsKey = "ZembrotUpdatesInstallAutomatically";
  // Read when the kit's own key holds nothing usable; never written.
  static constexpr std::string_view checksFallbackKey = "SUEnableAutomaticChecks";
  static constexpr std::string_view installsFallbackKey = "SUAutomaticallyUpdate";

  bool checksAutomatically = true;
  bool installsAutomatically = true;

  // Each field: a boolean under its key (a number exactly 0 or 1 counts as one), else
  // under its fallback key by the same rule, else true.
  static UpdatePreferences load(UserDefaults& defaults);
  // Both fields as booleans under the kit's keys.
  void save(UserDefaults& defaults) const;

  friend bool operator==(const UpdatePreferences&, const UpdatePreferences&) = default;
};

struct UpdateOwnership {
  enum class Kind { zembrot, app };
  Kind kind = Kind::app;
  // zembrot: where the manager's own application is, when it said so.
  std::optional<std::filesystem::path> appURL;

  static UpdateOwnership zembrot(std::optional<std::filesystem::path> appURL) {
    return {Kind::zembrot, std::move(appURL)};
  }
  static UpdateOwnership app() { return {Kind::app, std::nullopt}; }

  bool isManagedByZembrot() const { return kind == Kind::zembrot; }
  std::optional<std::filesystem::path> zembrotURL() const {
    return kind == Kind::zembrot ? appURL : std::nullopt;
  }

  friend bool operator==(const UpdateOwnership&, const UpdateOwnership&) = default;
};

struct UpdaterPlan {
  bool runsUpdater = false;
  bool checksAutomatically = false;
  bool downloadsAutomatically = false;
  UpdateOwnership ownership;

  friend bool operator==(const UpdaterPlan&, const UpdaterPlan&) = default;
};

enum class UpdateChannel { stable, beta };

inline constexpr UpdateChannel allUpdateChannels[] = {UpdateChannel::stable, UpdateChannel::beta};

std::string_view rawValue(UpdateChannel channel);
// "stable" or "beta"; anything else ("alpha" too) is none.
std::optional<UpdateChannel> updateChannel(std::string_view rawValue);

struct UpdateFeed {
  // The manager when its handshake file lists this copy of the product; else the app.
  static UpdateOwnership ownership(std::string_view productID,
                                   const std::filesystem::path& bundleURL);
  static UpdaterPlan plan(const UpdatePreferences& preferences, const UpdateOwnership& ownership);
  // <apiBaseURL>/v1/updates/<productID>/<platform>?channel=<channel>[&bucket=<0-99>]; the
  // product id and the platform are percent-encoded as one path segment each. An empty
  // identifier still counts as given.
  static URL feedURL(const URL& apiBaseURL, std::string_view productID, std::string_view platform,
                     UpdateChannel channel, const std::optional<std::string>& deviceID);
  static int rolloutBucket(std::string_view deviceID);
  static std::set<std::string> allowedChannels(UpdateChannel channel);
};

}  // namespace zembrot::kit

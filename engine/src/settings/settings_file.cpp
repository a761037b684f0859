/*
 * Reads and writes the settings record as JSON. On the way in, load gives the store parse, which
 * runs read_settings over the text and read_app for each entry of the app list; both start from a
 * default record and overwrite just the keys they meet. Their key callbacks answer true for a key
 * they took, false for an unknown one and an error to give up the read. On the way out, to_json
 * writes the same keys, so a new setting has to be added on both sides.
 */
#include "settings/settings_file.h"

#include "store/store.h"

namespace pello::settings {
namespace {

using zembrot::json::Read;
using zembrot::json::Reader;

// Returns true for "key taken", not the value read: passing on a setting of false would make its
// key look unknown.
Read<bool> assign(Read<bool> value, bool& out) {
  if (!value) return std::unexpected(value.error());
  out = *value;
  return true;
}

// Accepts null as "no override", the form optional_json writes, so a saved record reads back the
// same.
Read<bool> assign_optional(Reader& reader, std::optional<bool>& out) {
  if (reader.null()) {
    out.reset();
    return true;
  }
  auto value = reader.boolean();
  if (!value) return std::unexpected(value.error());
  out = *value;
  return true;
}

Read<AppSettings> read_app(Reader& reader) {
  AppSettings app;
  auto done = reader.object("struct AppSettings", [&](std::string_view key) -> Read<bool> {
    if (key == "productId") {
      auto id = reader.string();
      if (!id) return std::unexpected(id.error());
      app.productId = std::move(*id);
      return true;
    }
    if (key == "automaticUpdates") return assign_optional(reader, app.automaticUpdates);
    if (key == "betaChannel") return assign_optional(reader, app.betaChannel);
    return false;
  });
  if (!done) return std::unexpected(done.error());
  return app;
}

Read<PelloSettings> read_settings(Reader& reader) {
  PelloSettings s;
  auto done = reader.object("struct PelloSettings", [&](std::string_view key) -> Read<bool> {
    if (key == "automaticUpdates") return assign(reader.boolean(), s.automaticUpdates);
    if (key == "betaChannel") return assign(reader.boolean(), s.betaChannel);
    if (key == "alphaChannel") return assign(reader.boolean(), s.alphaChannel);
    if (key == "launchAtLogin") return assign(reader.boolean(), s.launchAtLogin);
    if (key == "installLocation") {
      auto index = reader.variant({"automatic", "allUsers", "currentUser"});
      if (!index) return std::unexpected(index.error());
      // The cast relies on InstallLocation numbering these three names from 1 in this order:
      // "currentUser" has index 2 and becomes 3.
      s.installLocation = static_cast<InstallLocation>(*index + 1);
      return true;
    }
    if (key == "updatesOnMeteredConnections")
      return assign(reader.boolean(), s.updatesOnMeteredConnections);
    if (key == "updatesOnBattery") return assign(reader.boolean(), s.updatesOnBattery);
    if (key == "notifications") return assign(reader.boolean(), s.notifications);
    if (key == "apps") {
      s.apps.clear();
      auto list = reader.array("a sequence", [&]() -> Read<void> {
        auto app = read_app(reader);
        if (!app) return std::unexpected(app.error());
        // Repeated products are kept in file order; PelloSettings::app then uses the first.
        s.apps.push_back(std::move(*app));
        return {};
      });
      if (!list) return std::unexpected(list.error());
      return true;
    }
    return false;
  });
  if (!done) return std::unexpected(done.error());
  return s;
}

nlohmann::ordered_json optional_json(const std::optional<bool>& value) {
  // Both branches name the JSON type because a bool and nullptr have no common type.
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

std::string_view install_location_name(InstallLocation location) {
  switch (location) {
    case InstallLocation::allUsers: return "allUsers";
    case InstallLocation::currentUser: return "currentUser";
    // Shares the final return with values outside the enum, so a name that parse accepts is always
    // written.
    case InstallLocation::automatic: break;
  }
  return "automatic";
}

nlohmann::ordered_json to_json(const PelloSettings& s) {
  nlohmann::ordered_json apps = nlohmann::ordered_json::array();
  for (const AppSettings& app : s.apps) {
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["productId"] = app.productId;
    entry["automaticUpdates"] = optional_json(app.automaticUpdates);
    entry["betaChannel"] = optional_json(app.betaChannel);
    apps.push_back(std::move(entry));
  }
  // An ordered object keeps insertion order, so the assignments below fix the order of keys in the
  // file.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["automaticUpdates"] = s.automaticUpdates;
  out["betaChannel"] = s.betaChannel;
  out["alphaChannel"] = s.alphaChannel;
  out["launchAtLogin"] = s.launchAtLogin;
  out["installLocation"] = std::string(install_location_name(s.installLocation));
  out["updatesOnMeteredConnections"] = s.updatesOnMeteredConnections;
  out["updatesOnBattery"] = s.updatesOnBattery;
  out["notifications"] = s.notifications;
  out["apps"] = std::move(apps);
  return out;
}

Read<PelloSettings> parse(std::string_view text) {
  return zembrot::json::read_document(text, read_settings);
}

PelloSettings load(const std::filesystem::path& path) {
  // A file above the size limit is moved aside like an unparsable one, not read in part.
  return store::load_or_default<PelloSettings>(path, parse, zembrot::kSmallFileLimit);
}

}  // namespace pello::settings

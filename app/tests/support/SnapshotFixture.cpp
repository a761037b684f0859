/*
 * Turns fixture JSON into the engine's Snapshot, so a test states just the fields it cares about.
 * snapshotFromJSON walks the top-level sections and hands apps, errors and activities to the
 * helpers, while readSnapshotFixture does the same for a file. Missing keys keep the defaults of
 * the snapshot's structs. Malformed JSON, or a value of the wrong type where one is converted,
 * ends in an exception from the JSON library.
 */
#include "SnapshotFixture.h"

#include <zembrot/atomic_file.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

using nlohmann::json;

namespace {

// A missing key and an explicit null both leave `out` untouched, so the struct's own default
// stands. A value that can't be converted to T throws.
template <class T>
void take(const json& object, const char* key, T& out) {
  if (auto found = object.find(key); found != object.end() && !found->is_null())
    out = found->get<T>();
}

// Converts to T and not to the optional, so null or a missing key leaves an empty optional empty.
template <class T>
void takeOptional(const json& object, const char* key, std::optional<T>& out) {
  if (auto found = object.find(key); found != object.end() && !found->is_null())
    out = found->get<T>();
}

pello::ErrorView errorView(const json& object) {
  pello::ErrorView error;
  take(object, "code", error.code);
  take(object, "message", error.message);
  take(object, "rolledBack", error.rolledBack);
  take(object, "at", error.at);
  return error;
}

// Any other name, a misspelled one included, reads as direct.
pello::InstallSource installSource(const std::string& name) {
  if (name == "pello") return pello::InstallSource::pello;
  if (name == "store") return pello::InstallSource::store;
  if (name == "packageManager") return pello::InstallSource::packageManager;
  if (name == "flatpak") return pello::InstallSource::flatpak;
  return pello::InstallSource::direct;
}

// Any name but beta and alpha reads as stable.
pello::Channel channelNamed(const std::string& name) {
  if (name == "beta") return pello::Channel::beta;
  if (name == "alpha") return pello::Channel::alpha;
  return pello::Channel::stable;
}

// Takes a bare name such as "verifying" or an object with a "kind". Downloading needs the object
// form, which carries its byte counts: {"kind": "downloading", "received": 5, "total": 10} gives 5
// of 10, and a count left out is 0. An unknown name gives idle.
pello::Activity activity(const json& value) {
  std::string name = value.is_string() ? value.get<std::string>() : value.value("kind", "idle");
  if (name == "queued") return pello::activity::queued{};
  if (name == "downloading")
    return pello::activity::downloading{value.value("received", std::uint64_t{0}),
                                        value.value("total", std::uint64_t{0})};
  if (name == "verifying") return pello::activity::verifying{};
  if (name == "installing") return pello::activity::installing{};
  if (name == "waitingForQuit") return pello::activity::waitingForQuit{};
  if (name == "rollingBack") return pello::activity::rollingBack{};
  return pello::activity::idle{};
}

pello::AppView appView(const json& object) {
  pello::AppView app;
  take(object, "id", app.id);
  take(object, "name", app.name);
  take(object, "tagline", app.tagline);
  take(object, "category", app.category);
  take(object, "accent", app.accent);
  take(object, "website", app.website);
  take(object, "listed", app.listed);
  takeOptional(object, "iconUrl", app.iconUrl);
  takeOptional(object, "latestVersion", app.latestVersion);
  take(object, "installable", app.installable);
  take(object, "automaticUpdates", app.automaticUpdates);
  // Unlike take, value() falls back just for a missing key; a null here throws.
  app.channel = channelNamed(object.value("channel", "stable"));
  // Only an object counts as installed. Null, or no key at all, leaves the app not installed,
  // while an empty object means installed with default fields and the source direct.
  if (auto found = object.find("installed"); found != object.end() && found->is_object()) {
    pello::InstalledView installed;
    take(*found, "version", installed.version);
    take(*found, "path", installed.path);
    installed.source = installSource(found->value("source", "direct"));
    take(*found, "managed", installed.managed);
    take(*found, "running", installed.running);
    takeOptional(*found, "stagedVersion", installed.stagedVersion);
    takeOptional(*found, "previousVersion", installed.previousVersion);
    app.installed = std::move(installed);
  }
  if (auto found = object.find("available"); found != object.end() && found->is_object()) {
    pello::ReleaseView release;
    take(*found, "version", release.version);
    take(*found, "size", release.size);
    take(*found, "releasedAt", release.releasedAt);
    takeOptional(*found, "notes", release.notes);
    release.channel = channelNamed(found->value("channel", "stable"));
    takeOptional(*found, "notes", release.notes);
    app.available = std::move(release);
  }
  // Fixture order is kept, and an app without the key gets an empty list.
  for (const auto& item : object.value("screenshots", json::array())) {
    pello::Screenshot screenshot;
    take(item, "url", screenshot.url);
    take(item, "width", screenshot.width);
    take(item, "height", screenshot.height);
    takeOptional(item, "alt", screenshot.alt);
    app.screenshots.push_back(std::move(screenshot));
  }
  // Only the kind "needsNewerSystem" carries a minimum system version. Any other kind, or none,
  // becomes unsupported with just the version.
  if (auto found = object.find("heldBack"); found != object.end() && found->is_object()) {
    std::string version = found->value("version", "");
    if (found->value("kind", "") == "needsNewerSystem")
      app.heldBack = pello::held_back::needsNewerSystem{version, found->value("minimumOs", "")};
    else
      app.heldBack = pello::held_back::unsupported{version};
  }
  // No object check here, because an activity may also be a plain string.
  if (auto found = object.find("activity"); found != object.end()) app.activity = activity(*found);
  if (auto found = object.find("lastError"); found != object.end() && found->is_object())
    app.lastError = errorView(*found);
  return app;
}

}  // namespace

// The top level must be an object, since value() throws on anything else. "{}" gives a default
// snapshot with no apps.
pello::Snapshot snapshotFromJSON(std::string_view text) {
  json document = json::parse(text);
  pello::Snapshot snapshot;
  for (const auto& app : document.value("apps", json::array()))
    snapshot.apps.push_back(appView(app));
  // The manager's own entry has the same shape as an app's, so the same reader serves both.
  if (auto found = document.find("pello"); found != document.end() && found->is_object())
    snapshot.pello = appView(*found);
  // The presence of the object makes the account: {} gives one with default fields, while null or
  // no key leaves none. The fields sit flat in the JSON but go into the view's nested account.
  if (auto found = document.find("account"); found != document.end() && found->is_object()) {
    pello::AccountView account;
    take(*found, "id", account.account.id);
    take(*found, "name", account.account.name);
    take(*found, "email", account.account.email);
    take(*found, "tester", account.account.tester);
    snapshot.account = std::move(account);
  }
  if (auto found = document.find("settings"); found != document.end() && found->is_object()) {
    // A reference, so each take writes into the snapshot directly and settings that aren't named
    // keep their defaults.
    auto& settings = snapshot.settings;
    take(*found, "automaticUpdates", settings.automaticUpdates);
    take(*found, "betaChannel", settings.betaChannel);
    take(*found, "alphaChannel", settings.alphaChannel);
    take(*found, "launchAtLogin", settings.launchAtLogin);
    take(*found, "updatesOnMeteredConnections", settings.updatesOnMeteredConnections);
    take(*found, "updatesOnBattery", settings.updatesOnBattery);
    take(*found, "notifications", settings.notifications);
    // Given as the enum's number, the form engineSettings in SettingsFixture also reports.
    // Anything but an integer is ignored, and the cast doesn't check the range.
    if (auto location = found->find("installLocation");
        location != found->end() && location->is_number_integer())
      settings.installLocation = static_cast<pello::InstallLocation>(location->get<int>());
    for (const auto& entry : found->value("apps", json::array())) {
      // Fresh for each entry, so a choice can't carry over from the app before. {"productId":
      // "notes", "betaChannel": true} passes no automatic choice and a beta choice of true.
      std::optional<bool> automatic, beta;
      takeOptional(entry, "automaticUpdates", automatic);
      takeOptional(entry, "betaChannel", beta);
      settings.set_app(entry.value("productId", ""), automatic, beta);
    }
  }
  if (auto found = document.find("catalog"); found != document.end() && found->is_object()) {
    takeOptional(*found, "fetchedAt", snapshot.catalog.fetchedAt);
    take(*found, "offline", snapshot.catalog.offline);
    if (auto error = found->find("error"); error != found->end() && error->is_object())
      snapshot.catalog.error = errorView(*error);
  }
  if (auto found = document.find("updates"); found != document.end() && found->is_object()) {
    take(*found, "checking", snapshot.updates.checking);
    takeOptional(*found, "lastCheck", snapshot.updates.lastCheck);
    takeOptional(*found, "nextCheck", snapshot.updates.nextCheck);
    take(*found, "available", snapshot.updates.available);
    // Any name but the two below leaves the deferral at its default.
    const std::string deferral = found->value("deferral", "");
    if (deferral == "battery") snapshot.updates.deferral = pello::Deferral::battery;
    if (deferral == "metered") snapshot.updates.deferral = pello::Deferral::metered;
  }
  return snapshot;
}

// A file that can't be read throws with its path and the reason, so the failing test names the
// fixture. Parse errors from snapshotFromJSON pass through without the path.
pello::Snapshot readSnapshotFixture(const std::filesystem::path& path) {
  auto text = zembrot::read_file(path);
  if (!text) throw std::runtime_error("can't read " + path.string() + ": " + text.error().message);
  return snapshotFromJSON(*text);
}

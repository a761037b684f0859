/*
 * Flattens engine records into the maps and lists that QML reads. The short form of appValue()
 * copies plain catalog and install fields; the form that takes progress starts from it and adds
 * what AppPresentation, the pill rules, the featured art and the Updates screen decide. The list
 * functions apply one form or the other to each app, keeping the order. The set of keys is written
 * out a second time in appValueKeys(), so the two must change together.
 */
#include "AppValues.h"

#include "AppMenu.h"
#include "AppPresentation.h"
#include "Featured.h"
#include "Names.h"
#include "UpdatesScreen.h"

// Missing optionals become empty strings, so QML sees no nulls here; `installed` is what tells an
// absent app from one whose version is empty.
QVariantMap appValue(const pello::AppView& app) {
  QVariantMap value{
      {"id", toQString(app.id)},
      {"name", toQString(app.name)},
      {"tagline", toQString(app.tagline)},
      {"category", toQString(app.category)},
      {"accent", toQString(app.accent)},
      {"website", toQString(app.website)},
      {"listed", app.listed},
      {"iconUrl", app.iconUrl ? toQString(*app.iconUrl) : QString()},
      {"installed", app.installed.has_value()},
      {"installedVersion", app.installed ? toQString(app.installed->version) : QString()},
      {"latestVersion", app.latestVersion ? toQString(*app.latestVersion) : QString()},
      {"screenshotCount", static_cast<int>(app.screenshots.size())},
  };
  return value;
}

namespace {

// No channel becomes an empty string, so QML can test a pill by its text.
QString channelName(std::optional<pello::Channel> channel) {
  if (!channel) return {};
  switch (*channel) {
    case pello::Channel::stable: return QStringLiteral("stable");
    case pello::Channel::beta: return QStringLiteral("beta");
    case pello::Channel::alpha: return QStringLiteral("alpha");
  }
  return {};
}

// The featured card's artwork, with the first screenshot's address it draws.
QVariantMap artValue(const pello::AppView& app) {
  const FeaturedArt art = featuredArt(app);
  if (art.form == FeaturedArt::Form::rings) return {{"form", QStringLiteral("rings")}};
  // front() needs at least one screenshot, so featuredArt() must choose rings for an app that has
  // none.
  return {{"form", QStringLiteral("screenshot")},
          {"url", toQString(app.screenshots.front().url)},
          {"width", art.width},
          {"height", art.height},
          {"trailingPadding", art.trailingPadding}};
}

// The line under the app on the Updates screen: an app waits there either staged (Ready
// to Install) or with something to download (Available), each with its own rule.
QString updatesSubtitle(const pello::AppView& app, std::optional<DownloadProgress> progress) {
  // Staged is tested first: an app with both a staged version and a newer offer gets the ready
  // line.
  if (app.installed && app.installed->stagedVersion)
    return UpdatesScreen::readySubtitle(app, progress);
  return UpdatesScreen::availableSubtitle(app, progress);
}

}  // namespace

// Both the action and the state line come from one AppPresentation holding the same progress, so
// they describe the same moment. Without progress, a running download falls back to the numbers in
// its activity.
QVariantMap appValue(const pello::AppView& app, std::optional<DownloadProgress> progress) {
  QVariantMap value = appValue(app);
  const AppPresentation presentation{app, progress};
  const QString notes =
      app.available && app.available->notes ? toQString(*app.available->notes) : QString();
  // Inserting a map overwrites keys that already exist, so a key added here must not reuse a name
  // from the short form unless it is meant to replace it.
  value.insert({
      {"action", QVariant::fromValue(presentation.primaryAction())},
      {"chip", chipText(presentation.chip())},
      {"chipName", chipCaseName(presentation.chip())},
      {"stateLine", presentation.stateLine()},
      {"accessibilityLabel", presentation.accessibilityLabel()},
      {"categoryName", Names::category(app.category)},
      {"categorySymbol", Names::categorySymbol(app.category)},
      {"gridPill", channelName(gridPillChannel(app))},
      {"libraryPill", channelName(libraryPillChannel(app))},
      {"eyebrow", eyebrow(app)},
      {"art", artValue(app)},
      {"progress", progress ? QVariant(QVariantMap{
                                  {"received", QVariant::fromValue<qulonglong>(progress->received)},
                                  {"total", QVariant::fromValue<qulonglong>(progress->total)}})
                            : QVariant()},
      {"updatesSubtitle", updatesSubtitle(app, progress)},
      {"notes", notes},
      {"notesFold", UpdatesScreen::showsMore(notes)},
  });
  return value;
}

// Covers the 12 keys of the short form and the 15 added by the longer one. The list is built on
// the first call and lives until the program ends, so the returned reference stays valid. The
// page's own `base` and `prerelease` aren't in it.
const QList<QByteArray>& appValueKeys() {
  static const QList<QByteArray> keys{
      "id",          "name",        "tagline",          "category",        "accent",
      "website",     "listed",      "iconUrl",          "installed",       "installedVersion",
      "latestVersion", "screenshotCount", "action",     "chip",  "chipName",  "stateLine",
      "accessibilityLabel", "categoryName", "categorySymbol", "gridPill",  "libraryPill",
      "eyebrow",     "art",         "progress",  "updatesSubtitle", "notes",
      "notesFold"};
  return keys;
}

// Returns a copy, so the result outlives later changes to the map. No entry means no live numbers,
// which differs from an entry with a total of 0.
std::optional<DownloadProgress> progressOf(
    const std::map<std::string, DownloadProgress>& liveProgress, const std::string& productId) {
  auto found = liveProgress.find(productId);
  if (found == liveProgress.end()) return std::nullopt;
  return found->second;
}

// Builds the short form, so these entries have no action, chip, state line or progress; a list
// that shows those needs the overload below.
QVariantList appValues(const AppLists::Apps& apps) {
  QVariantList list;
  list.reserve(static_cast<qsizetype>(apps.size()));
  for (const auto& app : apps) list.push_back(appValue(app));
  return list;
}

QVariantList appValues(const AppLists::Apps& apps,
                       const std::map<std::string, DownloadProgress>& liveProgress) {
  QVariantList list;
  list.reserve(static_cast<qsizetype>(apps.size()));
  // Each app is looked up by its own id, so one app's download leaves the numbers of the others
  // untouched.
  for (const auto& app : apps) list.push_back(appValue(app, progressOf(liveProgress, app.id)));
  return list;
}

/*
 * Turns an app's record and the engine's snapshot into plain values for the interface: menu
 * entries, pill channels and a grid layout. The menu builder works out a few conditions first,
 * then fills a fixed sequence of entries from them, hiding an entry that doesn't apply instead of
 * leaving it out. No state is kept between calls, so they can come in any order.
 */
#include "AppMenu.h"

#include <algorithm>
#include <cmath>

#include "AppPage.h"
#include "AppPresentation.h"
#include "L10n.h"
#include "Strings.generated.h"

namespace {

// Copies we put in place ourselves can be rolled back and follow per-app switches.
bool ownCopy(const pello::InstalledView& installed) {
  return installed.source == pello::InstallSource::pello ||
         installed.source == pello::InstallSource::direct;
}

// A "-" anywhere in the version counts: "1.2.0-beta.1" is a pre-release, "1.2.0" isn't, and
// neither is an app that isn't installed.
bool preRelease(const pello::AppView& app) {
  return app.installed && app.installed->version.find('-') != std::string::npos;
}

}  // namespace

std::vector<AppMenuItem> appMenuItems(const pello::AppView& app,
                                      const pello::Snapshot& snapshot) {
  const bool busy = isBusy(app.activity);
  const auto& installed = app.installed;
  const bool own = installed && ownCopy(*installed);
  // When this holds, `installed` and its previousVersion both have a value, which the title below
  // relies on when it dereferences them.
  const bool rollBack = own && installed->previousVersion && installed->managed;
  // A signed-in tester on the alpha channel gets pre-releases anyway.
  const bool alphaTester = snapshot.account && snapshot.account->account.tester &&
                           snapshot.settings.alphaChannel;

  std::vector<AppMenuItem> items;
  items.push_back({.id = "open", .title = L10n::actionOpen(), .visible = installed && !busy});
  items.push_back({.id = "website", .title = L10n::appMenuOpenWebsite()});
  items.push_back({.id = "showInFiles",
                   .title = L10n::appMenuShowInFinder(),
                   .visible = installed.has_value()});
  // While the app is busy this entry stays visible but disabled, whereas "open" disappears. The
  // version is formatted only when there is one to return to.
  items.push_back(
      {.id = "rollBack",
       .title = rollBack ? L10n::format(u"app.menu.rollBack", L10n::english(u"app.menu.rollBack"),
                                        {QString::fromStdString(*installed->previousVersion)})
                         : QString(),
       .visible = rollBack,
       .enabled = !busy,
       .separatorBefore = true});
  items.push_back({.id = "automaticUpdates",
                   .title = L10n::appMenuAutomaticUpdates(),
                   .visible = own,
                   .checkable = true,
                   .checked = app.automaticUpdates,
                   .separatorBefore = true});
  // Disabling the switch for an alpha tester leaves its check mark alone, which still follows the
  // app's own channel.
  items.push_back({.id = "beta",
                   .title = L10n::appMenuBeta(),
                   .visible = own,
                   .enabled = !alphaTester,
                   .checkable = true,
                   .checked = app.channel == pello::Channel::beta});
  return items;
}

std::optional<pello::Channel> gridPillChannel(const pello::AppView& app) {
  return prereleaseChannel(app);
}

// An app on alpha that is offered a beta release gives alpha here but beta from gridPillChannel.
// An offered stable release means no pill, even over an installed pre-release.
std::optional<pello::Channel> libraryPillChannel(const pello::AppView& app) {
  if (app.available) {
    if (app.available->channel == pello::Channel::stable) return std::nullopt;
    return app.channel;
  }
  if (preRelease(app) && app.channel != pello::Channel::stable) return app.channel;
  return std::nullopt;
}

// n columns need n - 1 gaps, so adding one gap to the width lets a plain division count them: 1100
// wide gives 1118 / 358 = 3.12, so 3 columns of (1100 - 36) / 3 = 354.7. A width of 300 would give
// 0 and is raised to 1, whose column is then narrower than `minimum`. `minimum + spacing` must be
// above zero.
GridColumns gridColumns(double width, double minimum, double spacing, double maximum) {
  const int count = std::max(1, static_cast<int>(std::floor((width + spacing) / (minimum + spacing))));
  const double share = (width - spacing * (count - 1)) / count;
  // The cap matters when few columns fit: 650 wide holds one column, cut from 650 to 580.
  return {count, std::min(share, maximum)};
}

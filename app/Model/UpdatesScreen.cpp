/*
 * Turns a snapshot, the interface state and the clock into one `State` that the screen can draw
 * without further decisions. `updatesScreenState` fills the app lists first, because the status
 * line, hero, notes and groups are then derived from them and from a single `CheckOutcome`. With
 * nothing installed it stops early and leaves the pending stack's fields at their defaults. The
 * row functions work separately, one app or recent update at a time, choosing between release
 * details, error text and the state line.
 */
#include "UpdatesScreen.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

#include "AppPresentation.h"
#include "CheckOutcome.h"
#include "ErrorCopy.h"
#include "Formatting.h"
#include "L10n.h"
#include "Strings.generated.h"
#include "UpdatesPresentation.h"

namespace UpdatesScreen {
namespace {

QString text(const std::string& utf8) { return QString::fromStdString(utf8); }

AppLists::Apps firstOf(const AppLists::Apps& apps, std::size_t count) {
  // The clamp keeps the end iterator inside the list: asked for 5 of 3 apps, it copies 3.
  return {apps.begin(), apps.begin() + static_cast<std::ptrdiff_t>(std::min(count, apps.size()))};
}

// Whether the engine is doing nothing with the app that changes what its row says.
bool quiet(const pello::AppView& app) { return !isBusy(app.activity); }

std::optional<QString> errorText(const pello::AppView& app) {
  if (!app.lastError) return std::nullopt;
  return ErrorCopy::message(*app.lastError, text(app.name));
}

// A moment in whole seconds, as the relative formats count them.
std::int64_t wholeSeconds(Seconds1970 now) { return static_cast<std::int64_t>(std::floor(now)); }

// "Last checked" tells only of a check that brought the catalog.
void setStatusLine(State& state, const pello::Snapshot& snapshot, const CheckOutcome& outcome,
                   Seconds1970 now) {
  const bool automatic = snapshot.settings.automaticUpdates;
  const std::optional<std::int64_t> checked = outcome.lastReached();
  // With no successful check to date, the line tells only of the automatic updates setting, and
  // `statusDate` stays empty.
  if (!checked) {
    state.statusKey =
        automatic ? QStringLiteral("updates.automaticOn") : QStringLiteral("updates.automaticOff");
    state.statusLine = automatic ? L10n::updatesAutomaticOn() : L10n::updatesAutomaticOff();
    return;
  }
  state.statusKey = automatic ? QStringLiteral("updates.automaticOnChecked")
                              : QStringLiteral("updates.automaticOffChecked");
  state.statusDate = Formatting::relative(*checked, wholeSeconds(now));
  // The key chosen above is also the format to fill, so key and text can't drift apart.
  state.statusLine = L10n::format(state.statusKey, {*state.statusDate});
}

Hero hero(const State& state, const pello::Snapshot& snapshot, const CheckOutcome& outcome) {
  Hero hero;
  // Reads lists already in `state`, so the caller must fill `ready`, `available` and `installed`
  // first. No app is in both `ready` and `available`, so the sum counts each one once.
  hero.count = static_cast<int>(state.ready.size() + state.available.size());
  // Also true when nothing waits at all, so it means "only ready" just where `count` is above
  // zero.
  hero.onlyReady = state.available.empty();
  if (hero.count == 0) {
    if (outcome.failed()) {
      hero.face = Hero::Face::failed;
      hero.symbol = outcome.symbol();
      hero.titleKey = QStringLiteral("updates.failed.title");
      hero.title = outcome.title();
      hero.detail = outcome.detail();
    } else {
      hero.face = Hero::Face::upToDate;
      hero.titleKey = QStringLiteral("updates.empty.title");
      hero.title = L10n::updatesEmptyTitle();
      hero.detail = upToDateDetail(snapshot.settings.automaticUpdates);
    }
    hero.watching = L10n::counted(u"updates.watching", static_cast<qint64>(state.installed.size()));
    hero.icons = firstOf(state.installed, heroIcons);
    hero.spoken = QStringList{hero.title, hero.detail, hero.watching}.join(u", ");
    return hero;
  }
  hero.face = Hero::Face::waiting;
  hero.symbol = hero.onlyReady ? QStringLiteral("arrow.clockwise") : QStringLiteral("arrow.down");
  hero.titleKey = hero.onlyReady ? QStringLiteral("menu.status.ready")
                                 : QStringLiteral("menu.status.available");
  hero.title = L10n::counted(hero.titleKey, hero.count);
  // Staged apps go first and so take the icon places first: with 3 ready and 4 available, the five
  // icons are the 3 ready ones and the first 2 available.
  AppLists::Apps waiting = state.ready;
  waiting.insert(waiting.end(), state.available.begin(), state.available.end());
  hero.icons = firstOf(waiting, heroIcons);
  return hero;
}

}  // namespace

QString upToDateDetail(bool automaticUpdates) {
  return automaticUpdates ? L10n::updatesEmptyDetail() : L10n::updatesEmptyManualDetail();
}

QString emptyLibraryDetail(bool automaticUpdates) {
  return automaticUpdates ? L10n::libraryEmptyDetail() : L10n::libraryEmptyManualDetail();
}

State updatesScreenState(const pello::Snapshot& snapshot, const InterfaceState& interface,
                         Seconds1970 now, const QCollator& collator,
                         std::optional<bool> network) {
  const CheckOutcome outcome(snapshot, network);
  State state;
  std::ranges::copy_if(snapshot.apps, std::back_inserter(state.installed),
                       [](const pello::AppView& app) { return app.installed.has_value(); });
  // Written as "within the window" so that a difference that is no number drops the entry.
  std::ranges::copy_if(
      interface.recentUpdates, std::back_inserter(state.recent),
      [now](const RecentUpdate& update) { return now - update.at <= recentWindow; });
  const UpdatesPresentation updates{snapshot.apps};
  state.ready = updates.ready();
  state.available = updates.available();
  state.canUpdateAll = updates.canUpdateAll();
  state.yourApps = AppLists::sortedByName(state.installed, collator);
  // Set before the early return below, so the empty state has a status line too.
  setStatusLine(state, snapshot, outcome, now);

  if (state.installed.empty()) {
    state.content = Content::empty;
    AppLists::Apps listed;
    std::ranges::copy_if(snapshot.apps, std::back_inserter(listed),
                         [](const pello::AppView& app) { return app.listed; });
    state.emptyApps = firstOf(listed, emptyIcons);
    return state;
  }
  state.content = Content::pending;
  state.hero = hero(state, snapshot, outcome);
  // Independent of the hero's face: a deferral is noted even when no update waits.
  if (snapshot.updates.deferral) state.deferral = deferralNote(*snapshot.updates.deferral);
  if (outcome.failed() && state.hero.face == Hero::Face::waiting)
    state.failure = DeferralNote{outcome.symbol(), outcome.detail()};
  state.groups.ready = !state.ready.empty();
  state.groups.available = !state.available.empty();
  state.groups.recent = !state.recent.empty();
  // The full list shows only when no update waits; recent updates don't hide it.
  state.groups.yourApps = state.ready.empty() && state.available.empty();
  return state;
}

QString readySubtitle(const pello::AppView& app, std::optional<DownloadProgress> progress) {
  // An error outranks the state line, even for an app that is busy.
  if (auto error = errorText(app)) return *error;
  return AppPresentation{app, progress}.stateLine();
}

QString availableSubtitle(const pello::AppView& app, std::optional<DownloadProgress> progress) {
  // Here a release on a quiet app outranks its last error, the reverse of `readySubtitle`. The
  // error shows once the app is busy or has no release.
  if (quiet(app) && app.available) {
    const QString version = text(app.available->version);
    if (app.available->size == 0) return L10n::format(u"library.version", {version});
    return L10n::format(u"updates.availableDetail",
                        {version, Formatting::bytes(app.available->size)});
  }
  if (auto error = errorText(app)) return *error;
  return AppPresentation{app, progress}.stateLine();
}

bool showsMore(const QString& notes) {
  // A single newline is enough, even a trailing one, whatever the length.
  if (notes.contains(QChar('\n'))) return true;
  // Counting graphemes rather than QString's UTF-16 units makes an emoji built from several code
  // points one character.
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, notes);
  qsizetype count = 0;
  // Each step ends one character, and the end of the text counts as a boundary. So 120 characters
  // give 120 steps and don't fold, while the 121st returns at once without walking the rest. Empty
  // notes give no step and don't fold.
  while (graphemes.toNextBoundary() > 0)
    if (++count > notesFoldLength) return true;
  return false;
}

DeferralNote deferralNote(pello::Deferral deferral) {
  // Battery is the only case tested; any other value gets the metered note.
  if (deferral == pello::Deferral::battery)
    return {QStringLiteral("battery.50percent"), L10n::updatesDeferralBattery()};
  return {QStringLiteral("antenna.radiowaves.left.and.right"), L10n::updatesDeferralMetered()};
}

RecentRow recentRow(const RecentUpdate& update, const std::optional<pello::AppView>& app,
                    Seconds1970 now) {
  RecentRow row;
  row.id = text(update.id());
  row.productId = text(update.productId);
  row.name = text(update.name);
  row.detail = L10n::format(u"updates.recentDetail", {text(update.from), text(update.to)});
  // Both moments are rounded down before they are compared, so an update at 99.9 seen at 100.1
  // counts as one second old, from 99 to 100.
  row.date = Formatting::relative(wholeSeconds(update.at), wholeSeconds(now));
  // The size is passed along because a string view doesn't promise a terminating null.
  row.accent = app ? text(app->accent)
                   : QString::fromUtf8(fallbackAccent.data(), qsizetype(fallbackAccent.size()));
  // Empty both when the app is gone and when it has no icon address, so `opens`, not this field,
  // tells whether the app is still there.
  row.iconUrl = app && app->iconUrl ? text(*app->iconUrl) : QString();
  row.opens = app.has_value();
  row.spoken = QStringList{row.name, row.detail, row.date}.join(u", ");
  return row;
}

}  // namespace UpdatesScreen

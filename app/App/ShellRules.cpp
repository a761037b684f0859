/*
 * Turns an engine snapshot into plain values for the shell to draw: sidebar rows, the foot line,
 * the Discover and Library states and the tray menu. Nothing is remembered between calls, so a
 * result is only as fresh as the snapshot passed in. Wording for a failed check comes from
 * `CheckOutcome` wherever it is needed, while `UpdatesPresentation` sorts the apps for the counts
 * and the menu. The sign-in functions differ in that they work on the live `AccountModel`, and
 * dismissing changes it.
 */
#include "ShellRules.h"

#include <algorithm>
#include <variant>

#include "AccountModel.h"
#include "CheckOutcome.h"
#include "L10n.h"
#include "Trim.h"
#include "UpdatesPresentation.h"
#include "UpdatesScreen.h"

namespace {

QString text(QStringView key) { return L10n::string(key, L10n::english(key)); }

// Shared by the sidebar badge and the tray dot, so the two can't disagree about the same snapshot.
int attentionCount(const pello::Snapshot& snapshot) {
  return UpdatesPresentation{snapshot.apps}.attentionCount();
}

// Staged apps whose installed copy is running, in the ready list's order.
std::vector<pello::AppView> restartable(const UpdatesPresentation& presentation) {
  std::vector<pello::AppView> apps;
  for (const pello::AppView& app : presentation.ready())
    if (app.installed && app.installed->running) apps.push_back(app);
  return apps;
}

// The first match wins: apps ready to restart, then one being updated, then updates left to the
// user, then the last check's outcome. `ready` holds only running apps, so a staged app that isn't
// running doesn't count towards the first line.
QString status(const pello::Snapshot& snapshot, const UpdatesPresentation& presentation,
               const std::vector<pello::AppView>& ready) {
  if (!ready.empty()) return L10n::counted(u"menu.status.ready", qint64(ready.size()));
  if (auto app = presentation.updating())
    return L10n::format(u"menu.status.updating", L10n::english(u"menu.status.updating"),
                        {QString::fromStdString(app->name)});
  // Updates that install by themselves aren't counted. With three available and one of them
  // automatic the line says 2; with all three automatic the count is 0 and the check's outcome is
  // shown instead.
  qint64 asked = 0;
  for (const pello::AppView& app : presentation.available())
    if (app.available && !app.automaticUpdates) ++asked;
  if (asked == 0) {
    // The menu can't say why a check failed: it has no network to tell offline from a
    // server out of reach, and the window says it.
    const CheckOutcome outcome(snapshot, std::nullopt);
    return outcome.failed() ? outcome.title() : text(u"menu.status.upToDate");
  }
  return L10n::counted(u"menu.status.available", asked);
}

}  // namespace

std::vector<SidebarRow> sidebarRows(const pello::Snapshot& snapshot) {
  int attention = attentionCount(snapshot);
  SidebarRow updates{SidebarSection::updates, text(u"sidebar.updates"),
                     QStringLiteral("arrow.down.circle"), attention, {}};
  // Left empty at zero, where there is no badge to describe.
  if (attention > 0) updates.accessibilityValue = L10n::counted(u"a11y.updatesBadge", attention);
  return {
      {SidebarSection::discover, text(u"sidebar.discover"), QStringLiteral("sparkles"), 0, {}},
      {SidebarSection::library, text(u"sidebar.library"), QStringLiteral("square.stack"), 0, {}},
      updates,
      {SidebarSection::account, text(u"sidebar.account"), QStringLiteral("person.crop.circle"),
       0, {}},
  };
}

FootLine footLine(const pello::Snapshot& snapshot, std::optional<bool> network) {
  // Tested before the outcome is built, so a failure from an earlier check isn't shown while a new
  // one runs.
  if (snapshot.updates.checking)
    return {FootLine::Kind::checking, {}, text(u"sidebar.checking")};
  const CheckOutcome outcome(snapshot, network);
  if (outcome.failed()) return {FootLine::Kind::failed, outcome.symbol(), outcome.shortText()};
  return {};
}

void dismissSignInSheet(AccountModel& account) { account.cancelSignIn(); }

bool showsSignInSheet(const AccountModel& account) {
  return account.signInState() == AccountModel::SignInState::waiting;
}

void signInSheetClosed(AccountModel& account) {
  if (showsSignInSheet(account)) dismissSignInSheet(account);
}

bool showsAdoptionNote(const InterfaceState& state, const AppLists::Apps& adopted) {
  return state.hasCompletedWelcome && !state.hasDismissedAdoptionNote && !adopted.empty();
}

// For shown A, B, C and wanted A, D the common start is 1, which gives 2 pops and a push of D.
// Equal stacks give no pops and no pushes. A page that differs takes everything above it along,
// even pages that both stacks hold.
StackChange stackChange(const std::vector<AppRoute>& shown, const std::vector<AppRoute>& wanted) {
  std::size_t common = 0;
  // Both sizes are tested before the elements are compared, so an empty or shorter stack ends the
  // loop without reading past its end.
  while (common < shown.size() && common < wanted.size() && shown[common] == wanted[common])
    ++common;
  return {shown.size() - common,
          std::vector<AppRoute>(wanted.begin() + static_cast<std::ptrdiff_t>(common), wanted.end())};
}

DiscoverState discoverState(const pello::Snapshot& snapshot, const QString& searchText,
                            const AppLists::Apps& discoverApps, std::optional<bool> network,
                            std::int64_t now) {
  using Kind = DiscoverState::Kind;
  const pello::CatalogStatus& catalog = snapshot.catalog;
  const CheckOutcome outcome(snapshot, network);
  DiscoverState state;
  state.symbol = outcome.symbol();
  // The banner needs a fetch time, which the next line dereferences.
  state.banner = catalog.offline && catalog.fetchedAt.has_value();
  if (state.banner) state.bannerText = outcome.bannerText(*catalog.fetchedAt, now);
  // Line breaks are not trimmed: a search for one is a search.
  state.searching = !trimSpacesAndTabs(searchText).isEmpty();
  // If no branch below matches, `kind` keeps its default, loading. That includes being offline
  // with an earlier fetch that listed no app: the banner then stands over the loading state.
  if (state.searching) {
    state.kind = discoverApps.empty() ? Kind::noResults : Kind::results;
  } else if (std::ranges::any_of(snapshot.apps, &pello::AppView::listed)) {
    state.kind = Kind::browse;
  } else if (catalog.offline && !catalog.fetchedAt) {
    state.kind = Kind::offlineNotice;
    state.notice = outcome.firstLaunchText();
  }
  return state;
}

LibraryState libraryState(const pello::Snapshot& snapshot, const AppLists::Apps& libraryApps,
                          std::optional<bool> network) {
  LibraryState state;
  const auto installed = [](const pello::AppView& app) { return app.installed.has_value(); };
  // Counted over the whole snapshot rather than `libraryApps`, so a filter doesn't change the
  // number.
  state.installedCount = int(std::ranges::count_if(snapshot.apps, installed));
  // The installed count is tested first: 0 installed is the empty library whatever the filter
  // gave, while 3 installed with nothing left by the filter is `noUpdates`.
  state.kind = state.installedCount == 0  ? LibraryState::Kind::empty
               : libraryApps.empty()      ? LibraryState::Kind::noUpdates
                                          : LibraryState::Kind::grid;
  // The grid needs no notice, so its notice fields stay blank.
  if (state.kind == LibraryState::Kind::grid) return state;
  if (state.kind == LibraryState::Kind::empty)
    state.noticeDetail = UpdatesScreen::emptyLibraryDetail(snapshot.settings.automaticUpdates);
  if (state.kind == LibraryState::Kind::noUpdates) {
    const CheckOutcome outcome(snapshot, network);
    state.noticeTitle = outcome.failed() ? outcome.title() : text(u"library.noUpdates");
    state.noticeDetail = outcome.failed()
                             ? outcome.detail()
                             : UpdatesScreen::upToDateDetail(snapshot.settings.automaticUpdates);
    state.noticeSymbol = outcome.failed() ? outcome.symbol() : QStringLiteral("checkmark");
  }
  for (const pello::AppView& app : snapshot.apps) {
    // Tested before each push, so ten matching apps give the first four and fewer give them all.
    if (state.noticeApps.size() == libraryNoticeIcons) break;
    if (state.kind == LibraryState::Kind::empty ? app.listed : installed(app))
      state.noticeApps.push_back(app);
  }
  return state;
}

namespace MenuBarContent {

// Restart items bring their own separator, so without any the menu doesn't show two separators in
// a row. Each carries its app's id, since the title holds only the translated name.
std::vector<Item> items(const pello::Snapshot& snapshot) {
  using Kind = Item::Kind;
  UpdatesPresentation presentation{snapshot.apps};
  std::vector<pello::AppView> ready = restartable(presentation);
  std::vector<Item> menu;
  menu.push_back({Kind::status, status(snapshot, presentation, ready), false, {}, {}});
  if (!ready.empty()) {
    menu.push_back({Kind::separator, {}, true, {}, {}});
    for (const pello::AppView& app : ready)
      menu.push_back({Kind::restart,
                      L10n::format(u"menu.restart", L10n::english(u"menu.restart"),
                                   {QString::fromStdString(app.name)}),
                      true, QString::fromStdString(app.id), {}});
  }
  menu.push_back({Kind::separator, {}, true, {}, {}});
  bool checking = snapshot.updates.checking;
  // While a check runs the item stays in place, renamed and disabled, so a second check can't be
  // started from it.
  menu.push_back({Kind::check, text(checking ? u"menu.checking" : u"menu.checkForUpdates"),
                  !checking, {}, QStringLiteral("Ctrl+R")});
  menu.push_back({Kind::open, text(u"menu.openZembrot"), true, {}, QStringLiteral("Ctrl+O")});
  menu.push_back({Kind::settings, text(u"menu.settings"), true, {}, QStringLiteral("Ctrl+,")});
  menu.push_back({Kind::separator, {}, true, {}, {}});
  menu.push_back({Kind::quit, text(u"menu.quit"), true, {}, QStringLiteral("Ctrl+Q")});
  return menu;
}

bool showsDot(const pello::Snapshot& snapshot) { return attentionCount(snapshot) > 0; }

}  // namespace MenuBarContent

bool shouldApplySelfUpdate(bool ready, bool windowsVisible,
                           const std::vector<pello::AppView>& apps) {
  // An open window rules the update out whatever the apps are doing.
  if (!ready || windowsVisible) return false;
  for (const pello::AppView& app : apps) {
    // An app waiting for its user to quit it counts as quiet, as that wait could last
    // indefinitely. Any other activity but idle blocks the update, including a kind added later.
    // With no apps at all nothing blocks it.
    bool quiet = std::holds_alternative<pello::activity::idle>(app.activity) ||
                 std::holds_alternative<pello::activity::waitingForQuit>(app.activity);
    if (!quiet) return false;
  }
  return true;
}

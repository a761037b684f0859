#pragma once
// The window shell's rules, kept out of QML so they can be checked without a screen: the
// sidebar's rows and foot line, the tray menu's items and glyph dot, dismissing the
// sign-in sheet and when a staged self-update may go in.

#include <pello/engine.h>

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "AppLists.h"
#include "InterfaceState.h"
#include "Navigation.h"

class AccountModel;

struct SidebarRow {
  SidebarSection section;
  QString title;
  // A name of the installed symbol font.
  QString symbol;
  // 0 shows no badge.
  int badge = 0;
  QString accessibilityValue;
};

// Always the four sections, in order; the updates row carries the attention count.
std::vector<SidebarRow> sidebarRows(const pello::Snapshot& snapshot);

struct FootLine {
  enum class Kind { none, checking, failed };
  Kind kind = Kind::none;
  // Empty for a spinner (checking) and for no line.
  QString symbol;
  QString text;
};

// Checking beats a failed check, which says why it failed (`network`: whether the system
// has a network, none while it hasn't said); neither gives no line.
FootLine footLine(const pello::Snapshot& snapshot, std::optional<bool> network);

// Closing the waiting sheet (Escape, its Cancel button): the sign-in is cancelled and the
// account model is idle, whether or not a task is still held.
void dismissSignInSheet(AccountModel& account);
// The sheet shows exactly while the account model waits for the browser.
bool showsSignInSheet(const AccountModel& account);
// The window closed the sheet. Only a close while still waiting is the user's dismissal; a
// sign-in that ended on its own closes the sheet too and keeps its outcome (failed stays
// failed for the screen that started it).
void signInSheetClosed(AccountModel& account);

// The Discover screen's note about adopted apps: after the welcome, until dismissed, while
// any app is adopted. Its row shows the first few of them.
bool showsAdoptionNote(const InterfaceState& state, const AppLists::Apps& adopted);
inline constexpr std::size_t adoptionNoteIcons = 4;

// Bringing the shown stack of app pages in line with the navigation path: pop the pages
// past the common start, then push the rest of the path.
struct StackChange {
  std::size_t pops = 0;
  std::vector<AppRoute> pushes;
  friend bool operator==(const StackChange&, const StackChange&) = default;
};
StackChange stackChange(const std::vector<AppRoute>& shown, const std::vector<AppRoute>& wanted);

// What the Discover screen shows: search results (or that there are none) while the
// search text holds more than spaces and tabs, the catalog once it lists an app, and
// before that the notice for a first fetch that can't be made, or a wait for it. Searching
// is tested first, so a search before any catalog says it found nothing. The notice and
// the banner say why the check failed (`network` as for the foot line); the banner's age of
// the catalog is relative to `now` (seconds since 1970).
struct DiscoverState {
  enum class Kind { results, noResults, browse, offlineNotice, loading };
  Kind kind = Kind::loading;
  bool searching = false;
  // The banner over the content: the check failed, with a catalog fetched earlier.
  bool banner = false;
  QString bannerText;
  // The notice's (or the banner's) text and symbol.
  QString notice;
  QString symbol;
};
DiscoverState discoverState(const pello::Snapshot& snapshot, const QString& searchText,
                            const AppLists::Apps& discoverApps, std::optional<bool> network,
                            std::int64_t now);

// What the Library screen shows: its count of installed apps (whatever the filter), and
// the empty library (no app installed), nothing pending under the filter, or the grid.
// The two notices show the first few listed, or installed, apps in the engine's order.
// Nothing pending is "up to date" only after a check that went through, and says what the
// automatic updates setting does; after a failed check it says why it failed.
struct LibraryState {
  enum class Kind { empty, noUpdates, grid };
  Kind kind = Kind::empty;
  int installedCount = 0;
  AppLists::Apps noticeApps;
  // The nothing-pending notice; the empty library's detail too.
  QString noticeTitle;
  QString noticeDetail;
  QString noticeSymbol;
};
LibraryState libraryState(const pello::Snapshot& snapshot, const AppLists::Apps& libraryApps,
                          std::optional<bool> network);
inline constexpr std::size_t libraryNoticeIcons = 4;

namespace MenuBarContent {

struct Item {
  enum class Kind { status, separator, restart, check, open, settings, quit };
  Kind kind;
  QString title;
  bool enabled = true;
  // The app a restart item restarts.
  QString productId;
  // Shown as the item's label only: tray menus take no key equivalents.
  QString shortcut;
};

// The status line says "up to date" only after a check that went through.
std::vector<Item> items(const pello::Snapshot& snapshot);
// The glyph's dot: some app needs the user.
bool showsDot(const pello::Snapshot& snapshot);

}  // namespace MenuBarContent

// A staged self-update goes in only when nothing is looking and no app is mid-operation.
bool shouldApplySelfUpdate(bool ready, bool windowsVisible,
                           const std::vector<pello::AppView>& apps);

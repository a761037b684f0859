#pragma once
// The Updates screen's rules: from one snapshot, the interface state and the clock, what
// the screen shows (the empty state or the pending stack, the hero's face, the deferral
// note, which groups show and their lists, the status line), and the subtitles and notes
// of its rows. Pure functions of their arguments, evaluated on every redraw: nothing here
// refreshes on a timer.

#include <pello/engine.h>

#include <QCollator>
#include <QString>
#include <optional>
#include <string_view>
#include <vector>

#include "AppLists.h"
#include "InterfaceState.h"
#include "Navigation.h"

namespace UpdatesScreen {

// A recent update stays listed this long; one exactly this old still shows.
inline constexpr double recentWindow = 1'209'600;
// A recent update whose app the snapshot no longer holds draws its tile in this colour.
inline constexpr std::string_view fallbackAccent = "#5b54f0";
// Icons in the hero's stack and in the empty state.
inline constexpr std::size_t heroIcons = 5;
inline constexpr std::size_t emptyIcons = 4;
// Release notes longer than this many characters (user-perceived ones) fold to two lines.
inline constexpr qsizetype notesFoldLength = 120;

enum class Content { empty, pending };

struct Hero {
  // Nothing waits after a check that went through; updates wait; or nothing is known to
  // wait because the last check failed.
  enum class Face { upToDate, waiting, failed };
  Face face = Face::upToDate;
  // Ready plus available; none shows the up-to-date face, or the failed one.
  int count = 0;
  // Every pending update is already staged.
  bool onlyReady = false;
  // The waiting face's symbol: "arrow.clockwise" when only ready, else "arrow.down"; the
  // failed face's: why the check failed.
  QString symbol;
  QString titleKey;
  QString title;
  // The up-to-date face's sentence, as the automatic updates setting makes it true; the
  // failed face's, why the check failed and what happens next.
  QString detail;
  // The up-to-date and failed faces' line under the icons: "Looking after 3 apps".
  QString watching;
  // The first few waiting apps, or with nothing waiting the first few installed ones.
  AppLists::Apps icons;
  // The up-to-date and failed faces read out as one: title, detail and watching line.
  QString spoken;

  bool upToDate() const { return face == Face::upToDate; }
};

// A note under the hero (a symbol, a sentence and one button): downloads held back, or a
// failed check while updates wait.
struct DeferralNote {
  QString symbol;
  QString text;
};

struct Groups {
  bool ready = false;
  bool available = false;
  bool recent = false;
  bool yourApps = false;
};

struct State {
  // Installed apps in snapshot order.
  AppLists::Apps installed;
  // Updates of the last two weeks (and any dated ahead of the clock), in stored order.
  std::vector<RecentUpdate> recent;
  AppLists::Apps ready;
  AppLists::Apps available;
  bool canUpdateAll = false;
  // The installed apps by name, stable.
  AppLists::Apps yourApps;

  QString statusKey;
  // The relative date of the last check, when there was one.
  std::optional<QString> statusDate;
  QString statusLine;

  Content content = Content::empty;
  // The empty state's icons: the first few listed apps.
  AppLists::Apps emptyApps;
  // Only in the pending stack.
  Hero hero;
  std::optional<DeferralNote> deferral;
  // The last check failed while updates wait (with nothing waiting, the hero says it).
  std::optional<DeferralNote> failure;
  Groups groups;
};

// `network`: whether the system has a network, none while it hasn't said (CheckOutcome).
State updatesScreenState(const pello::Snapshot& snapshot, const InterfaceState& interface,
                         Seconds1970 now, const QCollator& collator,
                         std::optional<bool> network = std::nullopt);

// The up-to-date sentence: the updates install by themselves only while automatic updates
// are on.
QString upToDateDetail(bool automaticUpdates);
// The same for the Library and Updates screens with nothing installed yet.
QString emptyLibraryDetail(bool automaticUpdates);

// An app waiting in Ready to Install: the user's words for its last error, else its
// state line.
QString readySubtitle(const pello::AppView& app, std::optional<DownloadProgress> progress);
// An app in Available: the release's version and size while nothing runs, else the
// user's words for its last error, else its state line. An unknown size (0) leaves the
// version alone rather than reading "zero bytes".
QString availableSubtitle(const pello::AppView& app, std::optional<DownloadProgress> progress);
// Whether notes fold: longer than `notesFoldLength` characters, or more than one line.
bool showsMore(const QString& notes);
DeferralNote deferralNote(pello::Deferral deferral);
// A recent update as its row shows it, with the app's current record when the snapshot
// still holds it. Without the app the row keeps the recorded name on a tile in
// `fallbackAccent`, with no picture, and can't be opened.
struct RecentRow {
  QString id;  // the update's id: product id "@" target version
  QString productId;
  QString name;
  QString detail;  // "Updated from 1.0 to 1.1"
  QString date;    // when, relative to the moment of drawing
  QString accent;
  QString iconUrl;
  bool opens = false;
  // The row read out as one: name, detail and date.
  QString spoken;
};
RecentRow recentRow(const RecentUpdate& update, const std::optional<pello::AppView>& app,
                    Seconds1970 now);

}  // namespace UpdatesScreen

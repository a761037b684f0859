// The window shell's rules without a screen: sidebar rows, foot line, the tray menu and its
// dot, the sign-in sheet's dismissal, and a staged self-update at a quiet moment.

#include <QTest>
#include <algorithm>

#include "TestSuites.h"
#include "AccountModel.h"
#include "FakeEngine.h"
#include "LogNotifier.h"
#include "MainWindowController.h"
#include "PelloCommands.h"
#include "PelloModel.h"
#include "SelfUpdater.h"
#include "SettingsWindowController.h"
#include "ShellRules.h"
#include "SnapshotFixture.h"
#include "StaticEngine.h"
#include "SystemPermissions.h"
#include "TestSupport.h"
#include "Unavailable.h"
#include "UpdatesScreen.h"

namespace {

// Checks what the window shell shows and does by giving it snapshots, built by the app helpers
// here or parsed from JSON, and comparing the result with tables. The first group of tests calls
// rule functions that turn a snapshot into rows, lines, menus or screen states. The self-update
// and command tests use ShellRig, which puts a real model, updater and windows over a fake engine.
// There stage() must run first to make an update ready; the updater is then called directly, and
// the rig's launches, quits and engine commands show what it did.
pello::AppView shellApp(std::string id, std::string name) {
  pello::AppView app;
  app.id = std::move(id);
  app.name = std::move(name);
  // The installed part is optional and is what makes the app count as installed, so it needs a
  // value before its version can be set.
  app.installed = pello::InstalledView{};
  app.installed->version = "1.0";
  return app;
}

// Both fields are needed for a "Restart A to Update" line in the tray menu: a staged version, and
// the app still running the old one. trayMenuAndDot clears running to show that staged alone isn't
// enough.
pello::AppView stagedRunning(std::string id, std::string name) {
  pello::AppView app = shellApp(std::move(id), std::move(name));
  app.installed->stagedVersion = "2.0";
  app.installed->running = true;
  return app;
}

// Counts as an update the user must act on because automaticUpdates is off. With it on, the same
// app adds nothing to the tray's count, as trayMenuAndDot checks.
pello::AppView askedUpdate(std::string id, std::string name) {
  pello::AppView app = shellApp(std::move(id), std::move(name));
  app.available = pello::ReleaseView{};
  app.available->version = "2.0";
  app.automaticUpdates = false;
  return app;
}

// Flattens a menu to text so that one list comparison covers titles, order, separators and which
// items are disabled.
QStringList menuText(const std::vector<MenuBarContent::Item>& items) {
  QStringList lines;
  for (const auto& item : items) {
    if (item.kind == MenuBarContent::Item::Kind::separator) {
      lines << "-";
      continue;
    }
    lines << (item.enabled ? item.title : item.title + " (disabled)");
  }
  return lines;
}

// The model and its engine for the self-update cases.
struct ShellRig {
  // Shared with the model and the updater, so a test can set failures and read commands on the
  // same engine they use.
  std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
  // Declared before model, which gets a raw pointer to it. Members are destroyed in reverse order,
  // so the account outlasts the model.
  std::unique_ptr<AccountModel> account =
      std::make_unique<AccountModel>(nullptr, QUrl("https://accounts.example"));
  std::unique_ptr<PelloModel> model;
  std::vector<std::pair<QString, QStringList>> launches;
  int quits = 0;
  // Empty means the launch works. The launch function reads it at each call, so a test may set it
  // any time before the updater runs.
  std::optional<QString> launchFailure;
  std::unique_ptr<SelfUpdater> updater;
  // Real windows, judged by the system's own test for a shown titled window.
  std::unique_ptr<MainWindowController> windows;
  std::unique_ptr<SettingsWindowController> settings;

  ShellRig() {
    ModelServices services;
    services.announcer = std::make_shared<SystemAnnouncer>();
    // Quitting apps and changing the login item are replaced by functions that do nothing, so a
    // test run leaves the desktop's own state alone.
    services.quitApp = [](const std::filesystem::path&, bool) {};
    services.applyLoginItem = [](bool, bool) {};
    services.loginItemStatus = [] { return LaunchAtLogin::Status::notRegistered; };
    model = std::make_unique<PelloModel>(engine, account.get(), PelloEnvironment{}, std::nullopt,
                                         std::make_shared<LogNotifier>(),
                                         std::make_shared<PreviewPermissions>(), services);
    // Empty hooks, so nothing outside the test reacts. commandsMenusAndKeys later puts counting
    // functions in place of onShowWindow and its Settings counterpart.
    model->onQuietMoment = [] {};
    model->onShowWindow = [] {};
    SelfUpdater::Services shell;
    // Records the launch instead of starting a program, then reports the failure the test chose.
    // It holds this, which stays valid because ShellRig can't be copied or moved: it has
    // unique_ptr members and a destructor of its own.
    shell.launch = [this](const QString& program, const QStringList& arguments) {
      launches.emplace_back(program, arguments);
      return launchFailure;
    };
    shell.quit = [this] { ++quits; };
    // The one service taken from the real system, so that quietSelfUpdate is decided by windows
    // that are truly on screen rather than by a flag.
    shell.windowsVisible = SelfUpdater::Services::system().windowsVisible;
    updater = std::make_unique<SelfUpdater>(*model, engine, shell);
    windows = std::make_unique<MainWindowController>(*model, false);
    settings = std::make_unique<SettingsWindowController>(*model, windows->engine());
  }

  // Settings goes first because it was built on the engine that windows owns, and both go before
  // the model they were given.
  ~ShellRig() {
    settings.reset();
    windows.reset();
  }

  // Order matters: the engine gets its snapshot, refresh lets the model read it, and only then
  // does the event mark version 2.0 as ready. An empty list of apps still leaves an update ready,
  // with no app activity to hold it back.
  void stage(std::vector<pello::AppView> apps) {
    pello::Snapshot snapshot;
    snapshot.apps = std::move(apps);
    engine->setSnapshot(snapshot);
    model->refresh();
    model->handle(pello::event::pelloUpdateReady{"2.0"});
  }

  // Counts attempts, not successes: a call made to fail with failWith is expected to count as
  // well. The list is kept in a local so that begin and end belong to the same one.
  int applies() const {
    auto calls = engine->commands();
    return int(std::count(calls.begin(), calls.end(), "applyPelloUpdate"));
  }
};

}  // namespace

class ShellTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void sidebarRowsAndFootLine() {
    pello::Snapshot empty;
    auto rows = sidebarRows(empty);
    QStringList titles;
    for (const auto& row : rows) titles << row.title;
    // This order is also what the positions below rely on: index 2 is Updates.
    QCOMPARE(titles, (QStringList{"Discover", "Library", "Updates", "Account"}));
    for (const auto& row : rows) {
      QCOMPARE(row.badge, 0);
      QCOMPARE(row.accessibilityValue, QString());
    }

    struct Case {
      int asked;
      QString value;
    };
    // One and three cover the singular and the plural of the spoken value. With no updates, the
    // loop above expects an empty value and a badge of 0.
    for (const Case& c : {Case{1, "1 update"}, Case{3, "3 updates"}}) {
      pello::Snapshot snapshot;
      for (int i = 0; i < c.asked; ++i)
        snapshot.apps.push_back(askedUpdate("a" + std::to_string(i), "A"));
      auto counted = sidebarRows(snapshot);
      QCOMPARE(counted[2].badge, c.asked);
      QCOMPARE(counted[2].accessibilityValue, c.value);
      // The sum covers Discover, Library and Account in one check, so the count appears on the
      // Updates row alone.
      QCOMPARE(counted[0].badge + counted[1].badge + counted[3].badge, 0);
    }

    // What a failed check says is in aFailedCheckIsToldAsFailedAndWhy.
    struct Line {
      bool checking, offline;
      FootLine::Kind kind;
      QString text;
    };
    // The first row sets both flags to show that a running check hides the offline state. The
    // second clears checking, and the failure comes through.
    for (const Line& l : {Line{true, true, FootLine::Kind::checking, "Checking for updates…"},
                          Line{false, true, FootLine::Kind::failed, "Offline"},
                          Line{false, false, FootLine::Kind::none, ""}}) {
      pello::Snapshot snapshot;
      snapshot.updates.checking = l.checking;
      snapshot.catalog.offline = l.offline;
      // The second argument says that the system has no network, which is why the failed line
      // reads "Offline" here. aFailedCheckIsToldAsFailedAndWhy covers the other answers.
      QCOMPARE(footLine(snapshot, false).kind, l.kind);
      QCOMPARE(footLine(snapshot, false).text, l.text);
    }
    // The same missing network, but a set-up fault takes precedence over it: the line must not
    // blame the connection when going online wouldn't help.
    StaticEngine fallback(snapshotUnavailable("no config"));
    QCOMPARE(footLine(fallback.snapshot(), false).text, QString("Updates unavailable"));
  }

  void trayMenuAndDot() {
    struct Case {
      const char* name;
      std::vector<pello::AppView> apps;
      bool checking;
      QStringList menu;
      bool dot;
    };
    pello::AppView downloading = shellApp("c", "C");
    downloading.activity = pello::activity::downloading{};
    // Starts as an update the user would be asked about and turns automatic updates back on, so
    // that flag is the only difference.
    pello::AppView automatic = askedUpdate("d", "D");
    automatic.automaticUpdates = true;
    pello::AppView stagedIdle = stagedRunning("e", "E");
    stagedIdle.installed->running = false;
    // The closing items shared by all rows but one. While a check runs, "Check for Updates" is
    // replaced by a disabled "Checking for updates…", so that row spells out its whole menu.
    const QStringList tail{"-", "Check for Updates", "Open Zembrot", "Settings…", "-",
                           "Quit Zembrot"};
    // The status line tells one thing at a time. Two staged running apps give "2 updates ready"
    // and a restart line each. With one staged and one merely available, only the staged one is
    // counted, so it says 1 and not 2. A download takes the line over, but the dot still shows for
    // the other app's waiting update.
    std::vector<Case> cases = {
        {"empty", {}, false, QStringList{"All apps up to date (disabled)"} + tail, false},
        {"two staged running",
         {stagedRunning("a", "A"), stagedRunning("b", "B")},
         false,
         QStringList{"2 updates ready (disabled)", "-", "Restart A to Update",
                     "Restart B to Update"} +
             tail,
         true},
        {"checking",
         {},
         true,
         {"All apps up to date (disabled)", "-", "Checking for updates… (disabled)",
          "Open Zembrot", "Settings…", "-", "Quit Zembrot"},
         false},
        {"ready beats available",
         {stagedRunning("a", "A"), askedUpdate("b", "B")},
         false,
         QStringList{"1 update ready (disabled)", "-", "Restart A to Update"} + tail,
         true},
        {"updating, another asked",
         {downloading, askedUpdate("b", "B")},
         false,
         QStringList{"Updating C… (disabled)"} + tail,
         true},
        {"automatic updates aren't counted",
         {automatic},
         false,
         QStringList{"All apps up to date (disabled)"} + tail,
         false},
        {"staged but not running", {stagedIdle}, false,
         QStringList{"All apps up to date (disabled)"} + tail, false},
    };
    for (const Case& c : cases) {
      pello::Snapshot snapshot;
      snapshot.apps = c.apps;
      snapshot.updates.checking = c.checking;
      // QVERIFY2 prints only its message, so the actual menu is joined into it; otherwise a
      // failure wouldn't show which line differed.
      QVERIFY2(menuText(MenuBarContent::items(snapshot)) == c.menu,
               qPrintable(QString(c.name) + ": " +
                          menuText(MenuBarContent::items(snapshot)).join(" | ")));
      QVERIFY2(MenuBarContent::showsDot(snapshot) == c.dot, c.name);
    }
  }

  void dismissingTheSheetCancelsToIdle() {
    AccountModel account(nullptr, QUrl("https://accounts.example"));
    // Set to waiting first, so that ending at idle proves the dismissal cancelled something.
    account.setSignInState(AccountModel::SignInState::waiting);
    dismissSignInSheet(account);
    QCOMPARE(account.signInState(), AccountModel::SignInState::idle);
  }

  void whenTheAdoptionNoteShows() {
    struct Case {
      const char* name;
      bool welcomed, dismissed, adopted, shows;
    };
    // All three must agree: the welcome is done, the note wasn't dismissed, and some app was
    // adopted. Each later row changes one of these from the first, which is the only row that
    // shows the note.
    for (const Case& c : {Case{"welcomed, not dismissed, adopted apps", true, false, true, true},
                          Case{"before the welcome, whatever is adopted", false, false, true, false},
                          Case{"dismissed stays away", true, true, true, false},
                          Case{"nothing adopted", true, false, false, false}}) {
      InterfaceState state;
      state.hasCompletedWelcome = c.welcomed;
      state.hasDismissedAdoptionNote = c.dismissed;
      AppLists::Apps adopted;
      if (c.adopted) adopted.push_back(shellApp("tally", "Tally"));
      QVERIFY2(showsAdoptionNote(state, adopted) == c.shows, c.name);
    }
  }

  void whatDiscoverShows() {
    using Kind = DiscoverState::Kind;
    // Only the apps member, without outer braces, so that a row can add a catalog beside it before
    // closing the object.
    const std::string listed = R"("apps": [{"id": "a", "name": "Alpha", "listed": true}])";
    const std::string unlisted = R"("apps": [{"id": "a", "name": "Alpha", "listed": false}])";
    const QString configText = "Zembrot isn't set up correctly. Try downloading it again.";
    const QString offlineText = "Connect to the internet to see Zembrot apps.";
    struct Case {
      const char* name;
      std::string snapshot;
      QString search;
      Kind kind;
      bool searching;
      bool banner;
      QString notice;
    };
    // Text is trimmed before it counts as a search: the tab and the wide space U+3000 vanish, a
    // line break doesn't, and " alp " finds Alpha. A search is decided before anything about the
    // catalog. After that, offline with no fetchedAt gives a full notice, while offline with one
    // gives a banner over whatever would be shown. A config error changes the notice's wording but
    // does nothing by itself while online.
    for (const Case& c : {
             Case{"spaces and tabs are no search", "{" + listed + "}", " \t\u3000 ", Kind::browse,
                  false, false, {}},
             Case{"a line break is a search", "{" + listed + "}", "\n", Kind::noResults, true,
                  false, {}},
             Case{"a match", "{" + listed + "}", " alp ", Kind::results, true, false, {}},
             Case{"no match", "{" + listed + "}", "  zz ", Kind::noResults, true, false, {}},
             Case{"searching comes before the missing catalog",
                  R"({"catalog": {"offline": true}})", "a", Kind::noResults, true, false, {}},
             Case{"offline before any fetch, set-up fault",
                  R"({"catalog": {"offline": true, "error": {"code": "config", "message": "m"}}})",
                  "", Kind::offlineNotice, false, false, configText},
             Case{"offline before any fetch, server error",
                  R"({"catalog": {"offline": true, "error": {"code": "server", "message": "m"}}})",
                  "", Kind::offlineNotice, false, false, offlineText},
             Case{"offline before any fetch, no error", R"({"catalog": {"offline": true}})", "",
                  Kind::offlineNotice, false, false, offlineText},
             Case{"a set-up fault while online waits",
                  R"({"catalog": {"error": {"code": "config", "message": "m"}}})", "",
                  Kind::loading, false, false, {}},
             Case{"fetched, only unlisted apps", "{" + unlisted + R"(, "catalog": {"fetchedAt": 5}})",
                  "", Kind::loading, false, false, {}},
             Case{"offline after a fetch: the catalog under the banner",
                  "{" + listed + R"(, "catalog": {"fetchedAt": 5, "offline": true}})", "",
                  Kind::browse, false, true, {}},
             Case{"offline after a fetch of unlisted apps: the wait under the banner",
                  "{" + unlisted + R"(, "catalog": {"fetchedAt": 5, "offline": true}})", "",
                  Kind::loading, false, true, {}}}) {
      const pello::Snapshot snapshot = snapshotFromJSON(c.snapshot);
      // Without a network: the notice says so.
      const DiscoverState state =
          discoverState(snapshot, c.search, AppLists::discoverApps(snapshot, c.search), false, 0);
      // The matches were worked out by discoverApps from the same search text, so kind tells how
      // the two functions agree on trimming as well as which state was chosen.
      QVERIFY2(state.kind == c.kind, c.name);
      QVERIFY2(state.searching == c.searching, c.name);
      QVERIFY2(state.banner == c.banner, c.name);
      QCOMPARE(state.notice, c.notice);
    }
  }

  // A check that failed is never "up to date" and never "Last checked": every screen says it
  // failed, and why: "offline" only while the system has no network, else the server can't
  // be reached. The engine gives the failure's time as its last check in either case.
  void aFailedCheckIsToldAsFailedAndWhy() {
    using Face = UpdatesScreen::Hero::Face;
    // A fixed present in seconds, so that ages in the texts don't depend on when the test runs:
    // at(7200) is 1799992800 and reads as "2 hours ago", at(60) as "1 minute ago".
    constexpr std::int64_t now = 1'800'000'000;
    const auto at = [](std::int64_t ago) { return std::to_string(now - ago); };
    const std::string current =
        R"({"id": "a", "name": "Alpha", "listed": true, "installed": {"version": "1.0"}})";
    const std::string waiting =
        R"({"id": "a", "name": "Alpha", "listed": true, "automaticUpdates": false,
            "installed": {"version": "1.0"}, "available": {"version": "1.1"}})";
    // The engine's record of a refused connection: its code says "offline" whatever the cause.
    const std::string refused = R"("error": {"code": "offline", "message": "Connection refused"})";
    // The catalog is two hours old while lastCheck is six seconds ago. Screens must give the age
    // of the last successful fetch, so a text built from lastCheck would be caught at once.
    const std::string failedLater = R"("catalog": {"fetchedAt": )" + at(7200) +
                                    R"(, "offline": true, )" + refused + R"(}, "updates": {"lastCheck": )" +
                                    at(6) + "}";
    // Without fetchedAt there is no success to date, so the status line leaves out "Last checked"
    // altogether, even though lastCheck is set.
    const std::string neverFetched = R"("catalog": {"offline": true, )" + refused +
                                     R"(}, "updates": {"lastCheck": )" + at(6) + "}";
    const QString unreachable = "Zembrot can't reach its server right now. It tries again on its own.";
    const QString offline = "You're offline. Zembrot checks again once you're back online.";
    const QString failed = "Couldn't check for updates";
    struct Case {
      const char* name;
      std::string snapshot;
      // Empty means the system hasn't said yet. That is treated like a working network, so the
      // texts blame the server; only a definite false makes them say offline.
      std::optional<bool> network;
      QString foot;        // the sidebar's foot line
      QString discover;    // the banner over the catalog, or the notice without one
      QString status;      // the Updates screen's status line
      Face face;
      // Title and detail joined by "|". Empty means that the Updates screen shows no hero, and the
      // row's face is then not looked at.
      QString hero;        // the hero's title and detail
      QString note;        // the note under a waiting hero
      QString library;     // the Library's notice with nothing pending
      QString tray;        // the tray menu's status line
    };
    // Each row is one situation seen from every screen, so the texts can't drift apart. Rows two
    // to four share a snapshot and differ only in the network's state. When an update waits, the
    // hero and the tray speak of the update, and the failure moves to the note below. The last
    // row's config error outranks the working network in the foot line and the catalog notice.
    const Case cases[] = {
        {"the check went through", "{\"apps\": [" + current + R"(], "catalog": {"fetchedAt": )" +
             at(60) + R"(}, "updates": {"lastCheck": )" + at(60) + "}}",
         true, "", "", "Automatic updates are on. Last checked 1 minute ago.", Face::upToDate,
         "Everything's up to date|Zembrot checks in the background and installs updates for you.",
         "", "All your apps are up to date.", "All apps up to date"},
        {"failed with the network up", "{\"apps\": [" + current + "], " + failedLater + "}", true,
         "Can't reach server", "Zembrot can't reach its server. Showing apps as of 2 hours ago.",
         "Automatic updates are on. Last checked 2 hours ago.", Face::failed,
         failed + "|" + unreachable, "", failed, failed},
        {"failed with the network down", "{\"apps\": [" + current + "], " + failedLater + "}",
         false, "Offline", "You're offline. Showing apps as of 2 hours ago.",
         "Automatic updates are on. Last checked 2 hours ago.", Face::failed,
         failed + "|" + offline, "", failed, failed},
        {"failed before the system says whether it has a network",
         "{\"apps\": [" + current + "], " + failedLater + "}", std::nullopt, "Can't reach server",
         "Zembrot can't reach its server. Showing apps as of 2 hours ago.",
         "Automatic updates are on. Last checked 2 hours ago.", Face::failed,
         failed + "|" + unreachable, "", failed, failed},
        {"failed while an update waits", "{\"apps\": [" + waiting + "], " + failedLater + "}", true,
         "Can't reach server", "Zembrot can't reach its server. Showing apps as of 2 hours ago.",
         "Automatic updates are on. Last checked 2 hours ago.", Face::waiting,
         "1 update available|", unreachable, "", "1 update available"},
        {"the first check failed with the network up", "{" + neverFetched + "}", true,
         "Can't reach server",
         "Zembrot can't reach its server to show its apps. Try again in a moment.",
         "Automatic updates are on.", Face::upToDate, "", "", "", failed},
        {"the first check failed with the network down", "{" + neverFetched + "}", false, "Offline",
         "Connect to the internet to see Zembrot apps.", "Automatic updates are on.",
         Face::upToDate, "", "", "", failed},
        {"the fallback engine", R"({"catalog": {"offline": true, "error": {"code": "config",
             "message": "m"}}})",
         true, "Updates unavailable", "Zembrot isn't set up correctly. Try downloading it again.",
         "Automatic updates are on.", Face::upToDate, "", "", "", failed},
    };
    for (const Case& c : cases) {
      const pello::Snapshot snapshot = snapshotFromJSON(c.snapshot);
      QCOMPARE(footLine(snapshot, c.network).text, c.foot);

      const DiscoverState discover =
          discoverState(snapshot, {}, AppLists::discoverApps(snapshot, {}), c.network, now);
      // A state has either a banner over the catalog or a notice in its place, and with neither
      // the notice is empty, as the first row expects.
      QCOMPARE(discover.banner ? discover.bannerText : discover.notice, c.discover);

      const UpdatesScreen::State updates = UpdatesScreen::updatesScreenState(
          snapshot, {}, double(now), AppLists::libraryCollator(), c.network);
      QCOMPARE(updates.statusLine, c.status);
      if (updates.content == UpdatesScreen::Content::pending) {
        QVERIFY2(updates.hero.face == c.face, c.name);
        QCOMPARE(updates.hero.title + "|" + updates.hero.detail, c.hero);
      } else {
        // Not idle: without a hero the row must expect none. A row that names a hero text fails
        // here if the screen didn't get to the pending content.
        QCOMPARE(QString(), c.hero);
      }
      QCOMPARE(updates.failure ? updates.failure->text : QString(), c.note);

      // Asked with the updates filter, so the notice is about updates. It stays empty when one is
      // pending, and when no app is installed.
      const LibraryState library = libraryState(
          snapshot,
          AppLists::libraryApps(snapshot, LibraryFilter::updates, {}, AppLists::libraryCollator()),
          c.network);
      QCOMPARE(library.noticeTitle, c.library);
      // The tray's first item is its status line. The menu isn't told about the network, so it
      // says that the check failed but not why.
      QCOMPARE(MenuBarContent::items(snapshot).front().title, c.tray);
    }
  }

  void whatTheLibraryShows() {
    using Kind = LibraryState::Kind;
    // In the engine's order: five listed apps, of which the second, fourth and fifth are
    // installed, and an installed app the catalog doesn't list.
    const std::string apps = R"("apps": [
        {"id": "a", "name": "A", "listed": true},
        {"id": "b", "name": "B", "listed": true, "installed": {"version": "1"}},
        {"id": "c", "name": "C", "listed": true},
        {"id": "d", "name": "D", "listed": true, "installed": {"version": "1"}},
        {"id": "e", "name": "E", "listed": true, "installed": {"version": "1"}},
        {"id": "f", "name": "F", "listed": false, "installed": {"version": "1"}}])";
    // X sits second and isn't listed, so it must be skipped; G is the fifth listed app and falls
    // past the limit of four. That leaves A, C, D and E.
    const std::string nothingInstalled = R"("apps": [
        {"id": "a", "name": "A", "listed": true}, {"id": "x", "name": "X", "listed": false},
        {"id": "c", "name": "C", "listed": true}, {"id": "d", "name": "D", "listed": true},
        {"id": "e", "name": "E", "listed": true}, {"id": "g", "name": "G", "listed": true}])";
    struct Case {
      const char* name;
      std::string snapshot;
      LibraryFilter filter;
      Kind kind;
      int count;
      std::vector<std::string> noticeApps;
    };
    // With nothing installed the notice suggests listed apps, whatever the filter: the "{}" row
    // asks for updates and still gets empty rather than noUpdates. With apps installed but none
    // pending, it shows the installed ones instead, and F belongs there although the catalog
    // doesn't list it. A grid needs no notice apps.
    for (const Case& c : {
             Case{"nothing installed: the first four listed", "{" + nothingInstalled + "}",
                  LibraryFilter::all, Kind::empty, 0, {"a", "c", "d", "e"}},
             Case{"nothing listed or installed", "{}", LibraryFilter::updates, Kind::empty, 0, {}},
             Case{"installed apps, all shown", "{" + apps + "}", LibraryFilter::all, Kind::grid,
                  4, {}},
             Case{"nothing pending: the first four installed, unlisted ones too",
                  "{" + apps + "}", LibraryFilter::updates, Kind::noUpdates, 4,
                  {"b", "d", "e", "f"}}}) {
      const pello::Snapshot snapshot = snapshotFromJSON(c.snapshot);
      const LibraryState state = libraryState(
          snapshot, AppLists::libraryApps(snapshot, c.filter, {}, AppLists::libraryCollator()),
          std::nullopt);
      QVERIFY2(state.kind == c.kind, c.name);
      // The count is of installed apps and ignores the filter: both rows with B, D, E and F expect
      // 4, although the updates filter leaves nothing to show.
      QCOMPARE(state.installedCount, c.count);
      std::vector<std::string> ids;
      for (const auto& app : state.noticeApps) ids.push_back(app.id);
      QVERIFY2(ids == c.noticeApps, c.name);
    }
  }

  void quietSelfUpdate() {
    enum class Shown { none, mainWindow, settingsWindow };
    struct Case {
      const char* name;
      Shown shown;
      pello::Activity activity;
      std::optional<pello::PelloError> failure;
      int applies;
      bool launched;
      bool quit;
      bool stillReady;
      const char* logged;
    };
    // A visible window or a download holds the update back, so nothing is attempted. An app
    // waiting for quit doesn't. After a successful attempt the program starts the new copy and
    // quits. After a failed one it does neither, logs the reason, and keeps the update ready only
    // for Busy, where a later try may work; with nothing to put in place it stops being ready.
    std::vector<Case> cases = {
        {"main window visible", Shown::mainWindow, pello::activity::idle{}, {}, 0, false, false,
         true, nullptr},
        {"Settings window visible", Shown::settingsWindow, pello::activity::idle{}, {}, 0, false,
         false, true, nullptr},
        {"an app downloading", Shown::none, pello::activity::downloading{}, {}, 0, false, false,
         true, nullptr},
        {"closed, idle", Shown::none, pello::activity::idle{}, {}, 1, true, true, true, nullptr},
        {"closed, waiting for quit", Shown::none, pello::activity::waitingForQuit{}, {}, 1, true,
         true, true, nullptr},
        {"nothing to put in place", Shown::none, pello::activity::idle{},
         pello::PelloError(pello::PelloError::NothingToRollBack{}), 1, false, false, false,
         "The Zembrot app's update couldn't be put in place: "},
        {"engine busy", Shown::none, pello::activity::idle{},
         pello::PelloError(pello::PelloError::Busy{}), 1, false, false, true,
         "The Zembrot app's update couldn't be put in place: "},
    };
    for (const Case& c : cases) {
      // Declared before the rig so that it also outlives it and catches lines logged while the rig
      // is built or torn down.
      TestLogSink log;
      ShellRig rig;
      pello::AppView app = shellApp("a", "A");
      app.activity = c.activity;
      rig.stage({app});
      if (c.shown == Shown::mainWindow) rig.windows->show();
      if (c.shown == Shown::settingsWindow) rig.settings->show();
      // Set after staging and just before the updater runs, and only for this one command.
      if (c.failure) rig.engine->failWith("applyPelloUpdate", *c.failure);
      rig.updater->applyIfQuiet();
      QVERIFY2(rig.applies() == c.applies, c.name);
      QVERIFY2(rig.launches.empty() == !c.launched, c.name);
      // The check above has already left the test if a launch was expected and none came, so the
      // first entry exists here. "--relaunched" is the only argument the new copy gets.
      if (c.launched) {
        QCOMPARE(rig.launches[0].first, QString("/opt/zembrot-pello"));
        QCOMPARE(rig.launches[0].second, QStringList{"--relaunched"});
      }
      QVERIFY2((rig.quits == 1) == c.quit, c.name);
      QVERIFY2(rig.model->pelloUpdateReady().has_value() == c.stillReady, c.name);
      auto lines = log.lines();
      // Compares only the start of the line, because the engine's own error text follows it. The
      // null test comes first, so rows that expect no line never pass a null pointer to
      // starts_with, and found stays false for them.
      bool found = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return c.logged && line.starts_with(c.logged);
      });
      QVERIFY2(found == (c.logged != nullptr), c.name);
    }
  }

  void aFailedLaunchStillQuits() {
    TestLogSink log;
    ShellRig rig;
    rig.stage({});
    // By now the update is already in place, so staying open would keep the old copy running. The
    // failed start is logged with its reason, and the quit still happens.
    rig.launchFailure = QString("No such file");
    rig.updater->applyIfQuiet();
    QCOMPARE(rig.quits, 1);
    auto lines = log.lines();
    QVERIFY(std::find(lines.begin(), lines.end(), "The new copy didn't start: No such file") !=
            lines.end());
  }

  void aQuietMomentDuringTheRestartStartsNoSecondCopy() {
    ShellRig rig;
    rig.stage({});
    rig.updater->applyIfQuiet();
    // The update is still marked ready after the first call, as the "closed, idle" row shows, so
    // that mark can't be what stops the second. The updater has to know by itself that a restart
    // is under way.
    rig.updater->applyIfQuiet();
    QCOMPARE(rig.applies(), 1);
    QCOMPARE(rig.launches.size(), std::size_t(1));
    QCOMPARE(rig.quits, 1);
  }

  void commandsMenusAndKeys() {
    using Command = PelloCommands::Command;
    QStringList menus;
    // Each menu becomes one line, items as title and shortcut with "-" for a separator, so that a
    // moved item or a changed key shows up in the comparison below.
    for (const auto& menu : PelloCommands::menus()) {
      QStringList items;
      for (const auto& item : menu.items)
        items << (item.separator ? QString("-") : item.title + " " + item.shortcut);
      menus << menu.title + ": " + items.join(" | ");
    }
    QCOMPARE(menus, (QStringList{
                        "Zembrot: Settings… Ctrl+, | Check for Updates Ctrl+R | - | "
                        "Quit Zembrot Ctrl+Q",
                        "Edit: Undo Ctrl+Z | Redo Ctrl+Shift+Z | - | Cut Ctrl+X | Copy Ctrl+C | "
                        "Paste Ctrl+V | Select All Ctrl+A | - | Find Ctrl+F",
                        "Go: Discover Ctrl+1 | Library Ctrl+2 | Updates Ctrl+3 | Account Ctrl+4 | "
                        "- | Settings… Ctrl+5",
                    }));

    // Every key once, each with what it does; the text commands' keys are the text field's.
    struct Key {
      const char* sequence;
      Command command;
    };
    const Key keys[] = {
        {"Ctrl+,", Command::openSettings}, {"Ctrl+R", Command::checkForUpdates},
        {"Ctrl+Q", Command::quit},         {"Ctrl+F", Command::find},
        {"Ctrl+1", Command::showDiscover}, {"Ctrl+2", Command::showLibrary},
        {"Ctrl+3", Command::showUpdates},  {"Ctrl+4", Command::showAccount},
        {"Ctrl+5", Command::openSettings}, {"Ctrl+O", Command::showWindow},
    };
    auto bindings = PelloCommands::shortcuts();
    // Together with the loop this makes the match exact: equal sizes and each listed key found
    // once leave no room for an extra or doubled binding. Undo, Cut and the other text commands
    // appear in the menus above but must not be bound here. Settings has two keys, and Ctrl+O has
    // no menu item.
    QCOMPARE(bindings.size(), std::size(keys));
    for (const Key& key : keys) {
      auto found = std::count_if(bindings.begin(), bindings.end(), [&](const auto& binding) {
        return binding.sequence == key.sequence && binding.command == key.command;
      });
      QVERIFY2(found == 1, key.sequence);
    }

    // What the commands do to the model, the engine and the windows.
    struct Effect {
      Command command;
      SidebarSection section;
      bool pathKept;
      int shown, settings, checks, searches;
    };
    // The model starts on Discover, so showDiscover stays where it is and keeps the path, while
    // showLibrary changes section and drops it. Find also drops it, and asks for the search field
    // once. Checking for updates and opening Settings leave the main window alone, so neither
    // counts as showing it.
    const Effect effects[] = {
        {Command::showLibrary, SidebarSection::library, false, 1, 0, 0, 0},
        {Command::showDiscover, SidebarSection::discover, true, 1, 0, 0, 0},
        {Command::find, SidebarSection::discover, false, 1, 0, 0, 1},
        {Command::checkForUpdates, SidebarSection::discover, true, 0, 0, 1, 0},
        {Command::openSettings, SidebarSection::discover, true, 0, 1, 0, 0},
        {Command::showWindow, SidebarSection::discover, true, 1, 0, 0, 0},
    };
    for (const Effect& e : effects) {
      ShellRig rig;
      int shown = 0, settings = 0;
      rig.model->onShowWindow = [&] { ++shown; };
      rig.model->onOpenSettings = [&] { ++settings; };
      // A path with one entry, so that a command which clears it can be told from one that
      // doesn't.
      rig.model->setPath({AppRoute{"a"}});
      PelloCommands::perform(e.command, *rig.model);
      // The enumerator's own name, used as the message when a check fails.
      const char* name = QMetaEnum::fromType<Command>().valueToKey(int(e.command));
      QVERIFY2(rig.model->section() == e.section, name);
      // Holds when exactly one side is true: a kept path must not be empty, and a dropped one must
      // be.
      QVERIFY2(rig.model->path().empty() != e.pathKept, name);
      QVERIFY2(shown == e.shown && settings == e.settings, name);
      auto calls = rig.engine->commands();
      QVERIFY2(std::count(calls.begin(), calls.end(), "checkForUpdates") == e.checks, name);
      QVERIFY2(rig.model->searchRequests() == e.searches, name);
    }
  }

  void quitWithReadyAppliesOnceMoreAndLaunchesNothing() {
    ShellRig rig;
    rig.stage({});
    // Even a refused attempt isn't repeated: at quit there is one try, with no new copy started
    // and no further quit asked for. This is where applyAtQuit differs from applyIfQuiet.
    rig.engine->failWith("applyPelloUpdate", pello::PelloError(pello::PelloError::Busy{}));
    rig.updater->applyAtQuit();
    QCOMPARE(rig.applies(), 1);
    QVERIFY(rig.launches.empty());
    QCOMPARE(rig.quits, 0);

    // Never staged, so no update is ready and quitting must not send the engine any apply command.
    ShellRig idle;
    idle.updater->applyAtQuit();
    QCOMPARE(idle.applies(), 0);
  }
};

// As in the other suites, the include that follows holds the meta-object code for the Q_OBJECT
// class above and has to come after it.
PELLO_TEST_MAIN(ShellTest)
#include "shell_test.moc"

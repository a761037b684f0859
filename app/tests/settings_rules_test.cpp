// The Settings window's and the Account screen's rules (tester, approval row, beta lock,
// the Apps tab's list, the manager's own update status, the privacy address, the account
// state and initials) and the model's intents behind them (links, the manager's update,
// moving to Applications, the licences file beside Info.plist).

#include <QSignalSpy>
#include <QTest>
#include <nlohmann/json.hpp>

#include "AboutRules.h"
#include "AccountRules.h"
#include "PelloEnvironment.h"
#include "SettingsFixture.h"
#include "SettingsRules.h"
#include "SettingsShell.h"
#include "SnapshotFixture.h"
#include "TestSuites.h"
#include "TestSupport.h"

namespace {

// Compares the rules behind the Settings window and the Account screen with tables of expected
// results, one row per case. Most rows hold a snapshot as JSON text, which this helper parses
// before a rule function reads it. The later tests go one level up: a SettingsFixture supplies a
// model, a SettingsShell shows what the window would read from it, and the fixture records opened
// addresses, engine commands, permission calls and error lines. Each test or table row that needs
// a fixture makes a new one, so those records start empty and can be compared whole.
pello::Snapshot snapshot(const std::string& json) { return snapshotFromJSON(json); }

// Joins name and id as in "App 2/a2", so that a comparison also tells apart two apps whose names
// differ only in case, and shows which came first.
QStringList names(const AppLists::Apps& apps) {
  QStringList result;
  for (const auto& app : apps) result << QString::fromStdString(app.name) + "/" +
                                             QString::fromStdString(app.id);
  return result;
}

}  // namespace

class SettingsRulesTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void theApprovalRowNeedsAllThree() {
    using State = LaunchAtLogin::State;
    struct Case {
      bool sandboxed;
      bool launchAtLogin;
      State loginItem;
      bool shown;
    };
    // The first row meets all three conditions: no sandbox, launch at login wanted, approval
    // pending. Each later row breaks just one of them, and the last two do so through different
    // login item states.
    for (const Case& c : {Case{false, true, State::needsApproval, true},
                          Case{false, false, State::needsApproval, false},
                          Case{true, true, State::needsApproval, false},
                          Case{false, true, State::on, false},
                          Case{false, true, State::unavailable, false}}) {
      // Being sandboxed is told by the root having a value at all, so the other rows pass an empty
      // optional rather than an empty path.
      std::optional<std::filesystem::path> root;
      if (c.sandboxed) root = "/tmp/sandbox";
      QCOMPARE(SettingsRules::approvalRowShown(root, c.launchAtLogin, c.loginItem), c.shown);
    }
  }

  void onlyASignedInTesterOnAlphaLocksBeta() {
    struct Case {
      const char* name;
      const char* json;
      bool tester;
      bool betaDisabled;
    };
    // The stored alphaChannel setting outlives the right to use it, so the first two rows keep it
    // on without a tester account and expect beta to stay unlocked. The third row has the tester
    // but not the setting.
    const Case cases[] = {
        {"signed out, alpha stored on", R"({"settings": {"alphaChannel": true}})", false, false},
        {"not a tester, alpha stored on",
         R"({"account": {"name": "A", "tester": false}, "settings": {"alphaChannel": true}})",
         false, false},
        {"a tester without alpha", R"({"account": {"name": "A", "tester": true}})", true, false},
        {"a tester on alpha",
         R"({"account": {"name": "A", "tester": true}, "settings": {"alphaChannel": true}})",
         true, true},
    };
    for (const Case& c : cases) {
      const auto snap = snapshot(c.json);
      // QVERIFY2 with the row's name says which case broke; a plain comparison in a loop would
      // give the same source line for all rows.
      QVERIFY2(SettingsRules::isTester(snap) == c.tester, c.name);
      QVERIFY2(SettingsRules::betaDisabled(snap) == c.betaDisabled, c.name);
    }
  }

  void theAppsTabListsUpdatableInstalledAppsByName() {
    // Only the pello and direct sources stay in the list; store, packageManager and flatpak apps
    // drop out, and so does N, which isn't installed. App 10 comes first in the snapshot yet must
    // end last, because 2 is less than 10.
    const auto snap = snapshot(R"({"apps": [
      {"id": "a10", "name": "App 10", "installed": {"source": "pello"}},
      {"id": "a2", "name": "App 2", "installed": {"source": "direct"}},
      {"id": "s", "name": "S", "installed": {"source": "store"}},
      {"id": "p", "name": "P", "installed": {"source": "packageManager"}},
      {"id": "f", "name": "F", "installed": {"source": "flatpak"}},
      {"id": "n", "name": "N"},
      {"id": "a2l", "name": "app 2", "installed": {"source": "pello"}}
    ]})");
    // Numbers by value, case aside, equal names in snapshot order.
    QCOMPARE(names(SettingsRules::appsTabList(snap, AppLists::libraryCollator())),
             (QStringList{"App 2/a2", "app 2/a2l", "App 10/a10"}));
  }

  void theSelfUpdateStatusIsTheFirstCaseThatHolds() {
    using Kind = AboutRules::SelfUpdateStatus::Kind;
    using Status = AboutRules::SelfUpdateStatus;
    const std::optional<std::string> installed = "/opt/zembrot-pello";
    const std::optional<std::string> none;
    struct Case {
      const char* name;
      AppLocation location;
      std::optional<std::string> pelloPath;
      std::optional<std::string> ready;
      const char* json;
      // After the kind come the version, a flag that is true while the update downloads, and a
      // flag that is true once a check went through with nothing to offer. Fields a row leaves out
      // keep their defaults.
      Status expected;
    };
    // Checking, a past check and an available 2.1 hold at the same time here, so a row using it
    // shows which case wins and not merely which case applies.
    const char* everything = R"({"updates": {"checking": true, "lastCheck": 1},
      "pello": {"id": "pello", "available": {"version": "2.1"}}})";
    // Rows run roughly in order of precedence. Outside Applications with no installed path, move
    // wins even over a ready 2.0; with a path, ready wins over checking, and checking over the
    // available 2.1. In the last row lastCheck is 5 but the catalog dates from 1 and holds an
    // error, so the status must not claim a successful check.
    const Case cases[] = {
        {"can't replace itself outside Applications", AppLocation::elsewhere, none, "2.0",
         everything, {Kind::move}},
        {"the development copy never moves", AppLocation::development, none, std::nullopt,
         R"({})", {Kind::checkForUpdates}},
        {"ready while checking", AppLocation::elsewhere, installed, "2.0", everything,
         {Kind::ready, "2.0"}},
        {"checking", AppLocation::applications, installed, std::nullopt, everything,
         {Kind::checking}},
        {"available while downloading", AppLocation::applications, installed, std::nullopt,
         R"({"pello": {"id": "pello", "activity": {"kind": "downloading"},
             "available": {"version": "2.1"}}})",
         {Kind::available, "2.1", true}},
        {"available and idle", AppLocation::applications, installed, std::nullopt,
         R"({"pello": {"id": "pello", "available": {"version": "2.1"}}})",
         {Kind::available, "2.1", false}},
        {"checked, nothing available", AppLocation::applications, installed, std::nullopt,
         R"({"updates": {"lastCheck": 1}, "pello": {"id": "pello"}})",
         {Kind::checkForUpdates, "", false, true}},
        {"never checked", AppLocation::applications, installed, std::nullopt,
         R"({"pello": {"id": "pello"}})", {Kind::checkForUpdates}},
        {"no record of its own", AppLocation::applications, installed, std::nullopt,
         R"({"updates": {"lastCheck": 1}})", {Kind::checkForUpdates}},
        {"the last check failed", AppLocation::applications, installed, std::nullopt,
         R"({"updates": {"lastCheck": 5}, "catalog": {"fetchedAt": 1, "offline": true,
             "error": {"code": "offline", "message": "m"}}, "pello": {"id": "pello"}})",
         {Kind::checkForUpdates}},
    };
    for (const Case& c : cases) {
      const auto status =
          AboutRules::selfUpdateStatus(c.location, c.pelloPath, c.ready, snapshot(c.json));
      QVERIFY2(status == c.expected, c.name);
    }
  }

  void releaseNotesNeedText() {
    struct Case {
      const char* json;
      std::optional<std::string> notes;
    };
    // An empty notes string counts as no notes, the same as a missing field or a missing release.
    // Text with markup comes back unchanged: "<b>x" is neither stripped nor escaped by this rule.
    for (const Case& c : {
             Case{R"({})", std::nullopt},
             Case{R"({"pello": {"id": "pello"}})", std::nullopt},
             Case{R"({"pello": {"id": "pello", "available": {"version": "2"}}})", std::nullopt},
             Case{R"({"pello": {"id": "pello", "available": {"version": "2", "notes": ""}}})",
                  std::nullopt},
             Case{R"({"pello": {"id": "pello", "available": {"version": "2", "notes": "<b>x"}}})",
                  "<b>x"},
         })
      QCOMPARE(AboutRules::releaseNotes(snapshot(c.json)), c.notes);
  }

  void thePrivacyPageIsOnlyAnAbsoluteWebAddress() {
    struct Case {
      const char* website;
      const char* url;  // none: no link
    };
    for (const Case& c : {Case{"https://x.org/app", "https://x.org/app/privacy"},
                          Case{"https://x.org/app/", "https://x.org/app/privacy"},
                          Case{"http://x.org", "http://x.org/privacy"},
                          Case{"HTTPS://x.org/a%20b", "https://x.org/a%20b/privacy"},
                          Case{"javascript:alert(1)", nullptr},
                          Case{"file:///etc/passwd", nullptr},
                          Case{"https:///nohost", nullptr},
                          Case{"/relative/path", nullptr},
                          Case{"not a url", nullptr},
                          Case{"", nullptr}}) {
      const auto url = AboutRules::privacyUrl(c.website);
      // Must come before the next line: QVERIFY2 leaves the test on failure, so url is
      // dereferenced only when it has a value.
      QVERIFY2(url.has_value() == (c.url != nullptr), c.website);
      // FullyEncoded keeps "%20" in the text; a decoded form would show a space and not match the
      // expected address.
      if (c.url) QCOMPARE(url->toString(QUrl::FullyEncoded), QString(c.url));
    }
  }

  void initialsTakeTwoWordsSplitAtSpaces() {
    struct Case {
      QString name;
      QString initials;
    };
    // Runs of spaces count as one break and a third word is ignored, so "  ada   b c " gives AB. A
    // tab doesn't split, so "ada\tb" is one word. A letter keeps its combining accent, and
    // uppercasing may lengthen it: ß becomes SS, hence SSX. With no word left the result is "?".
    for (const Case& c : {Case{"Ada Lovelace", "AL"}, Case{"  ada   b c ", "AB"},
                          Case{"ada\tb", "A"}, Case{u"élan"_qs, u"É"_qs},
                          Case{u"e\u0301lan x"_qs, u"E\u0301X"_qs},
                          Case{u"ßtraße x"_qs, "SSX"}, Case{"", "?"}, Case{"   ", "?"},
                          Case{"ada", "A"}}) {
      QCOMPARE(AccountRules::avatarInitials(c.name), c.initials);
    }
  }

  void theAccountScreenFollowsTheSnapshotFirst() {
    using State = AccountRules::AccountScreenState;
    struct Case {
      const char* json;
      bool hasSession;
      State state;
    };
    // An account in the snapshot decides alone, whatever hasSession says. The session matters only
    // without one: it then separates waiting for the account from being signed out.
    for (const Case& c : {Case{R"({"account": {"name": "A"}})", false, State::signedIn},
                          Case{R"({"account": {"name": "A"}})", true, State::signedIn},
                          Case{R"({})", true, State::waiting},
                          Case{R"({})", false, State::signedOut}}) {
      QCOMPARE(AccountRules::accountScreenState(snapshot(c.json), c.hasSession), c.state);
    }
  }

  void linksOpenOnlyWhatTheyShow() {
    struct Case {
      const char* name;
      const char* website;
      bool licences;
      QStringList privacy;  // what openPrivacyPage opens
    };
    for (const Case& c :
         {Case{"a web address", "https://x.org/app", true, {"https://x.org/app/privacy"}},
          Case{"a script address", "javascript:alert(1)", false, {}}}) {
      SettingsFixture fixture;
      // Set before componentComplete, the order QML itself keeps: that call tells a component that
      // its properties have their values.
      fixture.setProperty("licences", c.licences);
      fixture.componentComplete();
      fixture.load(QString(R"({"pello": {"id": "pello", "website": "%1"}})").arg(c.website));
      SettingsShell shell;
      shell.setModel(fixture.model());
      // What the shell offers and what the model opens are checked against the same row, so a link
      // can't be shown that leads nowhere, nor hidden while its intent still opens something.
      QVERIFY2(shell.about().value("hasPrivacyLink").toBool() == !c.privacy.isEmpty(), c.name);
      QVERIFY2(shell.about().value("hasLicences").toBool() == c.licences, c.name);
      fixture.model()->openPrivacyPage();
      QCOMPARE(fixture.openedUrls(), c.privacy);
      fixture.model()->openLicences();
      fixture.model()->openAccountPage();
      // openedUrls keeps growing within a row, so the expected list starts with the privacy
      // address and adds the rest in call order. The script address row ends with the account page
      // alone, since the other two intents open nothing there.
      QStringList expected = c.privacy;
      if (c.licences) expected << QUrl::fromLocalFile(fixture.licencesPath()).toString();
      expected << "https://accounts.example/account";
      QCOMPARE(fixture.openedUrls(), expected);
    }
  }

  void theManagersUpdateIsTheUsersOwnBeforeTheEngineStartsIt() {
    SettingsFixture fixture;
    fixture.componentComplete();
    fixture.load(R"({"pello": {"id": "pello", "available": {"version": "2.1"}}})");
    bool markedFirst = false;
    // Looks at the mark at the moment the engine receives the command. A check after updateSelf
    // returns couldn't tell whether the mark was set before or after. If the command never came,
    // markedFirst would stay false and fail too.
    fixture.engine().onCommand = [&](const std::string& line) {
      if (line == "update pello") markedFirst = fixture.model()->userInitiated().contains("pello");
    };
    fixture.model()->updateSelf();
    QCOMPARE(fixture.commands(), QStringList{"update pello"});
    QVERIFY(markedFirst);
  }

  void aFailedMoveIsLoggedAndTheRowStays() {
    SettingsFixture fixture;
    fixture.componentComplete();
    fixture.setLocation("elsewhere");
    fixture.permissions().moveError = "the disk is full";
    // Holds the move open until endHeldMoves, which gives the test time to see the busy state and
    // press again.
    fixture.permissions().holdsMoves = true;
    SettingsShell shell;
    shell.setModel(fixture.model());
    // Attached after setModel, so signals sent while the shell takes its model aren't counted.
    QSignalSpy aboutChanged(&shell, &SettingsShell::aboutChanged);
    QCOMPARE(shell.about().value("moving").toBool(), false);
    shell.moveToApplications();
    // Busy while it copies; another press starts nothing.
    QCOMPARE(shell.about().value("moving").toBool(), true);
    QCOMPARE(aboutChanged.count(), 1);
    shell.moveToApplications();
    // Still a single call after two presses: the second was dropped because the first move hadn't
    // ended.
    QCOMPARE(fixture.permissionCalls(), QStringList{"moveToApplications"});
    QVERIFY(fixture.errorLines().isEmpty());

    // The held move now ends with moveError. That must log the reason, clear moving and send the
    // second aboutChanged, while the status stays at move so the user can try again.
    fixture.permissions().endHeldMoves();
    QCOMPARE(fixture.errorLines(),
             QStringList{"Couldn't move to Applications: the disk is full"});
    QCOMPARE(shell.about().value("status").toString(), QString("move"));
    QCOMPARE(shell.about().value("moving").toBool(), false);
    QCOMPARE(aboutChanged.count(), 2);
    // And the row takes another press.
    shell.moveToApplications();
    QCOMPARE(fixture.permissionCalls(), (QStringList{"moveToApplications", "moveToApplications"}));
  }

  void theLicencesAreTheFileBesideInfoPlist() {
    QTemporaryDir folder;
    const std::filesystem::path share = folder.path().toStdString();
    FakeBundle bundle;
    bundle.resources = share;
    // A function rather than a value, because the environment has to be built twice: once before
    // the licences file is written and once after. With the same arguments only the second finds
    // it, so the file must exist for the path to be given.
    const auto environment = [&] {
      return PelloEnvironment::current({"zembrot-pello"}, {}, bundle, share / "home", share);
    };
    QVERIFY(!environment().licensesFile);
    writeFile(share / "OpenSourceLicenses.txt", "Licences\n");
    QCOMPARE(environment().licensesFile, share / "OpenSourceLicenses.txt");
    // The installed bundle's rule: share/zembrot-pello beside bin/; the build tree has the
    // file there too.
    AppBundle installed("/usr/bin/zembrot-pello", std::nullopt);
    // Derived from the program's path: leave bin, then take share and the program's own name, so
    // /usr/bin/zembrot-pello gives /usr/share/zembrot-pello.
    QCOMPARE(installed.resourceFolder(), std::filesystem::path("/usr/share/zembrot-pello"));
    AppBundle built(std::filesystem::path(pelloAppBinDir()) / "zembrot-pello", std::nullopt);
    QVERIFY(std::filesystem::is_regular_file(*built.resourceFolder() / "OpenSourceLicenses.txt"));
  }
};

// The include after this line brings in the meta-object code for the class above. A Q_OBJECT class
// defined in a .cpp needs it there, after the class; without it the test wouldn't link.
PELLO_TEST_GUILESS_MAIN(SettingsRulesTest)
#include "settings_rules_test.moc"

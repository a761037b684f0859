// The Updates screen's rules: what the screen shows for a snapshot, its interface state
// and a fixed clock (content, hero, deferral note, groups), the recent window, the order
// of Your Apps, the status line, and the rows' subtitles, folding notes and deferral
// symbols. Texts are US English.

#include <QLocale>
#include <QRegularExpression>
#include <QTest>
#include <nlohmann/json.hpp>

#include "AppLists.h"
#include "Formatting.h"
#include "InterfaceState.h"
#include "L10n.h"
#include "SnapshotFixture.h"
#include "Symbols.h"
#include "TestSuites.h"
#include "UpdatesScreen.h"

namespace updates_screen_test {

using nlohmann::json;

// A fixed moment to draw at: 2027-01-15 08:00 UTC.
constexpr double drawnAt = 1'800'000'000;

// Members of extra are added to the defaults and win over them. The merge is shallow: a nested
// object in extra replaces the default one whole.
json installedCopy(const char* version, json extra = json::object()) {
  json copy = {{"version", version}, {"path", "/apps/x"}, {"source", "pello"}, {"managed", true}};
  copy.update(extra);
  return copy;
}

// Without an "installed" member in extra the app counts as not installed, which is how the
// empty-state rows are made. It is listed unless extra says otherwise.
json appRecord(const std::string& id, json extra = json::object()) {
  json record = {{"id", id}, {"name", id}, {"accent", "#3a6ee8"}, {"listed", true}};
  record.update(extra);
  return record;
}

json current(const std::string& id) { return appRecord(id, {{"installed", installedCopy("1.0")}}); }
json staged(const std::string& id) {
  return appRecord(id, {{"installed", installedCopy("1.0", {{"stagedVersion", "1.1"}})}});
}
// The release 1.1 sits beside an installed 1.0. extra goes in last, so a row can add an activity
// or replace either member.
json available(const std::string& id, json extra = json::object()) {
  json record = appRecord(id, {{"installed", installedCopy("1.0")},
                               {"available", {{"version", "1.1"}, {"size", 1000}}}});
  record.update(extra);
  return record;
}

RecentUpdate recentAt(const std::string& id, double at) { return {id, id, "1.0", "1.1", at}; }

// Keeps the list's order, so a comparison with this text checks order and number as well as
// membership. An empty list gives an empty text.
QString ids(const AppLists::Apps& apps) {
  QStringList list;
  for (const auto& app : apps) list << QString::fromStdString(app.id);
  return list.join(',');
}

// The names come out in this function's fixed order, so the result tells which groups show, not
// where the screen places them.
QString groupsOf(const UpdatesScreen::State& state) {
  QStringList shown;
  if (state.deferral) shown << "note";
  if (state.groups.ready) shown << "ready";
  if (state.groups.available) shown << "available";
  if (state.groups.recent) shown << "recent";
  if (state.groups.yourApps) shown << "yourApps";
  return shown.join(',');
}

// "none", or "upToDate|title|watching|icons" / "symbol|title|icons".
QString heroOf(const UpdatesScreen::State& state) {
  // Returns before the hero is read, so the rows with nothing installed claim nothing about what
  // it holds.
  if (state.content == UpdatesScreen::Content::empty) return "none";
  const auto& hero = state.hero;
  if (hero.upToDate())
    return QStringList{"upToDate", hero.title, hero.watching, ids(hero.icons)}.join('|');
  return QStringList{hero.symbol, hero.title, ids(hero.icons)}.join('|');
}

// Sends the snapshot through the same JSON reader as foo() and fixes both the clock and the
// sorting locale, so a result depends on neither the machine's time nor its language.
UpdatesScreen::State stateOf(const json& snapshot, const InterfaceState& interface = {}) {
  return UpdatesScreen::updatesScreenState(snapshotFromJSON(snapshot.dump()), interface, drawnAt,
                                           AppLists::libraryCollator(QLocale("en_US")));
}

// Wraps the record in a snapshot of one app, since the reader takes whole snapshots, and returns a
// copy of that app, which outlives the temporary snapshot.
pello::AppView foo(json extra) {
  json record = {{"id", "foo"}, {"name", "Foo"}};
  record.update(extra);
  return snapshotFromJSON(json{{"apps", {record}}}.dump()).apps.front();
}

}  // namespace updates_screen_test

namespace ust = updates_screen_test;
using nlohmann::json;

// Four of the tests build a snapshot as JSON, pass it through stateOf() and compare parts of the
// resulting state, flattened to short texts by ids(), heroOf() and groupsOf(). recentRows() and
// rows() instead call the functions for single rows directly, with an app from foo() where one is
// needed. Clock and locale are fixed, because the expected texts hold relative dates and English
// wording.
class UpdatesScreenTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Runs once, before the data functions too. That matters for rows_data(), which formats byte
  // sizes for its expected texts and must do so under the same locale as the screen.
  void initTestCase() {
    QLocale::setDefault(QLocale("en_US"));
    L10n::resetTableForTesting();
  }
  // Set again before each row, because Qt Test drops the setting when a test function ends.
  void init() { QTest::failOnWarning(QRegularExpression(".*")); }

  void screen_data() {
    QTest::addColumn<QString>("snapshot");
    QTest::addColumn<int>("recentCount");  // recent updates an hour old
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("emptyIcons");
    QTest::addColumn<QString>("hero");
    QTest::addColumn<QString>("groups");
    QTest::addColumn<bool>("canUpdateAll");

    // The snapshot travels as JSON text, a type the table's columns can hold; screen() parses it
    // again.
    const auto add = [](const char* name, const json& snapshot, int recent, const char* content,
                        const char* emptyIcons, const char* hero, const char* groups,
                        bool canUpdateAll) {
      QTest::newRow(name) << QString::fromStdString(snapshot.dump()) << recent << content
                          << emptyIcons << hero << groups << canUpdateAll;
    };
    const json battery = {{"deferral", "battery"}};
    const json metered = {{"deferral", "metered"}};
    const char* upToDateOne = "upToDate|Everything's up to date|Looking after 1 app|a";

    json six = json::array();
    for (const char* id : {"a", "b", "c", "d", "e", "f"}) six.push_back(ust::appRecord(id));
    // The unlisted app goes in second place, inside the first four. The expected icons a,b,c,d
    // therefore show two things: an unlisted app is skipped without using up a place, and the row
    // stops at four although six are listed.
    six.insert(six.begin() + 1, ust::appRecord("hidden", {{"listed", false}}));
    add("nothing installed, 6 listed", {{"apps", six}}, 0, "empty", "a,b,c,d", "none", "", false);
    add("nothing installed, empty catalog", {{"apps", json::array()}}, 0, "empty", "", "none", "",
        false);
    add("one installed, current", {{"apps", {ust::appRecord("x"), ust::current("a")}}}, 0,
        "pending", "", upToDateOne, "yourApps", false);
    // A single staged app is enough to hide Your Apps, though b is current. Update All stays off,
    // since nothing is left to download.
    add("one staged, not running", {{"apps", {ust::staged("a"), ust::current("b")}}}, 0, "pending",
        "", "arrow.clockwise|1 update ready|a", "ready", false);
    add("one available, two recent", {{"apps", {ust::current("b"), ust::available("a")}}}, 2,
        "pending", "", "arrow.down|1 update available|a", "available,recent", true);
    add("deferral battery, nothing pending", {{"apps", {ust::current("a")}}, {"updates", battery}},
        0, "pending", "", upToDateOne, "note,yourApps", false);
    // Nothing installed: the empty state alone, whatever waits.
    add("deferral metered, nothing installed",
        {{"apps", {ust::appRecord("a")}}, {"updates", metered}}, 1, "empty", "a", "none", "",
        false);
    add("two staged, nothing available",
        {{"apps", {ust::staged("a"), ust::current("c"), ust::staged("b")}}}, 0, "pending", "",
        "arrow.clockwise|2 updates ready|a,b", "ready", false);
    // The count takes in the staged one; the staged app leads the icons.
    add("one staged, one available", {{"apps", {ust::available("b"), ust::staged("a")}}}, 0,
        "pending", "", "arrow.down|2 updates available|a,b", "ready,available", true);
    const json downloading = {{"kind", "downloading"}, {"received", 5}, {"total", 9}};
    // All three apps count towards the title, even c, which has an activity but no release. Update
    // All is off because a and b are already busy and c offers nothing to start.
    add("every available app busy or without a release",
        {{"apps",
          {ust::available("a", {{"activity", "installing"}}),
           ust::available("b", {{"activity", downloading}}),
           ust::appRecord("c",
                          {{"installed", ust::installedCopy("1.0")}, {"activity", "queued"}})}}},
        0, "pending", "", "arrow.down|3 updates available|a,b,c", "available", false);
    json nine = json::array();
    for (const char* id : {"i1", "i2", "i3", "i4", "i5", "i6", "i7", "i8", "i9"})
      nine.push_back(ust::current(id));
    // The text counts all nine apps while the icons stop at five, one more than the empty state
    // shows.
    add("nine installed", {{"apps", nine}}, 0, "pending", "",
        "upToDate|Everything's up to date|Looking after 9 apps|i1,i2,i3,i4,i5", "yourApps", false);
  }

  void screen() {
    QFETCH(QString, snapshot);
    QFETCH(int, recentCount);
    QFETCH(QString, content);
    QFETCH(QString, emptyIcons);
    QFETCH(QString, hero);
    QFETCH(QString, groups);
    QFETCH(bool, canUpdateAll);

    InterfaceState interface;
    // The ids r0, r1 and so on belong to no app in the snapshot, so the recent group must show
    // without finding its app. An hour is far inside the two-week window.
    for (int i = 0; i < recentCount; ++i)
      interface.recentUpdates.push_back(
          ust::recentAt("r" + std::to_string(i), ust::drawnAt - 3600));
    const auto state = ust::stateOf(json::parse(snapshot.toStdString()), interface);
    QCOMPARE(state.content == UpdatesScreen::Content::empty ? "empty" : "pending", content);
    QCOMPARE(ust::ids(state.emptyApps), emptyIcons);
    QCOMPARE(ust::heroOf(state), hero);
    QCOMPARE(ust::groupsOf(state), groups);
    QCOMPARE(state.canUpdateAll, canUpdateAll);
  }

  // Two weeks to the second stay, a second more goes, a date ahead of the clock stays, and
  // the stored order holds.
  void recentWindow() {
    InterfaceState interface;
    // The window is 14 × 86,400 = 1,209,600 seconds, so the oldest time kept is 1,800,000,000 −
    // 1,209,600 = 1,798,790,400. "edge" lies exactly there and "old" one second before it. "nan"
    // must go as well: comparisons with it are false, so a rule written as "drop when too old"
    // would keep it, while "keep when recent enough" drops it.
    interface.recentUpdates = {
        ust::recentAt("ahead", ust::drawnAt + 3600), ust::recentAt("old", ust::drawnAt - 1'209'601),
        ust::recentAt("edge", ust::drawnAt - 1'209'600), ust::recentAt("nan", std::nan(""))};
    const auto state = ust::stateOf(json{{"apps", {ust::current("a")}}}, interface);
    QStringList kept;
    for (const auto& update : state.recent) kept << QString::fromStdString(update.productId);
    QCOMPARE(kept, (QStringList{"ahead", "edge"}));
  }

  // Numbers by value, case ignored, equal names in snapshot order.
  void yourAppsOrder() {
    json apps = json::array();
    int n = 0;
    // Plain text order would put "App 10" before "App 2", because 1 sorts before 2. "Beta" and
    // "beta" are equal once case is ignored, so the sort must be stable to keep id2 ahead of id4.
    for (const char* name : {"App 10", "Beta", "App 2", "beta"})
      apps.push_back(ust::appRecord("id" + std::to_string(++n),
                                    {{"name", name}, {"installed", ust::installedCopy("1.0")}}));
    const auto state = ust::stateOf(json{{"apps", apps}});
    QStringList names;
    for (const auto& app : state.yourApps) names << QString::fromStdString(app.name);
    QCOMPARE(names, (QStringList{"App 2", "App 10", "Beta", "beta"}));
    // The installed list stays in snapshot order; sorting Your Apps must not reorder it.
    QCOMPARE(ust::ids(state.installed), "id1,id2,id3,id4");
  }

  // A recent update reads its app's current look while the snapshot holds the app; one
  // whose app left keeps its recorded name on the brand's tile and opens nothing.
  void recentRows() {
    // The recorded name differs from the app's present name, Foo, so the checks can tell the two
    // apart: the row keeps "Foo then" and takes just the accent and the icon from the app.
    const RecentUpdate update{"foo", "Foo then", "1.0", "1.1", ust::drawnAt - 3600};
    const auto known = UpdatesScreen::recentRow(
        update, ust::foo({{"accent", "#3a6ee8"}, {"iconUrl", "https://x.example/foo.png"}}),
        ust::drawnAt);
    QCOMPARE(QStringList({known.id, known.productId, known.name, known.detail, known.date}),
             QStringList({"foo@1.1", "foo", "Foo then", "Updated from 1.0 to 1.1", "1 hour ago"}));
    QCOMPARE(known.accent + " " + known.iconUrl, "#3a6ee8 https://x.example/foo.png");
    QCOMPARE(known.spoken, "Foo then, Updated from 1.0 to 1.1, 1 hour ago");
    QVERIFY(known.opens);
    // The accent expected here differs from Foo's #3a6ee8, so a row that still took its look from
    // the app would fail.
    const auto gone = UpdatesScreen::recentRow(update, std::nullopt, ust::drawnAt);
    QCOMPARE(gone.name, "Foo then");
    QCOMPARE(gone.accent, "#5b54f0");
    QCOMPARE(gone.iconUrl, "");
    QVERIFY(!gone.opens);
  }

  void statusLine_data() {
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<qint64>("ago");  // -1: no check finished
    QTest::addColumn<QString>("line");
    QTest::newRow("on, never checked") << true << qint64(-1) << "Automatic updates are on.";
    QTest::newRow("off, never checked") << false << qint64(-1) << "Automatic updates are off.";
    QTest::newRow("off, checked a day ago")
        << false << qint64(86'400) << "Automatic updates are off. Last checked yesterday.";
    QTest::newRow("on, checked two hours ago")
        << true << qint64(7'200) << "Automatic updates are on. Last checked 2 hours ago.";
  }

  void statusLine() {
    QFETCH(bool, automatic);
    QFETCH(qint64, ago);
    QFETCH(QString, line);
    json updates = json::object();
    // With -1 the member is left out altogether, which is how a snapshot says that no check has
    // finished; the line then ends after its first sentence and statusDate is empty. The cast
    // makes the time a whole number in the JSON.
    if (ago >= 0) updates["lastCheck"] = std::int64_t(ust::drawnAt) - ago;
    const auto state = ust::stateOf(json{{"apps", {ust::current("a")}},
                                         {"settings", {{"automaticUpdates", automatic}}},
                                         {"updates", updates}});
    QCOMPARE(state.statusLine, line);
    QCOMPARE(state.statusDate.has_value(), ago >= 0);
  }

  // The four rules share one table, so the input column changes meaning with the rule: JSON
  // members for ready and available, the notes themselves for more, and the deferral's name for
  // deferral.
  void rows_data() {
    QTest::addColumn<QString>("rule");   // ready, available, more, deferral
    QTest::addColumn<QString>("input");  // the app's members over Foo, the notes, the deferral
    QTest::addColumn<QString>("shown");

    const auto add = [](const char* name, const char* rule, const QString& input,
                        const QString& shown) { QTest::newRow(name) << rule << input << shown; };
    const auto record = [](const json& members) { return QString::fromStdString(members.dump()); };
    const json running = ust::installedCopy("1.0", {{"stagedVersion", "1.5.0"}, {"running", true}});
    const json installed = ust::installedCopy("1.0");
    const json release = {{"version", "1.5.0"}, {"size", 31'457'280}};
    const json offline = {{"code", "offline"}, {"message", "x"}};
    const QString offlineText = "Couldn't reach Zembrot. Foo will update when you're back online.";
    const QString stagedText = "Version 1.5.0 is ready. It installs when you quit Foo.";
    // The size text comes from the same formatter the screen's texts are compared against, so
    // these rows check how the parts are joined and not how bytes are written.
    const QString versionAndSize = "Version 1.5.0 · " + Formatting::bytes(31'457'280);

    add("ready, offline", "ready", record({{"installed", running}, {"lastError", offline}}),
        offlineText);
    add("ready, staged and running", "ready", record({{"installed", running}}), stagedText);
    // A failure that needs no words leaves the state line.
    add("ready, busy error", "ready",
        record({{"installed", running}, {"lastError", {{"code", "busy"}, {"message", "x"}}}}),
        stagedText);
    add("available, idle", "available", record({{"installed", installed}, {"available", release}}),
        versionAndSize);
    // The version and size win over an error while nothing runs.
    add("available, waiting for quit, offline", "available",
        record({{"installed", installed},
                {"available", release},
                {"activity", "waitingForQuit"},
                {"lastError", offline}}),
        versionAndSize);
    // A size of 0 stands for unknown: the separator goes along with the size.
    add("available, size unknown", "available",
        record({{"installed", installed}, {"available", {{"version", "1.5.0"}, {"size", 0}}}}),
        "Version 1.5.0");
    add("available, downloading", "available",
        record({{"installed", installed},
                {"available", release},
                {"activity",
                 {{"kind", "downloading"}, {"received", 1'000'000}, {"total", 31'457'280}}}}),
        "Downloading… " + Formatting::bytes(1'000'000) + " of " + Formatting::bytes(31'457'280));
    // The same error that loses to the version and size under waitingForQuit wins here, because a
    // queued update is held up by it.
    add("available, queued after going offline", "available",
        record({{"installed", installed},
                {"available", release},
                {"activity", "queued"},
                {"lastError", offline}}),
        offlineText);
    add("120 a", "more", QString(120, 'a'), "no More");
    add("121 a", "more", QString(121, 'a'), "More");
    add("two short lines", "more", "a\nb", "More");
    // The limit counts characters as a reader sees them. Each accented e is two code units, so
    // this text has 240 of them and still fits, while 121 such letters do not.
    add("120 e with a combining accent", "more", QString("e\u0301").repeated(120), "no More");
    add("121 e with a combining accent", "more", QString("e\u0301").repeated(121), "More");
    add("battery", "deferral", "battery",
        "battery_4_bar|Updates will download when you're plugged in.");
    add("metered", "deferral", "metered", "cell_tower|Updates will download when you're on Wi-Fi.");
  }

  void rows() {
    QFETCH(QString, rule);
    QFETCH(QString, input);
    QFETCH(QString, shown);
    if (rule == "ready") {
      QCOMPARE(
          UpdatesScreen::readySubtitle(ust::foo(json::parse(input.toStdString())), std::nullopt),
          shown);
    } else if (rule == "available") {
      QCOMPARE(UpdatesScreen::availableSubtitle(ust::foo(json::parse(input.toStdString())),
                                                std::nullopt),
               shown);
    } else if (rule == "more") {
      QCOMPARE(UpdatesScreen::showsMore(input) ? "More" : "no More", shown);
    } else {
      // Reached by each rule name other than the three above, and each input other than "battery"
      // is taken as metered.
      const auto note = UpdatesScreen::deferralNote(input == "battery" ? pello::Deferral::battery
                                                                       : pello::Deferral::metered);
      // The note carries a symbol's name; the lookup proves that the name exists and yields the
      // ligature that the row expects.
      const auto symbol = Symbols::find(note.symbol);
      QVERIFY(symbol);
      QCOMPARE(symbol->ligature + "|" + note.text, shown);
    }
  }
};

PELLO_TEST_GUILESS_MAIN(UpdatesScreenTest)
#include "updates_screen_test.moc"

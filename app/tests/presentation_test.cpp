// The presentation rules: what each app shows, the updates lists, error texts and
// category names, the notification planner, the notifications' texts and the log-only
// notifier. Texts are read as on Linux in US English: the Linux English table is in use.

#include <QLocale>
#include <QRegularExpression>
#include <QTest>
#include <nlohmann/json.hpp>

#include "TestSuites.h"
#include "AppMenu.h"
#include "AppPresentation.h"
#include "ErrorCopy.h"
#include "Featured.h"
#include "Formatting.h"
#include "L10n.h"
#include "LogNotifier.h"
#include "Names.h"
#include "NotificationPlanner.h"
#include "SnapshotFixture.h"
#include "Symbols.h"
#include "TestSupport.h"
#include "UpdatesPresentation.h"

namespace {

// One app from JSON over a base record named "Foo" with tagline "T" and id "p".
pello::AppView app(const QString& overlay) {
  // The base record supplies the three fields an overlay may leave out. An overlay can replace
  // them as well, as the planner's fixtures do to get several apps with their own ids and names.
  nlohmann::json record = {{"id", "p"}, {"name", "Foo"}, {"tagline", "T"}};
  // The merge works on whole top-level keys: an overlay's "installed" object becomes the record's
  // entire "installed" value, so a row has to spell out each nested field it depends on.
  record.update(nlohmann::json::parse(overlay.toStdString()));
  // The record goes through the same snapshot parser as a full snapshot, so rows also exercise the
  // JSON field names. front() needs the parser to return at least one app.
  return snapshotFromJSON(nlohmann::json{{"apps", {record}}}.dump()).apps.front();
}

// Takes the array itself and puts the "apps" object around it. Unlike app(), it adds no base
// fields, so each record must carry its own id. Tests rely on the result keeping the array's
// order.
std::vector<pello::AppView> apps(const QString& json) {
  return snapshotFromJSON(R"({"apps": )" + json.toStdString() + "}").apps;
}

// "get", "progress(none)", "progress(0.5)".
QString show(const PrimaryAction& action) {
  // Only progress has a number worth showing; any other kind is fully described by its name.
  if (action.kind != PrimaryAction::Kind::progress) return action.kindName();
  // An absent fraction means an indeterminate ring and prints as "none", which keeps it apart from
  // a real 0. QString::number drops trailing zeros, so a full ring reads "progress(1)" and a
  // quarter "progress(0.25)".
  return "progress(" + (action.fraction ? QString::number(*action.fraction) : "none") + ")";
}

// Keeps the list's order, so a comparison against expected ids checks the sorting as well as the
// membership.
QStringList ids(const std::vector<pello::AppView>& list) {
  QStringList result;
  for (const auto& app : list) result << QString::fromStdString(app.id);
  return result;
}

// The last branch takes whatever is neither updated nor restart, so a new alternative in the
// variant needs a branch of its own here or it will read as "failed".
QString show(const PelloNotification& n) {
  QString kind = std::holds_alternative<notification::updated>(n)   ? "updated"
                 : std::holds_alternative<notification::restart>(n) ? "restart"
                                                                    : "failed";
  // One string carries kind, identifier, title and body, so a single comparison covers all four.
  // For a batch notice the first two are the same word: "updated|updated|Zembrot|Zembrot updated
  // A."
  return kind + "|" + identifier(n) + "|" + title(n) + "|" + body(n);
}

// Turning the whole list into strings makes the number of notifications and their order part of
// each comparison, and a failure prints readable text.
QStringList show(const std::vector<PelloNotification>& list) {
  QStringList result;
  for (const auto& n : list) result << show(n);
  return result;
}

// The texts use the single character U+2026, not three full stops, so the expected strings are
// built from it too.
const QString ellipsis = QString(QChar(0x2026));

// The visible items of a menu in one line: "─" before a separated item, "⊘" on a disabled
// one, "[x]" or "[ ]" after a switch.
QString menuLine(const std::vector<AppMenuItem>& items) {
  QStringList parts;
  for (const auto& item : items) {
    // A hidden item is dropped together with its separator, so the line shows just what the menu
    // would draw.
    if (!item.visible) continue;
    QString part = item.id;
    // The disabled mark goes on before the separator is prepended further down. That order gives
    // "─ ⊘rollBack", with the separator outermost.
    if (!item.enabled) part.prepend(QChar(0x2298));
    // Items that aren't switches get no brackets, so an item that wrongly became checkable would
    // change the line even while unchecked.
    if (item.checkable) part += item.checked ? "[x]" : "[ ]";
    if (item.separatorBefore) part.prepend(QString(QChar(0x2500)) + " ");
    parts << part;
  }
  return parts.join(' ');
}

// The common starting point for menu and pill rows: a listed app with an installed copy. Whether
// it is managed or running, its previous version and any offered release stay at their defaults,
// so each row sets the ones it is about.
pello::AppView installedApp(pello::InstallSource source, std::string version = "2.0") {
  pello::AppView view;
  view.id = "p";
  view.name = "Foo";
  view.listed = true;
  // The values are positional: version, location, source. Reordering the fields of InstalledView
  // would change what this line means.
  view.installed = pello::InstalledView{version, "/apps/Foo", source};
  return view;
}


}  // namespace

// Test data columns store their values in a QVariant, which needs these two types known to the
// meta-type system. The menu and pill tables have columns of them.
Q_DECLARE_METATYPE(pello::AppView)
Q_DECLARE_METATYPE(pello::Snapshot)

class PresentationTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Qt Test calls this once, before the first data function. The tables below build expected texts
  // with Formatting::bytes while they are being filled, so the locale has to be fixed this early
  // and not just before each row.
  void initTestCase() {
    QLocale::setDefault(QLocale("en_US"));
    L10n::resetTableForTesting();
  }
  // A warning pattern lasts for one test function run only, so it is installed again before every
  // row. From then on any Qt warning fails that row.
  void init() { QTest::failOnWarning(QRegularExpression(".*")); }
  // Runs after each row, even when a failed comparison has returned early. The notifications test
  // changes both locale and text table, and the next data function runs before the next init(), so
  // restoring them has to happen here.
  void cleanup() {
    QLocale::setDefault(QLocale("en_US"));
    L10n::resetTableForTesting();
  }

  // Each row gives one app state and the four things shown for it. Many rows satisfy several
  // conditions at once, because the order in which the conditions win is what they pin down: work
  // in progress first, then who updates the copy, then a staged version, then a release on offer.
  void appPresentation_data() {
    QTest::addColumn<QString>("record");  // over {"id": "p", "name": "Foo", "tagline": "T"}
    QTest::addColumn<qint64>("liveReceived");  // -1: no live entry
    QTest::addColumn<qint64>("liveTotal");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QString>("stateLine");
    QTest::addColumn<QString>("label");  // empty: not checked

    // A fragment without outer braces, so that a row can close it at once or go on with a comma
    // and more fields.
    const QString installed = R"("installed": {"version": "1.0", "source": "pello", "managed": true})";
    // The live numbers replace the activity's 10 of 1000. 300 / 200 would be 1.5, so the fraction
    // is held at 1, while the text still gives both live numbers unchanged.
    QTest::newRow("downloading, live 300 of 200 caps at a full ring")
        << "{" + installed + R"(, "available": {"version": "2.0"},
              "activity": {"kind": "downloading", "received": 10, "total": 1000}})"
        << qint64(300) << qint64(200) << "progress(1)" << "updating"
        << "Downloading" + ellipsis + " " + Formatting::bytes(300) + " of " + Formatting::bytes(200)
        << "Foo, T, Updating";
    // With a live total of 0 there is nothing to divide by, so the fraction is absent; it does not
    // fall back to the activity's 5 of 100. The label says "Not installed" although the chip says
    // updating, because a first install has no copy to update.
    QTest::newRow("downloading (5, 100), a live total of 0 is indeterminate, live numbers shown")
        << R"({"available": {"version": "2.0"}, "installable": true,
              "activity": {"kind": "downloading", "received": 5, "total": 100}})"
        << qint64(50) << qint64(0) << "progress(none)" << "updating"
        << "Downloading" + ellipsis + " " + Formatting::bytes(50) + " of " + Formatting::bytes(0)
        << "Foo, T, Not installed";
    // 25 of 100 gives 0.25. The total column's 0 is ignored here, since a received value of -1
    // means no live entry is made at all.
    QTest::newRow("downloading without a live entry takes the activity's numbers")
        << R"({"activity": {"kind": "downloading", "received": 25, "total": 100}})" << qint64(-1)
        << qint64(0) << "progress(0.25)" << "updating"
        << "Downloading" + ellipsis + " " + Formatting::bytes(25) + " of " + Formatting::bytes(100) << "";
    QTest::newRow("queued, not installed")
        << R"({"available": {"version": "2.0"}, "installable": true, "activity": "queued"})" << qint64(-1)
        << qint64(0) << "progress(none)" << "updating" << "Waiting" + ellipsis << "";
    QTest::newRow("verifying reads as installing")
        << "{" + installed + R"(, "activity": "verifying"})" << qint64(-1) << qint64(0) << "progress(none)"
        << "updating" << "Installing" + ellipsis << "";
    QTest::newRow("rolling back")
        << "{" + installed + R"(, "activity": "rollingBack"})" << qint64(-1) << qint64(0) << "progress(none)"
        << "updating" << "Rolling back" + ellipsis << "";
    // Version 2.0 is on offer, yet the action stays "open": the copy's source decides before the
    // release does, as the application leaves updating to the store.
    QTest::newRow("store copy with a release")
        << R"({"installed": {"version": "1.0", "source": "store"}, "available": {"version": "2.0"}})"
        << qint64(-1) << qint64(0) << "open" << "store" << "Updated by the store it came from"
        << "Foo, T, Updated by its store";
    // The chip is shared by all copies updated elsewhere; only the state line tells the store from
    // a package manager.
    QTest::newRow("package-manager copy: store chip, package-manager line")
        << R"({"installed": {"version": "1.0", "source": "packageManager"}, "available": {"version": "2.0"}})"
        << qint64(-1) << qint64(0) << "open" << "store" << "Updated by your package manager" << "";
    QTest::newRow("Flatpak copy reads like a package manager's")
        << R"({"installed": {"version": "1.0", "source": "flatpak"}})" << qint64(-1) << qint64(0) << "open"
        << "store" << "Updated by your package manager" << "";
    QTest::newRow("busy store copy: the busy rows come first")
        << R"({"installed": {"version": "1.0", "source": "store"}, "activity": "installing"})" << qint64(-1)
        << qint64(0) << "progress(none)" << "updating" << "Installing" + ellipsis << "Foo, T, Updating";
    // With the app not running, nothing stands in the way of the staged version, so the row shows
    // an install under way and asks for no restart.
    QTest::newRow("staged, not running")
        << R"({"installed": {"version": "1.0", "source": "pello", "managed": true, "stagedVersion": "2.0"}})"
        << qint64(-1) << qint64(0) << "progress(none)" << "readyToInstall" << "Installing" + ellipsis
        << "Foo, T, Ready to install";
    QTest::newRow("staged 2.0, running, idle")
        << R"({"installed": {"version": "1.0", "managed": true, "running": true, "stagedVersion": "2.0"}})"
        << qint64(-1) << qint64(0) << "restartToUpdate" << "readyToInstall"
        << "Version 2.0 is ready. It installs when you quit Foo." << "";
    // Expects exactly what the idle row above expects. Waiting for quit is an activity, but it
    // must not turn the button into a progress ring, or the user would lose the restart action.
    QTest::newRow("staged 2.0, running, waiting for quit")
        << R"({"installed": {"version": "1.0", "managed": true, "running": true, "stagedVersion": "2.0"},
              "activity": "waitingForQuit"})"
        << qint64(-1) << qint64(0) << "restartToUpdate" << "readyToInstall"
        << "Version 2.0 is ready. It installs when you quit Foo." << "";
    // An unmanaged copy differs from a managed one in chip and label only; the action and the
    // state line are the same as in the next row.
    QTest::newRow("installed 1.0, managed false")
        << R"({"installed": {"version": "1.0", "source": "direct", "managed": false}})" << qint64(-1)
        << qint64(0) << "open" << "updatesItself" << QString::fromUtf8("Up to date · version 1.0")
        << "Foo, T, Updates itself";
    QTest::newRow("installed and managed, nothing to do")
        << "{" + installed + "}" << qint64(-1) << qint64(0) << "open" << "upToDate"
        << QString::fromUtf8("Up to date · version 1.0") << "Foo, T, Up to date";
    // Both a release and a newer held-back version are present. The user can act on 2.0 now, so
    // the note about 3.0 stays out of sight.
    QTest::newRow("installed, release 2.0 and held back: the release wins")
        << "{" + installed + R"(, "available": {"version": "2.0"},
              "heldBack": {"kind": "needsNewerSystem", "version": "3.0", "minimumOs": "14"}})"
        << qint64(-1) << qint64(0) << "update" << "updateAvailable" << "Version 2.0 is available"
        << "Foo, T, Update available";
    // The held-back reason takes the place of the usual "Up to date" line, but chip and action
    // stay those of an app with nothing to do.
    QTest::newRow("installed, no release, held back for the manager")
        << "{" + installed + R"(, "heldBack": {"kind": "unsupported", "version": "3.0"}})" << qint64(-1)
        << qint64(0) << "open" << "upToDate" << "Update the Zembrot app to get version 3.0." << "";
    // "latestVersion" alone says a version exists, not that it can be had here. Together with
    // "installable" this gives "unavailable", and the state line explains why.
    QTest::newRow("latest 2.0 only, installable, needs a newer system")
        << R"({"latestVersion": "2.0", "installable": true,
              "heldBack": {"kind": "needsNewerSystem", "version": "2.0", "minimumOs": "13"}})"
        << qint64(-1) << qint64(0) << "unavailable" << "upToDate" << "Version 2.0 needs Linux 13 or later."
        << "Foo, T, Not installed";
    QTest::newRow("latest only, installable, nothing held back")
        << R"({"latestVersion": "2.0", "installable": true})" << qint64(-1) << qint64(0) << "unavailable"
        << "upToDate" << "Not installed" << "";
    // Without "installable" the website is the way to get the app, whether a release is on offer,
    // as two rows further down, or only a latest version is known.
    QTest::newRow("latest only, not installable")
        << R"({"latestVersion": "2.0"})" << qint64(-1) << qint64(0) << "getFromWebsite" << "upToDate"
        << "Not installed" << "";
    // The chip reads "updateAvailable" for any release, installed or not. State line and label use
    // "Not installed", so the word update isn't shown for an app the user doesn't have.
    QTest::newRow("release, installable")
        << R"({"available": {"version": "2.0"}, "installable": true})" << qint64(-1) << qint64(0) << "get"
        << "updateAvailable" << "Not installed" << "Foo, T, Not installed";
    QTest::newRow("release, not installable")
        << R"({"available": {"version": "2.0"}})" << qint64(-1) << qint64(0) << "getFromWebsite"
        << "updateAvailable" << "Not installed" << "";
    // The empty overlay leaves just the base record: no copy, no release, no known version. The
    // state line and the label spell "Coming soon" with different capitals.
    QTest::newRow("nothing at all")
        << "{}" << qint64(-1) << qint64(0) << "comingSoon" << "upToDate"
        << "Coming soon. Zembrot will have it the moment it's ready." << "Foo, T, Coming Soon";
  }

  void appPresentation() {
    QFETCH(QString, record);
    QFETCH(qint64, liveReceived);
    QFETCH(qint64, liveTotal);
    QFETCH(QString, action);
    QFETCH(QString, chip);
    QFETCH(QString, stateLine);
    QFETCH(QString, label);
    AppPresentation presentation{app(record), std::nullopt};
    // The sign is checked before the conversion to an unsigned type, where -1 would turn into a
    // huge byte count.
    if (liveReceived >= 0)
      presentation.liveProgress = DownloadProgress{std::uint64_t(liveReceived), std::uint64_t(liveTotal)};
    QCOMPARE(show(presentation.primaryAction()), action);
    QCOMPARE(chipCaseName(presentation.chip()), chip);
    QCOMPARE(presentation.stateLine(), stateLine);
    if (!label.isEmpty()) QCOMPARE(presentation.accessibilityLabel(), label);
  }

  void updatesPresentation() {
    // In snapshot order: a running staged app, a staged store copy with a release, a first
    // install under way, an update with automatic updates off, an update downloading with
    // automatic updates on, and an app that is up to date.
    const auto fixture = apps(R"([
      {"id": "staged", "installed": {"version": "1.0", "source": "pello", "running": true,
                                     "stagedVersion": "2.0"}, "automaticUpdates": true},
      {"id": "store", "installed": {"version": "1.0", "source": "store", "stagedVersion": "3.0"},
       "available": {"version": "3.0"}},
      {"id": "first", "available": {"version": "1.0"}, "installable": true, "activity": "queued"},
      {"id": "manual", "installed": {"version": "1.0", "source": "pello"}, "available": {"version": "1.1"}},
      {"id": "busy", "installed": {"version": "1.0", "source": "pello"}, "available": {"version": "1.1"},
       "automaticUpdates": true, "activity": {"kind": "downloading", "received": 1, "total": 2}},
      {"id": "current", "installed": {"version": "1.0", "source": "pello", "managed": true}}
    ])");
    // Each app in the fixture lands in at most one list: staged copies in ready, installed copies
    // with a release in available, a first install in updating. "current" is in none of them.
    UpdatesPresentation updates{fixture};
    // "store" has a release on offer as well as a staged version, and appears here only.
    QCOMPARE(ids(updates.ready()), (QStringList{"staged", "store"}));
    QCOMPARE(ids(updates.available()), (QStringList{"manual", "busy"}));
    // Checked before the next line dereferences it; a failed QVERIFY leaves the function, so an
    // absent value is never read.
    QVERIFY(updates.updating());
    QCOMPARE(updates.updating()->id, "first");
    // The two are "staged", which runs and so needs a restart, and "manual", whose update waits
    // for a click. "busy" updates by itself and "store" isn't running.
    QCOMPARE(updates.attentionCount(), 2);
    // One idle candidate is enough: "manual" can be started although "busy" is already under way.
    QVERIFY(updates.canUpdateAll());

    // Every candidate busy, or none at all: nothing to update in one go.
    UpdatesPresentation onlyBusy{{fixture[4]}};
    QCOMPARE(ids(onlyBusy.available()), QStringList{"busy"});
    // The list isn't empty here, so this shows that the answer depends on idle candidates and not
    // on the length of the list.
    QVERIFY(!onlyBusy.canUpdateAll());
    QCOMPARE(onlyBusy.attentionCount(), 0);
    UpdatesPresentation empty{};
    QVERIFY(empty.ready().empty() && empty.available().empty() && !empty.updating());
    QCOMPARE(empty.attentionCount(), 0);
    QVERIFY(!empty.canUpdateAll());
    // A staged app that isn't running, or an update that installs by itself, needs no one.
    QCOMPARE((UpdatesPresentation{{fixture[1], fixture[4], fixture[5]}}.attentionCount()), 0);
  }

  void errorCopy_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("rolledBack");
    QTest::addColumn<QString>("message");  // "none": no text
    QTest::addColumn<QString>("action");   // "none": no action
    // Being busy and being cancelled are not failures to tell the user about, so there is neither
    // text nor action. Other codes, such as "config", do have a text but still offer nothing to
    // click.
    QTest::newRow("busy") << "busy" << false << "none" << "none";
    QTest::newRow("cancelled") << "cancelled" << false << "none" << "none";
    QTest::newRow("server reads like offline")
        << "server" << false << "Couldn't reach Zembrot. Foo will update when you're back online." << "tryAgain";
    QTest::newRow("offline")
        << "offline" << false << "Couldn't reach Zembrot. Foo will update when you're back online." << "tryAgain";
    // The rolled-back flag changes both results for the same code. Compare the next row: a plain
    // failed install can be tried again, whereas after a rollback the offer is to report the
    // problem.
    QTest::newRow("install, rolled back")
        << "install" << true << "Foo couldn't be updated, so the previous version is back. Nothing was lost."
        << "reportProblem";
    QTest::newRow("install") << "install" << false << "Foo couldn't be installed." << "tryAgain";
    QTest::newRow("unavailable names this computer")
        << "unavailable" << false << "Foo can't be installed on this computer." << "getFromWebsite";
    QTest::newRow("verification")
        << "verification" << false << "The download didn't pass Zembrot's checks, so nothing was installed."
        << "tryAgainLater";
    QTest::newRow("not signed in") << "not_signed_in" << false << "Sign in to your account to continue."
                                   << "signIn";
    QTest::newRow("config") << "config" << false
                            << "Zembrot isn't set up correctly. Try downloading it again." << "none";
    QTest::newRow("unknown app") << "unknown_app" << false << "This app isn't available any more." << "none";
    QTest::newRow("nothing to roll back") << "nothing_to_roll_back" << false
                                          << "There's no earlier version to go back to." << "none";
    QTest::newRow("storage") << "storage" << false
                             << "Zembrot couldn't save its settings. Check the disk has space." << "none";
    // "Offline" is not the known code "offline", so it gets the general text, the same as an empty
    // code.
    QTest::newRow("codes compare in case") << "Offline" << false
                                           << "Something went wrong. Try again in a moment." << "none";
    QTest::newRow("empty code") << "" << false << "Something went wrong. Try again in a moment." << "none";
  }

  void errorCopy() {
    QFETCH(QString, code);
    QFETCH(bool, rolledBack);
    QFETCH(QString, message);
    QFETCH(QString, action);
    // The engine's message is a phrase that no row expects. If it ever leaked into the text shown
    // to the user, every row with a text would fail.
    pello::ErrorView error{code.toStdString(), "the engine's own words", rolledBack, 0};
    auto text = ErrorCopy::message(error, "Foo");
    QCOMPARE(text.value_or("none"), message);
    // Indexed by the enum's numeric value, so the order must match the declaration of the actions
    // in ErrorCopy, and an action added there needs an entry here.
    static const char* actions[] = {"tryAgain", "tryAgainLater", "reportProblem", "getFromWebsite", "signIn"};
    auto offered = ErrorCopy::action(error);
    QCOMPARE(offered ? QString(actions[int(*offered)]) : QString("none"), action);
  }

  // Some categories answer to two keys, such as "design" and "graphics", and both must give the
  // same name and symbol. Keys that match nothing share one fallback, "Apps".
  void names_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("symbol");
    QTest::newRow("developer") << "developer" << "Developer Tools" << "hammer";
    QTest::newRow("developer-tools") << "developer-tools" << "Developer Tools" << "hammer";
    QTest::newRow("design") << "design" << "Graphics & Design" << "paintbrush.pointed";
    QTest::newRow("graphics") << "graphics" << "Graphics & Design" << "paintbrush.pointed";
    QTest::newRow("utilities") << "utilities" << "Utilities" << "wrench.and.screwdriver";
    QTest::newRow("productivity") << "productivity" << "Productivity" << "checklist";
    QTest::newRow("media") << "media" << "Music & Audio" << "music.note";
    QTest::newRow("health") << "health" << "Health & Wellbeing" << "heart";
    QTest::newRow("writing") << "writing" << "Writing" << "pencil.line";
    QTest::newRow("security") << "security" << "Security" << "lock.shield";
    QTest::newRow("finance") << "finance" << "Finance" << "chart.line.uptrend.xyaxis";
    QTest::newRow("education") << "education" << "Education" << "graduationcap";
    QTest::newRow("keys compare in case") << "Utilities" << "Apps" << "square.grid.2x2";
    QTest::newRow("unknown key") << "games" << "Apps" << "square.grid.2x2";
    QTest::newRow("empty key") << "" << "Apps" << "square.grid.2x2";
  }

  void names() {
    QFETCH(QString, key);
    QFETCH(QString, name);
    QFETCH(QString, symbol);
    // The key is passed on as given, which is why "Utilities" with a capital ends up at the
    // fallback.
    QCOMPARE(Names::category(key.toStdString()), name);
    QCOMPARE(Names::categorySymbol(key.toStdString()), symbol);
    // Drawable: the glyph table has the symbol.
    QVERIFY2(Symbols::find(symbol), qPrintable(symbol));
  }

  // The row's title states the rule in words; the column holds the key that selects a branch in
  // planner(). The two lists must be kept in step, since a key without a branch would check
  // nothing.
  void planner_data() {
    QTest::addColumn<QString>("rule");
    QTest::newRow("one quiet update: nothing at 59 s, announced at 60 s, batch closed") << "window";
    QTest::newRow("a batch 2 h after a notice waits a day from that notice, then names all") << "spacing";
    QTest::newRow("the same name twice is listed once, in order of arrival") << "dedupe";
    QTest::newRow("an empty open batch closes without a notice") << "empty";
    QTest::newRow("a running app staged exactly a day: one reminder per version") << "restart";
    QTest::newRow("a new staged version starts a new day") << "new-version";
    QTest::newRow("a staged app not running is reminded once it runs") << "not-running";
    QTest::newRow("applied or gone: staged record removed or kept, reminder mark kept") << "records";
    QTest::newRow("notifications off: nothing, yet the state moves on") << "disabled";
    QTest::newRow("installed updates off drops only the batch notice") << "no-installed";
    QTest::newRow("a clock set back only delays") << "clock-back";
    QTest::newRow("batch first, then reminders in the apps' order") << "order";
  }

  void planner() {
    QFETCH(QString, rule);
    FakeClock clock;
    // The start of the row's time line. Expected times are written relative to it, so they don't
    // depend on where the fake clock begins.
    const double t = clock.seconds();
    // A new state for every row. Within a row it carries over from one call to the next, and that
    // is how the planner remembers batches, staged versions and reminders.
    InterfaceState state;
    // Asks the planner what to announce at the clock's current time. The call also changes the
    // state: it records newly staged versions, closes batches and marks reminders as given.
    // Calling it twice is therefore not the same as calling it once.
    auto due = [&](const std::vector<pello::AppView>& list = {}, bool enabled = true,
                   bool installed = true) {
      return show(NotificationPlanner::due(clock.seconds(), list, enabled, installed, state));
    };
    const QString updatedA = "updated|updated|Zembrot|Zembrot updated A.";
    // The three values are filled in by one arg() call, which replaces both places marked %1, so
    // the app's name always contains its id.
    auto running = [](const char* id, const char* staged, bool isRunning = true) {
      return app(QString(R"({"id": "%1", "name": "App %1", "installed": {"version": "1.0",
                             "running": %3, "stagedVersion": "%2"}})")
                     .arg(id, staged, isRunning ? "true" : "false"));
    };
    // The identifier includes the version, so reminders for 2.0 and 2.1 of the same app are
    // different notifications.
    auto restartOf = [](const char* id, const char* version) {
      return QString("restart|restart.%1.%2|App %1 %2 is ready|Restart App %1 to finish updating.")
          .arg(id, version);
    };

    if (rule == "window") {
      // Opens a batch at t. From here a notice is due once the batch is 60 seconds old.
      NotificationPlanner::quietUpdate("A", t, state);
      clock.advance(std::chrono::seconds(59));
      QCOMPARE(due(), QStringList{});
      clock.advance(std::chrono::seconds(1));
      QCOMPARE(due(), QStringList{updatedA});
      // The time of the notice is kept, as it decides how early the next batch may be announced.
      QCOMPARE(state.lastQuietNotificationAt, t + 60);
      QVERIFY(state.pendingQuietUpdates.empty() && !state.pendingQuietSince);
    } else if (rule == "spacing") {
      // Pretends a notice went out at t. Update A then arrives at t + 2 h and B at t + 12 h, so
      // both are well past their 60 seconds and only the daily limit can hold them back.
      state.lastQuietNotificationAt = t;
      clock.advance(std::chrono::hours(2));
      NotificationPlanner::quietUpdate("A", clock.seconds(), state);
      clock.advance(std::chrono::hours(10));
      NotificationPlanner::quietUpdate("B", clock.seconds(), state);
      QCOMPARE(due(), QStringList{});
      // 7200 is A's arrival. B joined the open batch ten hours later without moving its start.
      QCOMPARE(state.pendingQuietSince, t + 7200);
      // 86400 - 43200 - 1 = 43199 seconds on from t + 12 h, which is t + 86399: one second short
      // of a full day since the notice.
      clock.advance(std::chrono::seconds(86400 - 12 * 3600 - 1));
      QCOMPARE(due(), QStringList{});
      clock.advance(std::chrono::seconds(1));
      QCOMPARE(due(), QStringList{"updated|updated|Zembrot|Zembrot updated A and B."});
      // The limit now counts from this notice, not from the arrival of A or B.
      QCOMPARE(state.lastQuietNotificationAt, t + 86400);
    } else if (rule == "dedupe") {
      NotificationPlanner::quietUpdate("A", t, state);
      // The times are passed in and the clock itself stays at t, so three arrivals can be
      // described without moving it.
      NotificationPlanner::quietUpdate("B", t + 10, state);
      NotificationPlanner::quietUpdate("A", t + 20, state);
      // Neither B nor the second A restarts the window; otherwise a steady stream of updates could
      // put the notice off for ever.
      QCOMPARE(state.pendingQuietSince, t);
      clock.advance(std::chrono::seconds(60));
      QCOMPARE(due(), QStringList{"updated|updated|Zembrot|Zembrot updated A and B."});
    } else if (rule == "empty") {
      // Sets up an open batch with no names in it, a state that quietUpdate() doesn't produce in
      // these tests.
      state.pendingQuietSince = t;
      clock.advance(std::chrono::seconds(60));
      QCOMPARE(due(), QStringList{});
      // The batch is closed, but no notice time is written. Otherwise the next real update would
      // wait a day after a notice nobody saw.
      QVERIFY(!state.pendingQuietSince && !state.lastQuietNotificationAt);
    } else if (rule == "restart") {
      const std::vector list{running("p", "2.0")};
      // The first sight of the staged version only starts its day. The waiting time counts from
      // when the planner first sees it, as the snapshot carries no staging time.
      QCOMPARE(due(list), QStringList{});
      QCOMPARE(state.stagedSince.at("p"), (InterfaceState::StagedRecord{"2.0", t}));
      clock.advance(std::chrono::seconds(86399));
      QCOMPARE(due(list), QStringList{});
      // Brings the age to exactly 86400 seconds, so the limit is "at least a day" and not "more
      // than a day".
      clock.advance(std::chrono::seconds(1));
      QCOMPARE(due(list), QStringList{restartOf("p", "2.0")});
      // The mark stores the version and not just the fact, so a later version of the same app can
      // be announced again.
      QCOMPARE(state.remindedRestart.at("p"), "2.0");
      clock.advance(std::chrono::hours(48));
      QCOMPARE(due(list), QStringList{});
    } else if (rule == "new-version") {
      // Called for its effect on the state only: it starts the day for 2.0.
      due({running("p", "2.0")});
      clock.advance(std::chrono::hours(24));
      QCOMPARE(due({running("p", "2.0")}), QStringList{restartOf("p", "2.0")});
      // At t + 25 h version 2.1 takes the place of 2.0. The old start time would already make it
      // due, so the empty result shows that the record was replaced.
      clock.advance(std::chrono::hours(1));
      QCOMPARE(due({running("p", "2.1")}), QStringList{});
      QCOMPARE(state.stagedSince.at("p").since, clock.seconds());
      clock.advance(std::chrono::hours(24));
      QCOMPARE(due({running("p", "2.1")}), QStringList{restartOf("p", "2.1")});
    } else if (rule == "not-running") {
      // The day starts even though the app isn't running, so the waiting time is used up before
      // the user opens it.
      due({running("p", "2.0", false)});
      clock.advance(std::chrono::hours(72));
      QCOMPARE(due({running("p", "2.0", false)}), QStringList{});
      // The clock hasn't moved since the line above. Only the running flag differs, and that alone
      // releases the reminder.
      QCOMPARE(due({running("p", "2.0")}), QStringList{restartOf("p", "2.0")});
    } else if (rule == "records") {
      // Three apps with the same record and different fates: "applied" is installed with nothing
      // staged, "gone" is missing from the snapshot, and "removed" is listed but not installed.
      state.stagedSince = {{"applied", {"2.0", t}}, {"gone", {"2.0", t}}, {"removed", {"2.0", t}}};
      state.remindedRestart = {{"applied", "2.0"}, {"gone", "2.0"}};
      const auto list = apps(R"([{"id": "applied", "installed": {"version": "2.0"}},
                                  {"id": "removed"}])");
      QCOMPARE(due(list), QStringList{});
      // Only "applied" loses its record, since an installed copy with nothing staged shows the
      // update is over. An app that is absent or not installed gives no such proof.
      QCOMPARE(state.stagedSince.size(), 2u);
      QVERIFY(state.stagedSince.contains("gone") && state.stagedSince.contains("removed"));
      // The marks outlive the records, even for "applied", so the same version can't be announced
      // a second time if it shows up as staged again.
      QCOMPARE(state.remindedRestart.size(), 2u);
    } else if (rule == "disabled") {
      NotificationPlanner::quietUpdate("A", t, state);
      // The second argument switches all notifications off. This call still records 2.0 as staged
      // at t.
      due({running("p", "2.0")}, false);
      clock.advance(std::chrono::hours(24));
      QCOMPARE(due({running("p", "2.0")}, false), QStringList{});
      QVERIFY(state.pendingQuietUpdates.empty() && !state.pendingQuietSince);
      // The batch counts as announced although nothing was shown, and the same goes for the
      // reminder mark below.
      QCOMPARE(state.lastQuietNotificationAt, t + 86400);
      QCOMPARE(state.remindedRestart.at("p"), "2.0");
      // Switching notifications on later brings none of them back.
      QCOMPARE(due({running("p", "2.0")}), QStringList{});
    } else if (rule == "no-installed") {
      NotificationPlanner::quietUpdate("A", t, state);
      // The third argument covers notices about installed updates only, so the app's staged
      // version is tracked as usual.
      due({running("p", "2.0")}, true, false);
      clock.advance(std::chrono::hours(24));
      // Both the batch and the reminder are due by now; only the batch is held back.
      QCOMPARE(due({running("p", "2.0")}, true, false), QStringList{restartOf("p", "2.0")});
      QVERIFY(state.pendingQuietUpdates.empty());
      // The dropped batch still uses up the day's notice.
      QCOMPARE(state.lastQuietNotificationAt, t + 86400);
    } else if (rule == "clock-back") {
      due({running("p", "2.0")});
      NotificationPlanner::quietUpdate("A", t, state);
      // The clock now reads t - 5 h, so both ages come out negative and nothing is due.
      clock.advance(std::chrono::hours(-5));
      QCOMPARE(due({running("p", "2.0")}), QStringList{});
      // The start times are left in the future and not pulled back to the new clock, which would
      // otherwise shift the moment the notices fall due.
      QCOMPARE(state.pendingQuietSince, t);
      QCOMPARE(state.stagedSince.at("p").since, t);
      // -5 h + 29 h puts the clock at t + 24 h, where both notices come at once and just one time
      // each.
      clock.advance(std::chrono::hours(5 + 24));
      QCOMPARE(due({running("p", "2.0")}), (QStringList{updatedA, restartOf("p", "2.0")}));
    } else if (rule == "order") {
      // "b" comes before "a" on purpose: sorting by id or name would give a different order than
      // the snapshot's.
      const std::vector list{running("b", "2.0"), running("a", "3.0")};
      // Starts the day for both apps at t, so that their reminders and the batch are due in the
      // same call further down.
      due(list);
      NotificationPlanner::quietUpdate("A", t, state);
      clock.advance(std::chrono::hours(24));
      QCOMPARE(due(list), (QStringList{updatedA, restartOf("b", "2.0"), restartOf("a", "3.0")}));
    }
  }

  void notifications_data() {
    // Either a plain locale or "language:locale". The part before the colon selects a text table,
    // the part after it the default locale.
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("names");  // updated: the names; others: id, name, version
    QTest::addColumn<QString>("expected");   // identifier|title|body
    QTest::newRow("one name") << "en_US" << "updated" << QStringList{"A"}
                              << "updated|Zembrot|Zembrot updated A.";
    QTest::newRow("two names") << "en_US" << "updated" << QStringList{"A", "B"}
                               << "updated|Zembrot|Zembrot updated A and B.";
    QTest::newRow("three names, serial comma") << "en_US" << "updated" << QStringList{"Alpha", "Beta", "Gamma"}
                                               << "updated|Zembrot|Zembrot updated Alpha, Beta, and Gamma.";
    // The list follows the texts' language: English under a German user locale while only
    // English texts ship, German once a German table is in use ("de:" below).
    QTest::newRow("a German user, English texts") << "de_DE" << "updated" << QStringList{"Alpha", "Beta", "Gamma"}
                                 << "updated|Zembrot|Zembrot updated Alpha, Beta, and Gamma.";
    // The German table is empty, so the sentence itself stays English; only the way the list is
    // joined changes: "und" and no comma before it.
    QTest::newRow("German texts") << "de:de_DE" << "updated" << QStringList{"Alpha", "Beta", "Gamma"}
                                 << "updated|Zembrot|Zembrot updated Alpha, Beta und Gamma.";
    QTest::newRow("restart") << "en_US" << "restart" << QStringList{"p", "Foo", "2.0"}
                             << "restart.p.2.0|Foo 2.0 is ready|Restart Foo to finish updating.";
    // Here the title is the application's name and the version is the one that came back, not the
    // one that failed.
    QTest::newRow("failed") << "en_US" << "failed" << QStringList{"p", "Foo", "1.0"}
                            << "failed.p.1.0|Zembrot|Foo couldn't be updated, so 1.0 is back.";
  }

  void notifications() {
    QFETCH(QString, locale);
    QFETCH(QString, kind);
    QFETCH(QStringList, names);
    QFETCH(QString, expected);
    // section() with -1 takes the last field, which is the whole string when there is no colon.
    // "en_US" and "de:de_DE" therefore both yield a valid locale name.
    QLocale::setDefault(QLocale(locale.section(':', -1)));
    if (locale.contains(':'))
      L10n::useTableForTesting(L10n::Table{locale.section(':', 0, 0), {}, {}});
    else
      L10n::resetTableForTesting();
    std::vector<std::string> values;
    for (const QString& name : names) values.push_back(name.toStdString());
    // The three-value forms are built only for their own kinds, so a row with a single name never
    // reaches values[1]. Rows of kind restart or failed must list exactly id, name and version in
    // that order.
    PelloNotification n = kind == "updated" ? PelloNotification{notification::updated{values}}
                          : kind == "restart"
                              ? PelloNotification{notification::restart{values[0], values[1], values[2]}}
                              : PelloNotification{notification::failed{values[0], values[1], values[2]}};
    QCOMPARE(identifier(n) + "|" + title(n) + "|" + body(n), expected);
    // A batch notice can cover several apps and so belongs to none; the other two kinds name the
    // app they are about.
    QCOMPARE(productId(n).has_value(), kind != "updated");
  }

  void logNotifier() {
    // Created before the first delivery, so that it is in place to collect both log entries.
    TestLogSink sink;
    LogNotifier notifier;
    int answers = 0;
    // Counts answers so that the last check can show there are none: a notifier that only writes
    // to the log has no user to respond.
    notifier.onResponse = [&](const notification::Response&) { ++answers; };
    notifier.deliver(notification::updated{{"A"}});
    notifier.deliver(notification::restart{"p", "Foo", "2.0"});
    QCOMPARE(notifier.delivered.size(), 2u);
    // The delivered notification is kept as a value, not just as text, so tests elsewhere can
    // compare it directly.
    QVERIFY(notifier.delivered[0] == PelloNotification{notification::updated{{"A"}}});
    const auto entries = sink.entries();
    QCOMPARE(entries.size(), 2u);
    // The log line is a fixed prefix, then title and body joined by a colon. Here the title is the
    // application's own name.
    QCOMPARE(entries[0].message, "Notification: Zembrot: Zembrot updated A.");
    QCOMPARE(entries[0].level, zembrot::kit::LogLevel::info);
    QCOMPARE(entries[0].subsystem, "com.zembrot.Pello");
    QCOMPARE(entries[0].category, "app");
    QCOMPARE(entries[1].message, "Notification: Foo 2.0 is ready: Restart Foo to finish updating.");
    QCOMPARE(answers, 0);
  }

  void appMenuItems_data() {
    QTest::addColumn<pello::AppView>("view");
    QTest::addColumn<pello::Snapshot>("snapshot");
    QTest::addColumn<QString>("expected");
    using pello::InstallSource;
    const pello::Snapshot none;
    // No installed copy, only a website, so the menu shrinks to the one item that doesn't need a
    // copy.
    pello::AppView absent;
    absent.id = "p";
    absent.website = "https://foo.example";
    QTest::newRow("not installed") << absent << none << "website";
    for (auto source : {InstallSource::store, InstallSource::packageManager, InstallSource::flatpak}) {
      auto elsewhere = installedApp(source);
      // A previous version and the managed flag are both set, as a rollback needs them. Its
      // absence from the menu can then only come from the copy's source.
      elsewhere.installed->previousVersion = "1.2";
      elsewhere.installed->managed = true;
      QTest::newRow(qPrintable(QString("updated elsewhere %1").arg(int(source))))
          << elsewhere << none << "open website showInFiles";
    }
    // The fullest case: a managed copy with an earlier version, automatic updates on and the beta
    // channel. The next row reuses it with only the activity changed.
    auto busy = installedApp(InstallSource::pello);
    busy.installed->previousVersion = "1.2";
    busy.installed->managed = true;
    busy.automaticUpdates = true;
    busy.channel = pello::Channel::beta;
    busy.activity = pello::activity::downloading{1, 2};
    // While busy, "open" disappears, whereas the rollback stays visible but disabled. The switches
    // stay usable.
    QTest::newRow("pello, downloading, managed")
        << busy << none
        << "website showInFiles \u2500 \u2298rollBack \u2500 automaticUpdates[x] beta[x]";
    auto waiting = busy;
    waiting.activity = pello::activity::waitingForQuit{};
    QTest::newRow("waiting for quit is not busy")
        << waiting << none
        << "open website showInFiles \u2500 rollBack \u2500 automaticUpdates[x] beta[x]";
    auto unmanaged = installedApp(InstallSource::direct);
    // An earlier version exists, so the missing rollback is due to the copy not being managed.
    unmanaged.installed->previousVersion = "1.2";
    QTest::newRow("not managed: no roll back, both switches")
        << unmanaged << none << "open website showInFiles \u2500 automaticUpdates[ ] beta[ ]";
    // Being signed in with this account and having the alpha setting on together disable the beta
    // switch. The following row has the setting without an account, and there it has no effect.
    pello::Snapshot tester;
    tester.account = pello::AccountView{pello::Account{"u", "U", "u@x", true}};
    tester.settings.alphaChannel = true;
    QTest::newRow("tester on alpha: beta disabled")
        << unmanaged << tester << "open website showInFiles \u2500 automaticUpdates[ ] \u2298beta[ ]";
    pello::Snapshot signedOut;
    signedOut.settings.alphaChannel = true;
    QTest::newRow("signed out: beta enabled")
        << unmanaged << signedOut << "open website showInFiles \u2500 automaticUpdates[ ] beta[ ]";
    // The beta box is ticked for the beta channel alone. Alpha is a different channel, not a
    // stronger form of beta.
    auto alpha = unmanaged;
    alpha.channel = pello::Channel::alpha;
    QTest::newRow("channel alpha: beta unchecked")
        << alpha << none << "open website showInFiles \u2500 automaticUpdates[ ] beta[ ]";
  }

  void appMenuItems() {
    QFETCH(pello::AppView, view);
    QFETCH(pello::Snapshot, snapshot);
    QFETCH(QString, expected);
    // The leading colons reach the free function; inside the class the plain name would mean this
    // test. The same holds for the other tests named after what they call.
    const auto items = ::appMenuItems(view, snapshot);
    QCOMPARE(menuLine(items), expected);
    // Hidden items stay in the list with visible set to false, so the rollback item is expected in
    // every row and its flag can be read straight from the search result.
    auto rollBack = std::ranges::find(items, QString("rollBack"), &AppMenuItem::id);
    if (rollBack->visible) QCOMPARE(rollBack->title, "Roll Back to 1.2");
  }

  void pillChannels_data() {
    QTest::addColumn<pello::AppView>("view");
    QTest::addColumn<QString>("grid");
    QTest::addColumn<QString>("library");
    using pello::Channel;
    // An offered release always gets version 3.0, so its channel can't be told from the version
    // text and must come from the channel field.
    auto make = [](std::string version, Channel channel, std::optional<Channel> available) {
      auto view = installedApp(pello::InstallSource::pello, version);
      view.channel = channel;
      if (available) view.available = pello::ReleaseView{"3.0", *available};
      return view;
    };
    // Without an offer the installed version decides, and two things must hold: it is a
    // pre-release and the app follows a channel other than stable. Each of the next two rows takes
    // one of them away.
    QTest::newRow("installed pre-release, follows beta") << make("2.1.0-beta.2", Channel::beta, {}) << "beta" << "beta";
    QTest::newRow("installed pre-release, follows stable") << make("2.1.0-beta.2", Channel::stable, {}) << "" << "";
    QTest::newRow("installed release, follows beta") << make("2.1.0", Channel::beta, {}) << "" << "";
    // The installed copy is a pre-release on beta, which alone would show a pill. The stable offer
    // overrides it.
    QTest::newRow("stable release offered, follows beta") << make("2.1.0-b", Channel::beta, Channel::stable) << "" << "";
    // Grid and library differ here: the grid names the channel of the release on offer, the
    // library the channel the app follows.
    QTest::newRow("beta release offered, follows stable") << make("2.1.0", Channel::stable, Channel::beta) << "beta" << "stable";
    QTest::newRow("alpha release offered, follows beta") << make("2.1.0", Channel::beta, Channel::alpha) << "alpha" << "beta";
    pello::AppView absent;
    QTest::newRow("neither installed nor offered") << absent << "" << "";
  }

  void pillChannels() {
    QFETCH(pello::AppView, view);
    QFETCH(QString, grid);
    QFETCH(QString, library);
    // An absent channel becomes an empty string, so "no pill" and a pill for stable stay distinct
    // results.
    auto name = [](std::optional<pello::Channel> channel) {
      if (!channel) return QString();
      return QString(*channel == pello::Channel::stable ? "stable"
                     : *channel == pello::Channel::beta ? "beta" : "alpha");
    };
    QCOMPARE(name(gridPillChannel(view)), grid);
    QCOMPARE(name(libraryPillChannel(view)), library);
  }

  void gridColumns_data() {
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("spacing");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("columnWidth");
    // The app grid: 340 to 580, 18 apart.
    QTest::newRow("1000") << 1000.0 << 340.0 << 18.0 << 580.0 << 2 << 491.0;
    // Two columns would need 340 + 18 + 340 = 698. The single column could be 650 wide but is held
    // at 580.
    QTest::newRow("650: one, at most 580") << 650.0 << 340.0 << 18.0 << 580.0 << 1 << 580.0;
    QTest::newRow("1048") << 1048.0 << 340.0 << 18.0 << 580.0 << 2 << 515.0;
    // Two columns and one gap fill the width with nothing over: (698 - 18) / 2 = 340. One unit
    // less, in the next row, and the second column is gone.
    QTest::newRow("698: exactly two of 340") << 698.0 << 340.0 << 18.0 << 580.0 << 2 << 340.0;
    QTest::newRow("697: one") << 697.0 << 340.0 << 18.0 << 580.0 << 1 << 580.0;
    // There is always one column, even below the minimum; it takes the width there is instead of
    // overflowing.
    QTest::newRow("narrower than one column") << 200.0 << 340.0 << 18.0 << 580.0 << 1 << 200.0;
    // The library: 400 to 620, 16 apart; coming soon: 280 to 420, 16 apart.
    QTest::newRow("library 1048") << 1048.0 << 400.0 << 16.0 << 620.0 << 2 << 516.0;
    // Two columns would need 400 + 16 + 400 = 816, one more than there is.
    QTest::newRow("library 815: one, at most 620") << 815.0 << 400.0 << 16.0 << 620.0 << 1 << 620.0;
    // Three columns have two gaps between them: (1040 - 32) / 3 = 336.
    QTest::newRow("coming soon 1040") << 1040.0 << 280.0 << 16.0 << 420.0 << 3 << 336.0;
  }

  void gridColumns() {
    QFETCH(double, width);
    QFETCH(double, minimum);
    QFETCH(double, spacing);
    QFETCH(double, maximum);
    QFETCH(int, count);
    QFETCH(double, columnWidth);
    const auto columns = ::gridColumns(width, minimum, spacing, maximum);
    QCOMPARE(columns.count, count);
    // The expected widths are whole numbers that a double holds exactly.
    QCOMPARE(columns.width, columnWidth);
  }

  void eyebrow_data() {
    QTest::addColumn<QString>("overlay");
    QTest::addColumn<QString>("line");
    // The rows follow the order of precedence: a pre-release on offer, then any update to an
    // installed copy, then an installed pre-release, and last the category.
    QTest::newRow("a beta on offer") << R"({"available": {"version": "2.0.0-beta.1", "channel": "beta"}})"
                                     << "PUBLIC BETA";
    // Alpha has no wording of its own and shares the beta line. It also wins over "NEW VERSION",
    // though a copy is installed.
    QTest::newRow("an alpha on offer to an installed copy")
        << R"({"channel": "alpha", "available": {"version": "3.0.0-a", "channel": "alpha"},
               "installed": {"version": "2.0.0"}})" << "PUBLIC BETA";
    QTest::newRow("installed, stable update offered")
        << R"({"installed": {"version": "2.0.0"}, "available": {"version": "2.1.0"}})" << "NEW VERSION";
    // The installed beta on the beta channel would give "PUBLIC BETA" by itself; the stable update
    // on offer comes first.
    QTest::newRow("installed pre-release, stable update offered, on beta")
        << R"({"channel": "beta", "installed": {"version": "2.1.0-beta.2"},
               "available": {"version": "2.1.0"}})" << "NEW VERSION";
    QTest::newRow("installed pre-release, nothing offered, on beta")
        << R"({"category": "utilities", "channel": "beta", "installed": {"version": "2.1.0-beta.2"}})"
        << "PUBLIC BETA";
    // Following stable, the installed pre-release no longer counts, and the category name is shown
    // in capitals.
    QTest::newRow("installed pre-release, nothing offered, on stable")
        << R"({"category": "utilities", "installed": {"version": "2.1.0-beta.2"}})" << "UTILITIES";
    QTest::newRow("installed release, nothing offered, on beta")
        << R"({"category": "utilities", "channel": "beta", "installed": {"version": "2.1.0"}})"
        << "UTILITIES";
    QTest::newRow("stable release, not installed")
        << R"({"category": "developer", "available": {"version": "1.0"}})" << "DEVELOPER TOOLS";
    // An unknown category goes through the same fallback as in the names test, "Apps".
    QTest::newRow("a key without a name") << R"({"category": "x-new"})" << "APPS";
  }

  void eyebrow() {
    QFETCH(QString, overlay);
    QFETCH(QString, line);
    QCOMPARE(::eyebrow(app(overlay)), line);
  }

  void featuredArt_data() {
    QTest::addColumn<QString>("screenshots");
    QTest::addColumn<bool>("rings");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<double>("padding");
    // The arg() calls are chained, each replacing the lowest marker left, so an address with a
    // marker such as %2 in it would be filled in by mistake.
    auto shot = [](const char* url, int width, int height) {
      return QString(R"({"url": "%1", "width": %2, "height": %3})").arg(url).arg(width).arg(height);
    };
    const char* url = "https://cdn.example/1.png";
    // Landscape art is 300 high and as wide as its shape asks: 300 * 1600 / 1000 = 480. The
    // negative padding lets it run past the trailing edge.
    QTest::newRow("landscape 1600x1000") << "[" + shot(url, 1600, 1000) + "]" << false << 480.0 << 300.0 << -60.0;
    // Upright art is 330 high instead, and 330 * 1000 / 1600 = 206.25. It keeps a distance of 70
    // from the edge.
    QTest::newRow("portrait 1000x1600") << "[" + shot(url, 1000, 1600) + "]" << false << 206.25 << 330.0 << 70.0;
    // 300 * 4 would be 1200, so the width stops at 560 while the height stays 300.
    QTest::newRow("wide 4000x1000: capped") << "[" + shot(url, 4000, 1000) + "]" << false << 560.0 << 300.0 << -60.0;
    // A screenshot without known dimensions can't give a ratio, as that would divide by zero. It
    // is treated as 1:1 and so sized like the square in the next row.
    QTest::newRow("0x0 counts as square") << "[" + shot(url, 0, 0) + "]" << false << 330.0 << 330.0 << 70.0;
    QTest::newRow("square 800x800") << "[" + shot(url, 800, 800) + "]" << false << 330.0 << 330.0 << 70.0;
    QTest::newRow("no screenshot") << "[]" << true << 0.0 << 0.0 << 0.0;
    // Only the first screenshot is considered. If its address is unusable the rings are drawn,
    // even with a good one behind it.
    QTest::newRow("not a url, later ones valid")
        << "[" + shot("not a url", 1600, 1000) + "," + shot(url, 1600, 1000) + "]" << true << 0.0 << 0.0 << 0.0;
    QTest::newRow("empty address") << "[" + shot("", 1600, 1000) + "]" << true << 0.0 << 0.0 << 0.0;
  }

  void featuredArt() {
    QFETCH(QString, screenshots);
    QFETCH(bool, rings);
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(double, padding);
    const FeaturedArt art = ::featuredArt(app(R"({"screenshots": )" + screenshots + "}"));
    // Rings are the form without a picture, and their rows expect all three measures to be zero.
    QCOMPARE(art.form == FeaturedArt::Form::rings, rings);
    QCOMPARE(art.width, width);
    QCOMPARE(art.height, height);
    QCOMPARE(art.trailingPadding, padding);
  }
};

PELLO_TEST_GUILESS_MAIN(PresentationTest)
#include "presentation_test.moc"

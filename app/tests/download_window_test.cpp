// A 50 MB download, reported every 16 KiB as the engine does, through the real event pump
// into the main window while Library and then Updates is shown: the other apps' delegates
// stay the same objects, the downloading row shows the last numbers, and QML warns of
// nothing. Once the update is put in place, Library's card pops its check mark and goes
// back to Open; Updates moves the app from Available to Recently Updated. The longest
// wait between two turns of the event loop is printed, not judged: the benchmarks hold
// the speed targets.

#include <QAccessible>
#include <QDateTime>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include "TestSuites.h"
#include "Appearance.h"
#include "FakeEngine.h"
#include "MainWindowRig.h"
#include "SnapshotFixture.h"

namespace {

// The window's usual apps, Beacon at `installed` with `available` downloading from nothing
// or, without `available`, up to date: the engine's snapshot before and after it puts an
// update in place.
std::string beaconAt(const QString& installed, const QString& available = {}) {
  const QString beacon =
      available.isEmpty()
          ? QString(R"({"id": "beacon", "name": "Beacon", "listed": true, "installable": true,
     "latestVersion": "%1", "automaticUpdates": false,
     "installed": {"version": "%1", "source": "direct", "managed": true}})")
                .arg(installed)
          : QString(R"({"id": "beacon", "name": "Beacon", "listed": true, "installable": true,
     "latestVersion": "%2", "available": {"version": "%2", "size": 50000000},
     "automaticUpdates": false,
     "installed": {"version": "%1", "source": "direct", "managed": true},
     "activity": {"kind": "downloading", "received": 0, "total": 50000000}})")
                .arg(installed, available);
  return QString(R"({
  "apps": [
    {"id": "tally", "name": "Tally", "listed": true, "installable": true, "latestVersion": "2.0",
     "installed": {"version": "2.0", "source": "direct", "managed": true}},
    {"id": "quill", "name": "Quill", "listed": true, "installable": true, "latestVersion": "1.4",
     "available": {"version": "1.4"}},
    %1
  ],
  "catalog": {"fetchedAt": 1718000000}
})")
      .arg(beacon)
      .toStdString();
}

// The first item called `name` inside an item for app `id` under `root`.
QQuickItem* within(QQuickItem* root, const QString& id, const QString& name) {
  std::function<QQuickItem*(QQuickItem*, bool)> walk = [&](QQuickItem* item,
                                                          bool inside) -> QQuickItem* {
    const QVariant app = item->property("app");
    if (app.isValid() && app.toMap().value("id").toString() == id) inside = true;
    if (inside && item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems())
      if (QQuickItem* found = walk(child, inside)) return found;
    return nullptr;
  };
  return walk(root, false);
}

// Every item under `root` that stands for an app other than `except`: the cards and rows
// and what they hold.
QList<QPointer<QQuickItem>> othersDelegates(QQuickItem* root, const QString& except) {
  QList<QPointer<QQuickItem>> found;
  std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
    const QVariant app = item->property("app");
    if (app.isValid()) {
      const QString id = app.toMap().value("id").toString();
      if (!id.isEmpty() && id != except) found.push_back(item);
    }
    for (QQuickItem* child : item->childItems()) walk(child);
  };
  walk(root);
  return found;
}

// Whether some text inside an item for app `id` under `root`, shown or spoken (a progress
// ring's percentage), contains `words`.
bool says(QQuickItem* root, const QString& id, const QString& words) {
  std::function<bool(QQuickItem*, bool)> walk = [&](QQuickItem* item, bool inside) {
    const QVariant app = item->property("app");
    if (app.isValid() && app.toMap().value("id").toString() == id) inside = true;
    if (inside) {
      for (const char* name : {"text", "subtitle"})
        if (item->property(name).toString().contains(words)) return true;
      if (QAccessibleInterface* element = QAccessible::queryAccessibleInterface(item))
        if (element->text(QAccessible::Name).contains(words)) return true;
    }
    for (QQuickItem* child : item->childItems())
      if (walk(child, inside)) return true;
    return false;
  };
  return walk(root, false);
}

}  // namespace

class DownloadWindowTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    QGuiApplication::setQuitOnLastWindowClosed(false);
    Appearance::instance().setReduceMotion(true);
  }
  void init() { QTest::failOnWarning(QRegularExpression(".*")); }

  void aDownloadTouchesOnlyItsRowOnEachScreen() {
    InterfaceState state;
    state.hasCompletedWelcome = true;
    state.hasDismissedAdoptionNote = true;
    const std::string first = beaconAt("1.0", "1.1");
    MainWindowRig rig(state, first.c_str());
    rig.model->start();
    constexpr std::uint64_t piece = 16 * 1024;
    // Beacon has an update the user is asked about: it shows in both screens.
    const QString downloading = "beacon";

    // Each screen's download ends at a size of its own, so its end is told from the last,
    // and puts a version of its own in place.
    struct Screen {
      const char* sidebarRow;
      const char* view;
      std::uint64_t total;
      const char* shown;
      const char* from;
      const char* to;
    };
    const Screen screens[] = {
        // A Library card tells the download by its action's ring.
        {"sidebarRow-library", "libraryView", 50'000'000, "100%", "1.0", "1.1"},
        {"sidebarRow-updates", "updatesView", 50'200'000, "50.2 MB of 50.2 MB", "1.1", "1.2"}};
    for (const Screen& screen : screens) {
      const std::uint64_t total = screen.total;
      Appearance::instance().setReduceMotion(true);
      rig.engine->setSnapshot(snapshotFromJSON(beaconAt(screen.from, screen.to)));
      rig.engine->push(pello::event::changed{});
      const auto offered = [&] {
        const auto app = rig.model->app(downloading.toStdString());
        return app && app->available && app->available->version == screen.to;
      };
      QTRY_VERIFY_WITH_TIMEOUT(offered(), 20'000);
      rig.click(rig.item(screen.sidebarRow));
      QTRY_COMPARE(rig.stackTop()->objectName(), QString(screen.view));
      QQuickItem* view = rig.stackTop();
      const QList<QPointer<QQuickItem>> before = othersDelegates(view, downloading);
      QVERIFY2(!before.isEmpty(), screen.view);

      // The event loop's turns, timed while the download reports.
      qint64 longest = 0;
      QElapsedTimer sinceLast;
      sinceLast.start();
      QTimer turns;
      turns.setInterval(0);
      connect(&turns, &QTimer::timeout, [&] { longest = std::max(longest, sinceLast.restart()); });
      turns.start();

      std::uint64_t received = 0;
      while (received < total) {
        received = std::min(total, received + piece);
        rig.engine->push(pello::event::progress{downloading.toStdString(), received, total});
      }
      QTRY_VERIFY2_WITH_TIMEOUT(rig.model->liveProgress().contains(downloading.toStdString()) &&
                                    rig.model->liveProgress()
                                            .at(downloading.toStdString())
                                            .received == total,
                                screen.view, 60'000);
      turns.stop();
      // The downloading row says where the download stands.
      QVERIFY2(says(view, downloading, screen.shown), screen.view);
      qInfo("%s: longest turn of the event loop during the download: %lld ms", screen.view,
            static_cast<long long>(longest));

      // No other delegate was made again: the same objects, none gone, none added.
      const QList<QPointer<QQuickItem>> after = othersDelegates(view, downloading);
      QCOMPARE(after.size(), before.size());
      for (qsizetype i = 0; i < before.size(); ++i) {
        QVERIFY2(before[i], screen.view);
        QCOMPARE(after[i].data(), before[i].data());
      }

      // The engine puts the update in place. The check mark is part of the motion: with
      // reduced motion the action goes straight back to its capsule.
      Appearance::instance().setReduceMotion(false);
      const bool onLibrary = QString(screen.view) == "libraryView";
      QPointer<QQuickItem> markSlot = within(view, downloading, "markSlot");
      QVERIFY2(markSlot || !onLibrary, screen.view);
      bool markShown = false;
      qreal markOpacity = 0;
      if (markSlot) {
        QVERIFY(!markSlot->isVisible());
        const auto seen = [&] {
          if (!markSlot || !markSlot->isVisible()) return;
          markShown = true;
          markOpacity = std::max(markOpacity, markSlot->opacity());
        };
        connect(markSlot, &QQuickItem::visibleChanged, markSlot, seen);
        connect(markSlot, &QQuickItem::opacityChanged, markSlot, seen);
      }
      rig.engine->setSnapshot(snapshotFromJSON(beaconAt(screen.to)));
      rig.engine->push(pello::event::updated{downloading.toStdString(), screen.from, screen.to});
      if (onLibrary) {
        // The card pops its check mark, then says Open again; the card itself stays.
        QTRY_VERIFY2_WITH_TIMEOUT(markShown, screen.view, 20'000);
        QTRY_VERIFY2_WITH_TIMEOUT(markOpacity > 0.5, screen.view, 20'000);
        QTRY_VERIFY2_WITH_TIMEOUT(markSlot && !markSlot->isVisible(), screen.view, 20'000);
        QQuickItem* capsule = within(view, downloading, "actionCapsule");
        QVERIFY2(capsule, screen.view);
        QTRY_VERIFY2_WITH_TIMEOUT(capsule->isVisible() && capsule->property("text") == "Open",
                                  screen.view, 20'000);
      } else {
        // The app leaves Available, where its row went, for Recently Updated.
        QTRY_VERIFY2_WITH_TIMEOUT(!rig.item("availableRow-beacon", view), screen.view, 20'000);
        QTRY_VERIFY2_WITH_TIMEOUT(rig.shows("recentGroup"), screen.view, 20'000);
        QTRY_VERIFY2_WITH_TIMEOUT(
            rig.item(QString("recentRow-beacon@") + screen.to, view) &&
                rig.item(QString("recentRow-beacon@") + screen.to, view)->isVisible(),
            screen.view, 20'000);
      }
    }
    rig.model->stop();
  }

  // Check Now finds an update and its download starts: in every frame the Updates screen
  // draws from then on, the hero, the status line and the rows tell of the same snapshot,
  // the one before (up to date, checked an hour ago) or the one after (one update
  // downloading, checked two minutes ago), never some of each.
  void everyFrameOfTheUpdatesScreenShowsOneSnapshot() {
    Appearance::instance().setReduceMotion(false);
    InterfaceState state;
    state.hasCompletedWelcome = true;
    state.hasDismissedAdoptionNote = true;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const auto checkedAt = [](const std::string& snapshot, qint64 at) {
      return QString::fromStdString(snapshot)
          .replace(R"("catalog")", QString(R"("updates": {"lastCheck": %1}, "catalog")").arg(at))
          .toStdString();
    };
    const std::string before = checkedAt(beaconAt("1.0"), now - 3600);
    MainWindowRig rig(state, before.c_str());
    rig.model->start();
    rig.model->setSection(SidebarSection::updates);
    QTRY_COMPARE(rig.stackTop()->objectName(), QString("updatesView"));
    QQuickItem* view = rig.stackTop();
    QTRY_VERIFY(rig.item("upToDateFace", view) && rig.item("upToDateFace", view)->opacity() == 1);
    QQuickItem* upToDate = rig.item("upToDateFace", view);
    QQuickItem* waiting = rig.item("waitingFace", view);
    QQuickItem* status = rig.item("headerSubtitle", view);
    // Shown: visible. Drawn: shown, and not wholly transparent.
    const auto shown = [](QQuickItem* item) { return item && item->isVisible(); };
    const auto drawn = [](QQuickItem* item) {
      for (QQuickItem* up = item; up; up = up->parentItem())
        if (!up->isVisible() || up->opacity() == 0) return false;
      return true;
    };

    QStringList faults;
    int framesAfter = 0;
    const auto frame = [&] {
      QQuickItem* row = rig.item("availableRow-beacon", view);
      const bool after = shown(row);
      framesAfter += after;
      const QString said = QString("%1 up to date, %2 waiting \"%3\", status \"%4\"")
                               .arg(drawn(upToDate) ? "drawn" : "hidden")
                               .arg(shown(waiting) ? "shown" : "hidden")
                               .arg(waiting->findChild<QQuickItem*>("waitingTitle")
                                        ->property("text")
                                        .toString(),
                                    status->property("text").toString());
      const bool agrees =
          after ? !drawn(upToDate) && shown(waiting) &&
                      said.endsWith("\"1 update available\", status \"Automatic updates are "
                                    "on. Last checked 2 minutes ago.\"")
                : drawn(upToDate) && !shown(waiting) && rig.shows("yourAppsGroup") &&
                      said.endsWith("status \"Automatic updates are on. Last checked 1 hour ago.\"");
      if (!agrees) faults << QString(after ? "rows downloading: " : "no rows: ") + said;
    };
    const auto watching = connect(rig.window(), &QQuickWindow::afterAnimating, view, frame);

    QTest::keyClick(rig.window(), Qt::Key_R, Qt::ControlModifier);
    QTRY_VERIFY(std::ranges::count(rig.engine->commands(), "checkForUpdates") == 1);
    rig.engine->setSnapshot(snapshotFromJSON(checkedAt(beaconAt("1.0", "2.0"), now - 120)));
    rig.engine->push(pello::event::changed{});
    // Until the new face has come in wholly.
    QTRY_VERIFY_WITH_TIMEOUT(framesAfter > 0 && waiting->opacity() == 1, 20'000);
    disconnect(watching);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    rig.model->stop();
  }
};

PELLO_TEST_MAIN(DownloadWindowTest)
#include "download_window_test.moc"

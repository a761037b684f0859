// The test engine other suites lean on: its event queue blocks and wakes like the
// engine's, it records and fails as told, and its fixtures read as written.

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>
#include <thread>

#include "TestSuites.h"
#include "FakeEngine.h"
#include "TestSupport.h"

// Checks the fake engine through one table: each row carries a tag, and behaviour() runs the
// branch for that tag on a fresh engine, so no queue, failure or count passes from one row to the
// next. The branches cover the event queue, from this thread and from another, then failures told
// to the engine, the counting of reads and the loading of a fixture. A new row needs a branch of
// its own, since a tag without one would check nothing.
class FakeEngineTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Any warning from Qt fails the test.
  void init() { QTest::failOnWarning(QRegularExpression(".*")); }

  void behaviour_data() {
    QTest::addColumn<QString>("case_");
    QTest::newRow("a queued event comes out at once, oldest first") << "queued";
    QTest::newRow("a push from another thread wakes a waiting nextEvent") << "wake";
    QTest::newRow("an empty queue answers none after the time-out") << "timeout";
    QTest::newRow("a failing operation is recorded, then throws") << "fail";
    QTest::newRow("snapshot reads are counted") << "count";
    QTest::newRow("the catalog fixture reads as written") << "fixture";
  }

  void behaviour() {
    QFETCH(QString, case_);
    FakeEngine engine;
    if (case_ == "queued") {
      engine.push(pello::event::changed{});
      engine.push(pello::event::installed{"p", "1.0"});
      // A limit of 0 doesn't wait, so the third call finds the queue empty and returns none.
      QVERIFY(engine.nextEvent(0) == pello::PelloEvent(pello::event::changed{}));
      QVERIFY(engine.nextEvent(0) == pello::PelloEvent(pello::event::installed{"p", "1.0"}));
      QVERIFY(!engine.nextEvent(0));
    } else if (case_ == "wake") {
      std::thread pusher([&] {
        // Gives nextEvent time to be waiting before the push comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        engine.push(pello::event::staged{"p", "2.0"});
      });
      QElapsedTimer timer;
      timer.start();
      auto event = engine.nextEvent(5000);
      // Joined before the checks: a failing QVERIFY returns, and destroying a thread that is still
      // joinable ends the program.
      pusher.join();
      QVERIFY(event == pello::PelloEvent(pello::event::staged{"p", "2.0"}));
      // Far below the limit of 5000 ms, so the push must have ended the wait, not the time-out.
      QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
    } else if (case_ == "timeout") {
      QElapsedTimer timer;
      timer.start();
      QVERIFY(!engine.nextEvent(100));
      // Ten milliseconds of slack for the timers' rounding.
      QVERIFY(timer.elapsed() >= 90);
    } else if (case_ == "fail") {
      engine.failWith("openApp", pello::PelloError(pello::PelloError::UnknownApp{"p"}));
      try {
        engine.openApp("p");
        QFAIL("openApp did not throw");
      } catch (const pello::PelloError& error) {
        QCOMPARE(error.code(), "unknown_app");
      }
      // Lifts the failure, so the next call goes through. "open p" is still in the list below
      // although it threw.
      engine.succeed("openApp");
      engine.openApp("q");
      engine.setAppSettings("b", true, std::nullopt);
      engine.setAppSettings("a", std::nullopt, false);
      QCOMPARE(engine.commands(), (std::vector<std::string>{"open p", "open q",
                                                            "setAppSettings b",
                                                            "setAppSettings a"}));
      // The engine's own rule: the per-app list stays sorted.
      QCOMPARE(engine.settings().apps.front().productId, "a");
    } else if (case_ == "count") {
      (void)engine.snapshot();
      (void)engine.snapshot();
      (void)engine.settings();
      // The settings() call isn't counted.
      QCOMPARE(engine.snapshotCalls(), 2);
    } else if (case_ == "fixture") {
      engine.setSnapshotFromFixture(std::string(pelloAppTestDir()) + "/fixtures/catalog.json");
      auto snapshot = engine.snapshot();
      QCOMPARE(snapshot.apps.size(), 6u);
      QCOMPARE(snapshot.apps[0].id, "tally");
      QVERIFY(snapshot.apps[0].installed);
      QCOMPARE(snapshot.apps[0].installed->source, pello::InstallSource::pello);
      QCOMPARE(snapshot.apps[0].installed->version, "2.3.1");
      QVERIFY(!snapshot.apps[1].installed);
      QCOMPARE(snapshot.catalog.fetchedAt, std::optional<std::int64_t>(1718000000));
      // A missing file must throw, or a suite could go on with an empty catalog.
      QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                              engine.setSnapshotFromFixture(std::string(pelloAppTestDir()) + "/nothing.json"));
    }
  }
};

PELLO_TEST_GUILESS_MAIN(FakeEngineTest)
#include "fake_engine_test.moc"

// The fallback engine: what it serves, what it records, how it keeps settings and how
// long it waits for events.

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>
#include <atomic>
#include <thread>

#include "TestSuites.h"
#include "StaticEngine.h"
#include "Unavailable.h"

namespace {

// Renders the list in its own order, so one string comparison checks order as well as values. Each
// flag becomes T, F or - for unset: an entry "p" with automatic updates on and beta unset gives
// "p:T-".
std::string describe(const std::vector<pello::AppSettings>& apps) {
  std::string text;
  auto flag = [](std::optional<bool> value) {
    return value ? (*value ? std::string("T") : std::string("F")) : std::string("-");
  };
  for (const auto& app : apps)
    text += (text.empty() ? "" : ",") + app.productId + ":" + flag(app.automaticUpdates) +
            flag(app.betaChannel);
  return text;
}

}  // namespace

class StaticEngineTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Any warning from Qt fails the test.
  void init() { QTest::failOnWarning(QRegularExpression(".*")); }

  void behaviour_data() {
    // The string selects a branch of behaviour(), so a row and its branch have to be added or
    // renamed together.
    QTest::addColumn<QString>("case_");
    QTest::newRow("the unavailable snapshot") << "snapshot";
    QTest::newRow("commands are recorded, not performed") << "commands";
    QTest::newRow("setAppSettings moves the entry to the end, unsorted") << "app-settings";
    QTest::newRow("setSettings replaces the whole record") << "settings";
    QTest::newRow("nextEvent waits its time-out; closing ends every wait") << "wait";
    QTest::newRow("a polling thread races setSettings cleanly") << "race";
  }

  void behaviour() {
    QFETCH(QString, case_);
    // Built anew for each row, so neither recorded commands nor settings carry over from one case
    // to the next.
    StaticEngine engine(snapshotUnavailable("configuration: bad address"));

    if (case_ == "snapshot") {
      pello::Snapshot snapshot = engine.snapshot();
      QVERIFY(snapshot.apps.empty());
      QVERIFY(!snapshot.pello);
      QVERIFY(!snapshot.account);
      QVERIFY(!snapshot.catalog.fetchedAt);
      QVERIFY(snapshot.catalog.offline);
      // The text given to snapshotUnavailable() comes through whole, its "configuration: " prefix
      // included.
      QVERIFY(snapshot.catalog.error ==
              (pello::ErrorView{"config", "configuration: bad address", false, 0}));
      QVERIFY(snapshot.updates == pello::UpdatesStatus{});
      const pello::PelloSettings& s = snapshot.settings;
      QCOMPARE(s.automaticUpdates, true);
      QCOMPARE(s.betaChannel, false);
      QCOMPARE(s.alphaChannel, false);
      QCOMPARE(s.launchAtLogin, true);
      QCOMPARE(s.installLocation, pello::InstallLocation::automatic);
      QCOMPARE(s.updatesOnMeteredConnections, false);
      QCOMPARE(s.updatesOnBattery, true);
      QCOMPARE(s.notifications, true);
      QVERIFY(s.apps.empty());
      // The checks above pin each default by value; this one ties them to pelloSettingsDefaults(),
      // so changing a default means changing both.
      QVERIFY(s == pelloSettingsDefaults());
    } else if (case_ == "commands") {
      const pello::Snapshot before = engine.snapshot();
      engine.install("p");
      QVERIFY(engine.snapshot() == before);
      QCOMPARE(engine.commands(), std::vector<std::string>{"install p"});
      QCOMPARE(engine.applyPelloUpdate(), "");
      QCOMPARE(engine.rolloutBucket(), 0);
      engine.accountChanged();
      engine.checkForUpdates();
      engine.openApp("o");
      engine.restartToUpdate("r");
      engine.rollback("b");
      engine.start();
      engine.update("u");
      engine.updateAll();
      // This call and the three after it leave no entry in the list expected below, and neither do
      // snapshot() and rolloutBucket().
      engine.setConditions(pello::SystemConditions{true, false, 50, false});
      engine.setAccount(nullptr);
      (void)engine.settings();
      (void)engine.nextEvent(0);
      // The list starts with the install already read above: reading commands() does not empty it,
      // and entries stay in call order.
      QCOMPARE(engine.commands(),
               (std::vector<std::string>{"install p", "applyPelloUpdate", "accountChanged",
                                         "checkForUpdates", "open o", "restart r",
                                         "rollback b", "start", "update u", "updateAll"}));
      QVERIFY(engine.snapshot() == before);
    } else if (case_ == "app-settings") {
      engine.setAppSettings("p", true, std::nullopt);
      engine.setAppSettings("a", false, true);
      QCOMPARE(describe(engine.settings().apps), "p:T-,a:FT");
      // A second call replaces both flags instead of merging them: "p:T-" becomes "p:-T", the
      // unset argument clearing the earlier true, and the entry now follows "a".
      engine.setAppSettings("p", std::nullopt, true);
      QCOMPARE(describe(engine.settings().apps), "a:FT,p:-T");
      // With both flags unset the entry disappears altogether. Reading through snapshot() also
      // shows that it carries the same settings as settings().
      engine.setAppSettings("a", std::nullopt, std::nullopt);
      QCOMPARE(describe(engine.snapshot().settings.apps), "p:-T");
      // Every call is recorded, the removing one too, with the product but not the flags.
      QCOMPARE(engine.commands(),
               (std::vector<std::string>{"setAppSettings p", "setAppSettings a",
                                         "setAppSettings p", "setAppSettings a"}));
    } else if (case_ == "settings") {
      pello::PelloSettings settings;
      settings.automaticUpdates = false;
      settings.installLocation = pello::InstallLocation::currentUser;
      // With "z" ahead of "b", sorting the list would show up in the comparisons below.
      settings.apps = {{"z", true, std::nullopt}, {"b", std::nullopt, false}};
      const pello::Snapshot before = engine.snapshot();
      engine.setSettings(settings);
      QVERIFY(engine.settings() == settings);
      pello::Snapshot after = engine.snapshot();
      QVERIFY(after.settings == settings);
      // Putting the old settings back lets one comparison prove that nothing else in the snapshot
      // changed.
      after.settings = before.settings;
      QVERIFY(after == before);
      QCOMPARE(engine.commands(), std::vector<std::string>{"setSettings"});
    } else if (case_ == "wait") {
      // Short waits are repeated so that what separates right from wrong is whole seconds,
      // which a busy machine doesn't blur.
      struct Row {
        std::uint32_t timeout;
        int calls;
        qint64 low, high;  // for all calls together
      };
      // Twenty waits of 100 ms come to about 2000 ms: 1800 allows for timers that end a little
      // early, and 3800 for a slow machine while staying under the 4 s of the wrong wait.
      for (Row row : {Row{100, 20, 1800, 3800},  // what is asked (a fifth of a second: 4 s)
                      Row{0, 50, 0, 5000}}) {    // no wait at all (a fifth of a second: 10 s)
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < row.calls; ++i) QVERIFY(!engine.nextEvent(row.timeout));
        qint64 waited = timer.elapsed();
        QVERIFY2(waited >= row.low && waited <= row.high,
                 qPrintable(QString("timeout %1 x%2 waited %3 ms").arg(row.timeout).arg(row.calls).arg(waited)));
      }
      // A reader without a time limit is let go by closing, and every later wait ends at once.
      std::atomic<bool> returned = false;
      // The reader may reach nextEvent() before or after closeEvents() runs. Both orders have to
      // end, so closing must wake a wait in progress and also stay in force for later ones.
      std::thread reader([&] {
        (void)engine.nextEvent(UINT32_MAX);
        returned = true;
      });
      engine.closeEvents();
      reader.join();
      QVERIFY(returned);
      QElapsedTimer timer;
      timer.start();
      // Waited out in full, these calls would take 50 minutes, so the 5 s limit leaves no doubt.
      for (int i = 0; i < 50; ++i) QVERIFY(!engine.nextEvent(60'000));
      QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    } else if (case_ == "race") {
      std::atomic<bool> running = true;
      std::atomic<int> polls = 0;
      std::thread pump([&] {
        while (running) {
          (void)engine.nextEvent(1);
          (void)engine.snapshot();
          // Counted after both calls, so the number stands for finished rounds.
          ++polls;
        }
      });
      while (polls == 0) std::this_thread::yield();
      // At least one round has finished by now, so the writes run against a thread known to be
      // polling.
      for (int i = 0; i < 1000; ++i) {
        pello::PelloSettings settings;
        settings.automaticUpdates = i % 2 == 0;
        settings.apps = {{"p" + std::to_string(i), true, std::nullopt}};
        engine.setSettings(settings);
      }
      // Two more rounds, because the first to finish may have begun before the last write; the
      // second began after it, and so read the final settings.
      const int before = polls;
      while (polls < before + 2) std::this_thread::yield();
      // The thread uses the engine and both atomics by reference, so it has to be joined before
      // they go out of scope.
      running = false;
      pump.join();
      // One entry for each write and none from the polling; the last write, with i at 999, is the
      // one that stands.
      QCOMPARE(engine.commands().size(), 1000u);
      QCOMPARE(engine.settings().apps.front().productId, "p999");
    }
  }
};

PELLO_TEST_GUILESS_MAIN(StaticEngineTest)
#include "static_engine_test.moc"

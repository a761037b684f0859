// The engine or, when it can't be built, the fallback serving the reason.

#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>
#include <stdexcept>

#include "TestSuites.h"
#include "EngineStartup.h"
#include "StaticEngine.h"
#include "TestSupport.h"

// Each row of the table picks how the engine's factory behaves, and one test body runs startEngine
// with that factory. A row with an expected message must end in a logged error and a fallback
// engine carrying the same reason; the row without one must return the factory's own engine and
// log nothing.
class EngineStartupTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Any warning from Qt fails the test.
  void init() { QTest::failOnWarning(QRegularExpression(".*")); }

  void startup_data() {
    QTest::addColumn<QString>("failure");  // what the factory does
    QTest::addColumn<QString>("message");  // the expected description; "" for none
    // Only the start of the reason is given, since the check is startsWith: the engine's own
    // wording after "configuration: " may change freely.
    QTest::newRow("the engine refuses an ftp address")
        << "real-ftp" << "configuration: ";
    QTest::newRow("a PelloError gives its message")
        << "pello-error" << "storage: disk full";
    QTest::newRow("another exception gives what()") << "runtime-error" << "out of threads";
    QTest::newRow("a built engine is used as it is") << "none" << "";
  }

  void startup() {
    QFETCH(QString, failure);
    QFETCH(QString, message);
    QTemporaryDir temp;
    pello::PelloConfig config;
    config.apiUrl = "http://127.0.0.1:8787";
    config.systemVersion = "12.0.0";
    config.locale = "en-US";
    config.dataDir = (temp.path() + "/data").toStdString();
    config.sandboxRoot = temp.path().toStdString();
    config.handshakeDir = (temp.path() + "/handshake").toStdString();
    config.pelloVersion = "0.1.0";

    // Made outside the factory so that the test holds the pointer to compare with what startEngine
    // returns.
    auto built = std::make_shared<StaticEngine>(pello::Snapshot{});
    EngineFactory factory = [&](const pello::PelloConfig& given)
        -> std::shared_ptr<pello::PelloEngineProtocol> {
      // The one row that runs the real makePelloEngine; the config is copied because the factory
      // gets it const.
      if (failure == "real-ftp") {
        pello::PelloConfig refused = given;
        refused.apiUrl = "ftp://x";
        return makePelloEngine(refused);
      }
      if (failure == "pello-error") throw pello::PelloError::storage("disk full");
      if (failure == "runtime-error") throw std::runtime_error("out of threads");
      return built;
    };

    // Has to exist before startEngine runs, as the checks read the lines logged during that call.
    TestLogSink log;
    auto engine = startEngine(config, factory);
    QVERIFY(engine);
    if (message.isEmpty()) {
      QCOMPARE(engine, built);
      QCOMPARE(log.lines().size(), 0u);
      return;
    }
    auto entries = log.entries();
    QCOMPARE(entries.size(), 1u);
    QCOMPARE(entries[0].level, zembrot::kit::LogLevel::error);
    QString line = QString::fromStdString(entries[0].message);
    QVERIFY2(line.startsWith("The engine couldn't start: " + message), qPrintable(line));
    auto snapshot = engine->snapshot();
    QVERIFY(snapshot.catalog.error);
    QCOMPARE(snapshot.catalog.error->code, "config");
    // The log adds the prefix and the snapshot holds the bare reason: "storage: disk full" in the
    // snapshot is "The engine couldn't start: storage: disk full" in the log.
    QCOMPARE("The engine couldn't start: " + QString::fromStdString(snapshot.catalog.error->message),
             line);
    // The built engine has this type too, but a factory that throws never returns it, so this one
    // is the fallback.
    QVERIFY(dynamic_cast<StaticEngine*>(engine.get()));
  }
};

PELLO_TEST_GUILESS_MAIN(EngineStartupTest)
#include "engine_startup_test.moc"

// Start-up beside peers that are slow to answer, each held until the test lets it go: the
// main thread goes on meanwhile, shows what the application assumes until they answer,
// then what they said, and the main window draws its first frame meanwhile. NetworkManager
// is on a private system bus; gsettings is a script found first on PATH. The network
// source's cost is NetworkManager's `Metered`, read at start and followed as it changes.
// And the program's quit beside peers that never answer at all.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <csignal>
#include <mutex>

#include "TestSuites.h"
#include "Appearance.h"
#include "ConditionsMonitor.h"
#include "MainWindowRig.h"
#include "ModelServices.h"
#include "PrivateBus.h"
#include "ProgramRun.h"
#include "SnapshotFixture.h"
#include "TestSupport.h"

namespace {

// Enough of NetworkManager for the system's network information: the manager's state and
// connectivity, disconnected (where the system has another source of reachability, that
// one would say the network is there), and whether the connection is metered when the
// test says. Every call is held until the test lets them go.
class HeldNetworkManager final : public QDBusVirtualObject {
 public:
  explicit HeldNetworkManager(QDBusConnection bus) : bus_(std::move(bus)) {}

  QString introspect(const QString&) const override { return {}; }
  // On this object's thread, never the main one: it hears calls while that one is busy.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
    std::lock_guard guard(lock_);
    if (open_)
      answer(message);
    else
      held_.push_back(message);
    return true;
  }

  int held() const {
    std::lock_guard guard(lock_);
    return static_cast<int>(held_.size());
  }
  void open() {
    std::lock_guard guard(lock_);
    open_ = true;
    for (const QDBusMessage& message : std::exchange(held_, {})) answer(message);
  }
  // Whether `name` has been asked for and answered.
  bool answered(const QString& name) const {
    std::lock_guard guard(lock_);
    return answered_.contains(name);
  }
  // Sets a property and tells the bus, as NetworkManager does.
  void set(const QString& name, const QVariant& value) {
    std::lock_guard guard(lock_);
    properties_.insert(name, value);
    QDBusMessage changed = QDBusMessage::createSignal(
        "/org/freedesktop/NetworkManager", "org.freedesktop.DBus.Properties",
        "PropertiesChanged");
    changed << QString("org.freedesktop.NetworkManager") << QVariantMap{{name, value}}
            << QStringList();
    bus_.send(changed);
  }
 private:
  void answer(const QDBusMessage& message) {
    const QVariantMap& properties = properties_;
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() == 2) answered_.insert(arguments[1].toString());
    if (message.interface() == "org.freedesktop.DBus.Properties" &&
        message.member() == "GetAll") {
      bus_.send(message.createReply(QVariant(properties)));
    } else if (message.interface() == "org.freedesktop.DBus.Properties" &&
               message.member() == "Get" && arguments.size() == 2 &&
               properties.contains(arguments[1].toString())) {
      bus_.send(message.createReply(
          QVariant::fromValue(QDBusVariant(properties.value(arguments[1].toString())))));
    } else {
      bus_.send(message.createErrorReply(QDBusError::UnknownMethod, message.member()));
    }
  }

  QDBusConnection bus_;
  mutable std::mutex lock_;
  QVariantMap properties_{
      {"State", 20u},        // disconnected
      {"Connectivity", 1u},  // none
  };
  QSet<QString> answered_;
  bool open_ = false;
  QList<QDBusMessage> held_;
};

}  // namespace

class SlowPeersTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // One system bus for the whole suite, named before anything in the process asks for a
  // bus: the process keeps the addresses it first read.
  void initTestCase() {
    QVERIFY(bus_.started());
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus_.address().toUtf8());
  }

  // The desktop's motion setting: animations as usual until gsettings says they are off.
  void reducedMotionIsReadInTheBackground() {
    QTemporaryDir bin;
    const QString asked = bin.filePath("asked");
    const QString go = bin.filePath("go");
    writeFile(bin.filePath("gsettings").toStdString(),
              "#!/bin/sh\n"
              "touch '" + asked.toStdString() + "'\n"
              "while [ ! -e '" + go.toStdString() + "' ]; do sleep 0.02; done\n"
              "echo false\n");
    QVERIFY(QFile::setPermissions(bin.filePath("gsettings"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("PATH", (bin.path() + ":" + qEnvironmentVariable("PATH")).toUtf8());
    qunsetenv("ZEMBROT_PELLO_REDUCE_MOTION");

    // The first use reads the desktop; it returns while gsettings is still asked.
    const Appearance& appearance = Appearance::instance();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(asked), 20'000);
    QVERIFY(!appearance.reduceMotion());
    writeFile(go.toStdString(), "");
    QTRY_VERIFY_WITH_TIMEOUT(appearance.reduceMotion(), 20'000);
  }

  void startGoesOnAndTheNetworkIsUnknownUntilItAnswers() {
    PrivateBus& bus = bus_;
    // NetworkManager answers on a thread of its own, so a main thread stuck in a call
    // would show as that call timing out rather than as a test that never ends.
    HeldNetworkManager manager(bus.connection("network-manager"));
    QThread managerThread;
    managerThread.start();
    manager.moveToThread(&managerThread);
    QDBusConnection managerBus = bus.connection("network-manager");
    const auto endManager = qScopeGuard([&] {
      managerBus.unregisterObject("/org/freedesktop/NetworkManager");
      managerThread.quit();
      managerThread.wait();
    });
    QVERIFY(managerBus.registerService("org.freedesktop.NetworkManager"));
    QVERIFY(managerBus.registerVirtualObject("/org/freedesktop/NetworkManager", &manager));

    // The application's own sources: this network source and power-profiles-daemon's,
    // both on the system bus.
    auto sources = ModelServices::system().conditionSources();
    std::vector<pello::SystemConditions> reports;
    int returns = 0;
    auto monitor = std::make_unique<ConditionsMonitor>(
        std::move(sources.network), std::move(sources.power),
        [&](pello::SystemConditions conditions) { reports.push_back(conditions); },
        [&] { ++returns; });
    monitor->start();
    // Started while NetworkManager still holds the questions (its state and its cost): the
    // main thread turns its event loop meanwhile, the path is unknown and the conditions
    // went out as the defaults have them.
    QTRY_COMPARE_WITH_TIMEOUT(manager.held(), 2, 20'000);
    QCOMPARE(monitor->satisfied(), std::nullopt);
    QCOMPARE(reports.size(), 1u);
    QCOMPARE(reports.front().metered, std::optional(false));

    // The main window comes up and draws its first frame while the questions are held. Its
    // model leaves the conditions to the monitor above.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    InterfaceState state;
    state.hasCompletedWelcome = true;
    state.hasDismissedAdoptionNote = true;
    HeldSignInModel app(snapshotFromJSON(windowSnapshotJSON), state,
                        QUrl("https://accounts.example"), windowServices());
    app.model->start();
    const auto endModel = qScopeGuard([&] { app.model->stop(); });
    MainWindowController windows(*app.model, false);
    windows.show();
    QVERIFY(windows.window());
    // Exposed, and so drawn, only once the event loop turns: the spy sees the first frame.
    QSignalSpy frames(windows.window(), &QQuickWindow::frameSwapped);
    QTRY_VERIFY_WITH_TIMEOUT(frames.count() > 0, 20'000);
    // Still held, still unknown, nothing more reported.
    QCOMPARE(manager.held(), 2);
    QCOMPARE(monitor->satisfied(), std::nullopt);
    QCOMPARE(reports.size(), 1u);

    manager.open();
    QTRY_COMPARE_WITH_TIMEOUT(monitor->satisfied(), std::optional(false), 20'000);
    QCOMPARE(reports.size(), 2u);
    // The first answer is how things are, not the network going or coming back.
    QCOMPARE(returns, 0);
  }

  // NetworkManager's `Metered` as the source reports it at start, then a change to the
  // other meaning while it runs.
  void meteredIsWhatNetworkManagerSays() {
    struct Case {
      uint managerSays;
      bool metered;
      uint changedTo;
    };
    const Case cases[] = {
        {1, true, 2},   // yes, then no
        {3, true, 4},   // guessed yes, then guessed no
        {2, false, 1},  // no, then yes
        {0, false, 3},  // unknown, then guessed yes
    };
    QDBusConnection managerBus = bus_.connection("network-manager");
    QVERIFY(managerBus.registerService("org.freedesktop.NetworkManager"));
    for (const Case& c : cases) {
      const QByteArray row = QByteArray::number(c.managerSays);
      HeldNetworkManager manager(managerBus);
      manager.open();
      manager.set("Metered", c.managerSays);
      QVERIFY2(managerBus.registerVirtualObject("/org/freedesktop/NetworkManager", &manager),
               row);
      const auto endManager = qScopeGuard(
          [&] { managerBus.unregisterObject("/org/freedesktop/NetworkManager"); });

      std::mutex lock;
      std::vector<bool> metered;
      auto seen = [&] {
        std::lock_guard guard(lock);
        return metered;
      };
      {
        SystemNetworkSource source;
        source.start([&](NetworkSource::Path path) {
          std::lock_guard guard(lock);
          metered.push_back(path.metered);
        });
        QTRY_VERIFY2_WITH_TIMEOUT(!seen().empty(), row, 20'000);
        QVERIFY2(seen().front() == c.metered, row);
        manager.set("Metered", c.changedTo);
        QTRY_VERIFY2_WITH_TIMEOUT(seen().back() == !c.metered, row, 20'000);
      }
    }
  }

  // The program itself, quit while NetworkManager holds every question it is asked and
  // gsettings never ends: SIGTERM ends it, in order, as it does without them. Either peer
  // alone used to hold the quit for as long as its answer was awaited.
  void quitWaitsForNoPeer() {
    QDBusConnection managerBus = bus_.connection("network-manager");
    QVERIFY(managerBus.registerService("org.freedesktop.NetworkManager"));
    HeldNetworkManager manager(managerBus);
    QThread managerThread;
    managerThread.start();
    manager.moveToThread(&managerThread);
    const auto endManager = qScopeGuard([&] {
      managerBus.unregisterObject("/org/freedesktop/NetworkManager");
      managerThread.quit();
      managerThread.wait();
    });
    QVERIFY(managerBus.registerVirtualObject("/org/freedesktop/NetworkManager", &manager));

    QTemporaryDir work;
    const QString bin = work.filePath("bin");
    const QString asked = work.filePath("gsettings-asked");
    QVERIFY(QDir().mkpath(bin));
    writeFile((bin + "/gsettings").toStdString(),
              "#!/bin/sh\ntouch '" + asked.toStdString() + "'\nexec sleep 3600\n");
    QVERIFY(QFile::setPermissions(bin + "/gsettings",
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    ProgramRun run(work.path());
    run.environment.insert("PATH", bin + ":" + run.environment.value("PATH"));
    run.environment.insert("DBUS_SYSTEM_BUS_ADDRESS", bus_.address());
    run.environment.remove("ZEMBROT_PELLO_REDUCE_MOTION");
    run.environment.remove("ZEMBROT_PELLO_APPEARANCE");
    QVERIFY2(run.start(), qPrintable(run.process().errorString()));
    QProcess& program = run.process();

    // Both are asked once the program has shown its window and started its model.
    QTRY_VERIFY_WITH_TIMEOUT(manager.held() > 0 && QFile::exists(asked), 60'000);
    QCOMPARE(program.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    // A limit for the test, not a measure: the peers' own time-outs are far longer.
    QVERIFY2(program.waitForFinished(15'000), run.output().constData());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == 0, run.output().constData());
  }

 private:
  PrivateBus bus_;
};

PELLO_TEST_MAIN(SlowPeersTest)
#include "slow_peers_test.moc"

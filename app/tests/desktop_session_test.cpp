// The application on a desktop session, as a user meets it after the welcome: a real
// window under a window manager (CTest runs this suite under Xvfb with openbox and a
// private session bus), the real engine against the development backend's demo catalog,
// started five times over the same data. Every card of the catalog shows each time; the
// tray item goes to a panel that starts after the application, and returns to it when the
// panel restarts; in Xfce's own panel it shows, and its menu opens Settings… and quits. A
// panel that floods the item with opens leaves the window answering.

#include <zembrot/kit/web_authenticators.h>

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "TestSuites.h"
#include "AppDelegate.h"
#include "BusCall.h"
#include "InterfaceStore.h"
#include "MainWindowController.h"
#include "PelloEnvironment.h"
#include "SettingsWindowController.h"
#include "TestSupport.h"
#include "TrayHost.h"
#include "TrayTypes.h"

namespace {

// The grid's cards in the window, in the order they were made.
QList<QQuickItem*> cardsIn(QQuickItem* root) {
  QList<QQuickItem*> cards;
  std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
    if (QString(item->metaObject()->className()).startsWith("AppCard_QML")) cards << item;
    for (QQuickItem* child : item->childItems()) walk(child);
  };
  walk(root);
  return cards;
}

// What the window draws of an item: its opacity down the whole chain of its parents.
qreal drawnOpacity(QQuickItem* item) {
  qreal opacity = 1;
  for (; item; item = item->parentItem()) {
    if (!item->isVisible()) return 0;
    opacity *= item->opacity();
  }
  return opacity;
}

// The share of a card's own picture that is drawn at all (not transparent).
double drawnShare(QQuickItem* card) {
  auto grab = card->grabToImage();
  if (!grab) return 0;
  QSignalSpy ready(grab.data(), &QQuickItemGrabResult::ready);
  if (!ready.wait(10'000)) return 0;
  const QImage image = grab->image().convertToFormat(QImage::Format_ARGB32);
  qsizetype drawn = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) drawn += qAlpha(image.pixel(x, y)) > 0;
  return image.isNull() ? 0 : double(drawn) / (double(image.width()) * image.height());
}

}  // namespace

class DesktopSessionTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void everyCardShowsAfterEachRestartAndTheTrayFollowsItsPanel() {
    // QtDBus says so when it can't export a method or signal: a panel would miss it.
    QTest::failOnWarning(QRegularExpression("Skipped method|Skipped signal"));
    const QString backend = qEnvironmentVariable("PELLO_DEV_BACKEND");
    QVERIFY2(QFile::exists(backend), "run through CTest, which names the development backend");
    QTemporaryDir temp;
    const QString demo = temp.path() + "/demo";
    QCOMPARE(QProcess::execute(backend, {"demo", "--out", demo}), 0);
    QProcess serve;
    serve.start(backend, {"serve", "--root", demo});
    QVERIFY(serve.waitForReadyRead(60'000));
    const QString origin = QString::fromUtf8(serve.readLine()).trimmed();
    QVERIFY2(origin.startsWith("http://127.0.0.1:"), qPrintable(origin));

    // After the welcome, as every later start finds it.
    const std::filesystem::path sandbox = (temp.path() + "/sandbox").toStdString();
    InterfaceState welcomed;
    welcomed.hasCompletedWelcome = true;
    welcomed.hasRegisteredLoginItem = true;
    InterfaceStore(sandbox / "data").save(welcomed);
    const std::vector<std::string> arguments = {"zembrot-pello",   "--sandbox", sandbox.string(),
                                                "--api",           origin.toStdString(),
                                                "--keys",          (demo + "/trusted-keys.json").toStdString()};
    FakeBundle bundle;

    for (int run = 1; run <= 5; ++run) {
      qInfo("start %d", run);
      PelloEnvironment environment = PelloEnvironment::current(
          arguments, processEnvironment(), bundle, QDir::homePath().toStdString(),
          std::filesystem::current_path());
      AppDelegate delegate(environment, bundle, arguments,
                           std::make_shared<zembrot::kit::CallbackSource>());
      delegate.finishLaunching(true);
      QQuickWindow* window = delegate.windows().window();
      QVERIFY(window);
      QVERIFY(QTest::qWaitForWindowExposed(window));

      // Every app of the catalog's grid is a card the window draws in full.
      auto everyCardShows = [&] {
        const auto expected = delegate.model().discoverGridApps().size();
        const auto cards = cardsIn(window->contentItem());
        if (expected == 0 || qsizetype(expected) != cards.size()) return false;
        for (QQuickItem* card : cards)
          if (drawnOpacity(card) != 1.0) return false;
        return true;
      };
      QTRY_VERIFY_WITH_TIMEOUT(everyCardShows(), 60'000);
      for (QQuickItem* card : cardsIn(window->contentItem()))
        QVERIFY2(drawnShare(card) > 0.5, qPrintable(card->property("app").toMap().value("name").toString()));

      if (run == 1) {
        // The panel starts after the application: the item goes to it; the panel stops and
        // starts again: the item returns.
        QDBusConnection panelBus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, "session-panel");
        auto panel = std::make_unique<TrayHost>(panelBus);
        QVERIFY(panel->start());
        QTRY_COMPARE_WITH_TIMEOUT(panel->registrations.size(), 1, 30'000);
        QVERIFY(panel->registrations[0].startsWith("org.kde.StatusNotifierItem-"));
        // What a panel finds on the bus: the menu's whole interface, nothing left out.
        QProcess busctl;
        busctl.start("busctl", {"--user", "introspect", panel->registrations[0],
                                "/MenuBar", "com.canonical.dbusmenu"});
        QVERIFY(QTest::qWaitFor([&] { return busctl.state() == QProcess::NotRunning; }, 60'000));
        const QString members = QString::fromUtf8(busctl.readAllStandardOutput());
        for (const char* member : {".AboutToShow ", ".AboutToShowGroup ", ".Event ", ".EventGroup ",
                                   ".GetGroupProperties ", ".GetLayout ", ".GetProperty ",
                                   ".ItemsPropertiesUpdated ", ".LayoutUpdated "})
          QVERIFY2(members.contains(member), qPrintable(member + (" is missing from:\n" + members)));
        panel.reset();
        panel = std::make_unique<TrayHost>(panelBus);
        QVERIFY(panel->start());
        QTRY_COMPARE_WITH_TIMEOUT(panel->registrations.size(), 1, 30'000);
        panel.reset();
        QDBusConnection::disconnectFromBus("session-panel");

        // Xfce's panel, as a user has it, driven with the pointer and the keyboard: the item
        // shows in its tray, and its menu opens Settings… and quits.
        QProcess xfce;
        xfce.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        xfce.start("/usr/bin/python3", {QString(pelloAppTestDir()) + "/launch/xfce_panel.py",
                                        "--title", "Zembrot", "--shots",
                                        QString(pelloAppBinDir()) + "/../xfce-panel-shots"});
        auto answer = [&]() -> QString {
          if (!QTest::qWaitFor([&] { return xfce.canReadLine() || xfce.state() == QProcess::NotRunning; },
                               120'000))
            return "no answer";
          return xfce.canReadLine() ? QString::fromUtf8(xfce.readLine()).trimmed() : "the panel's driver ended";
        };
        QCOMPARE(answer(), QString("ready"));
        xfce.write("item Zembrot\n");
        QCOMPARE(answer(), QString("item Zembrot"));
        xfce.write("click Settings…\n");
        QCOMPARE(answer(), QString("clicked Settings…"));
        QTRY_VERIFY_WITH_TIMEOUT(delegate.settings().window() && delegate.settings().window()->isVisible(),
                                 60'000);
        // Quit ends the application's event loop, as the termination path expects.
        QTimer safety;
        safety.setSingleShot(true);
        connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        safety.start(120'000);
        xfce.write("click Quit Zembrot\n");
        QCOMPARE(QCoreApplication::exec(), 0);
        safety.stop();
        QCOMPARE(answer(), QString("clicked Quit Zembrot"));
        xfce.closeWriteChannel();
        QVERIFY(QTest::qWaitFor([&] { return xfce.state() == QProcess::NotRunning; }, 60'000));
        QCOMPARE(xfce.exitCode(), 0);
      }
      delegate.terminate();
    }
    serve.terminate();
    serve.waitForFinished();
  }

  // A panel floods the item with opens while the window is open: 50,000 clicks on Open
  // Zembrot, then as many activations of the item, faster than a window can be brought to
  // the front. The window keeps answering all the while: the application's event loop keeps
  // turning (a timer that ticks through the flood is never late by much), and every call
  // is handled.
  void aFloodOfOpensLeavesTheWindowAnswering() {
    QTemporaryDir temp;
    const std::filesystem::path sandbox = (temp.path() + "/sandbox").toStdString();
    InterfaceState welcomed;
    welcomed.hasCompletedWelcome = true;
    welcomed.hasRegisteredLoginItem = true;
    InterfaceStore(sandbox / "data").save(welcomed);
    const std::vector<std::string> arguments = {"zembrot-pello", "--sandbox", sandbox.string(),
                                                "--api", "http://127.0.0.1:9"};
    FakeBundle bundle;
    PelloEnvironment environment = PelloEnvironment::current(
        arguments, processEnvironment(), bundle, QDir::homePath().toStdString(),
        std::filesystem::current_path());
    QDBusConnection panelBus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, "flooding-panel");
    const auto disconnect =
        qScopeGuard([] { QDBusConnection::disconnectFromBus("flooding-panel"); });
    auto panel = std::make_unique<TrayHost>(panelBus);
    QVERIFY(panel->start());
    AppDelegate delegate(environment, bundle, arguments,
                         std::make_shared<zembrot::kit::CallbackSource>());
    delegate.finishLaunching(true);
    QQuickWindow* window = delegate.windows().window();
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTRY_COMPARE_WITH_TIMEOUT(panel->registrations.size(), 1, 60'000);
    const QString service = panel->registrations[0];

    // The id of Open Zembrot in the menu as the panel reads it.
    QDBusMessage layout = QDBusMessage::createMethodCall(service, "/MenuBar", "com.canonical.dbusmenu",
                                                         "GetLayout");
    layout.setArguments({0, -1, QStringList{"label"}});
    const QDBusMessage read = callWithEventsRunning(panelBus, layout, 30'000);
    QCOMPARE(read.arguments().size(), 2);
    int open = -1;
    for (const TrayMenuNode& item : qdbus_cast<TrayMenuNode>(read.arguments().at(1)).children)
      if (item.properties.value("label").toString() == "Open Zembrot") open = item.id;
    QVERIFY(open > 0);

    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0;
    qint64 longestStall = 0;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    ticks.setInterval(10);
    connect(&ticks, &QTimer::timeout, [&] {
      const qint64 now = clock.elapsed();
      longestStall = std::max(longestStall, now - lastTick - ticks.interval());
      lastTick = now;
    });
    ticks.start();

    // From a panel's process of its own, as fast as the bus takes them.
    QProcess flood;
    flood.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QEventLoop flooded;
    connect(&flood, &QProcess::readyReadStandardOutput, &flooded, [&] {
      if (flood.canReadLine()) flooded.quit();
    });
    connect(&flood, &QProcess::finished, &flooded, [&] { flooded.quit(); });
    QTimer safety;
    safety.setSingleShot(true);
    connect(&safety, &QTimer::timeout, &flooded, [&] { flooded.quit(); });
    safety.start(300'000);
    flood.start("/usr/bin/python3", {QString(pelloAppTestDir()) + "/launch/tray_flood.py", service,
                                     QString::number(open), "50000"});
    flooded.exec();
    ticks.stop();
    QCOMPARE(flood.readLine().trimmed(), QByteArray("answered"));
    qInfo("the flood took %lld ms; the longest stall was %lld ms", clock.elapsed(), longestStall);
    // A limit of the test, far above what handling the calls takes on a loaded machine.
    QVERIFY2(longestStall < 2'000, qPrintable(QString("stalled %1 ms").arg(longestStall)));
    QVERIFY(flood.waitForFinished(30'000));
    QVERIFY(window->isVisible());
    delegate.terminate();
  }
};

PELLO_TEST_MAIN(DesktopSessionTest)
#include "desktop_session_test.moc"

// The main and Settings windows' life offscreen, the keys every window answers, the window
// observers, the single-instance channel in-process on a temporary runtime folder, and the
// delegate's shutdown of the account kit.

#include <zembrot/kit/web_authenticators.h>

#include <QCoreApplication>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QElapsedTimer>
#include <QQuickItem>
#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "TestSuites.h"
#include "AccountModel.h"
#include "AppDelegate.h"
#include "FakeActivationPolicy.h"
#include "FakeEngine.h"
#include "InstanceSupport.h"
#include "LogNotifier.h"
#include "MainWindowController.h"
#include "PelloModel.h"
#include "SettingsWindowController.h"
#include "SingleInstance.h"
#include "SystemPermissions.h"
#include "TestSupport.h"
#include "WindowObservers.h"

using zembrot::kit::CallbackSource;

namespace {

struct WindowsRig {
  std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
  AccountModel account{nullptr, QUrl("https://accounts.example")};
  std::unique_ptr<PelloModel> model;

  WindowsRig() {
    ModelServices services;
    services.announcer = std::make_shared<SystemAnnouncer>();
    services.quitApp = [](const std::filesystem::path&, bool) {};
    services.applyLoginItem = [](bool, bool) {};
    services.loginItemStatus = [] { return LaunchAtLogin::Status::notRegistered; };
    model = std::make_unique<PelloModel>(engine, &account, PelloEnvironment{}, std::nullopt,
                                         std::make_shared<LogNotifier>(),
                                         std::make_shared<PreviewPermissions>(), services);
  }
};

// Both windows wired to the model as the application wires them.
struct WindowsShell {
  WindowsRig rig;
  MainWindowController windows{*rig.model, false};
  SettingsWindowController settings{*rig.model, windows.engine()};

  WindowsShell() {
    rig.model->onShowWindow = [this] { windows.show(); };
    rig.model->onOpenSettings = [this] { settings.show(); };
  }
};

QQuickItem* settingsTabs(QQuickWindow* window) {
  return window->findChild<QQuickItem*>("settingsTabs");
}

}  // namespace

class WindowsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() { QTest::failOnWarning(QRegularExpression(".*")); }

  void theMainWindowIsBuiltOnShowAndReleasedAfterClose() {
    QGuiApplication::setQuitOnLastWindowClosed(false);
    WindowsRig rig;
    MainWindowController windows(*rig.model, false);
    QSignalSpy released(&windows, &MainWindowController::released);
    QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
    QVERIFY(!windows.window());
    windows.show();
    QQuickWindow* first = windows.window();
    QVERIFY(first);
    QCOMPARE(first->size(), QSize(1060, 720));
    QCOMPARE(first->minimumSize(), QSize(780, 540));
    QVERIFY(first->isVisible());

    // Shown again before the deferred step: the same window stays.
    first->close();
    windows.show();
    QCoreApplication::processEvents();
    QCOMPARE(windows.window(), first);
    QCOMPARE(released.count(), 0);

    // A completed close releases it; the next show builds a new one.
    QPointer<QQuickWindow> closed(first);
    first->close();
    QTRY_COMPARE(released.count(), 1);
    QVERIFY(!closed);
    QVERIFY(!windows.window());
    QCOMPARE(quitting.count(), 0);
    windows.show();
    QVERIFY(windows.window());
  }

  void theSettingsWindowFollowsTheTabAndIsReleasedAfterClose() {
    QGuiApplication::setQuitOnLastWindowClosed(false);
    WindowsShell shell;
    QSignalSpy released(&shell.settings, &SettingsWindowController::released);
    QVERIFY(!shell.settings.window());
    shell.rig.model->openSettings();
    QQuickWindow* first = shell.settings.window();
    QVERIFY(first);
    QVERIFY(first->isVisible());
    QCOMPARE(first->width(), 540);
    QCOMPARE(first->title(), QString("General"));
    QCOMPARE(settingsTabs(first)->property("currentIndex").toInt(), 0);
    QVERIFY(!shell.windows.window());

    // Whoever sets the tab and opens Settings again gets the same window on that tab.
    shell.rig.model->setSettingsTab(SettingsTab::apps);
    shell.rig.model->openSettings();
    QCOMPARE(shell.settings.window(), first);
    QCOMPARE(settingsTabs(first)->property("currentIndex").toInt(), 2);
    QCOMPARE(first->title(), QString("Apps"));

    // A click on a tab is the model's tab.
    QVERIFY(QTest::qWaitForWindowExposed(first));
    auto* tabs = settingsTabs(first);
    QQuickItem* updatesTab = nullptr;
    QVERIFY(QMetaObject::invokeMethod(tabs, "itemAt", Q_RETURN_ARG(QQuickItem*, updatesTab),
                                      Q_ARG(int, 1)));
    QVERIFY(updatesTab);
    QPointF centre = updatesTab->mapToScene(
        QPointF(updatesTab->width() / 2, updatesTab->height() / 2));
    QTest::mouseClick(first, Qt::LeftButton, {}, centre.toPoint());
    QCOMPARE(shell.rig.model->settingsTab(), SettingsTab::updates);

    // Closed, it is released on a later turn; the next open builds a new one.
    QPointer<QQuickWindow> closed(first);
    first->close();
    QCOMPARE(released.count(), 0);
    QTRY_COMPARE(released.count(), 1);
    QVERIFY(!closed);
    QVERIFY(!shell.settings.window());
    shell.rig.model->openSettings();
    QVERIFY(shell.settings.window());
    QCOMPARE(settingsTabs(shell.settings.window())->property("currentIndex").toInt(), 1);
  }

  void theKeysWorkFromTheSettingsWindow() {
    QGuiApplication::setQuitOnLastWindowClosed(false);
    WindowsShell shell;
    PelloModel& model = *shell.rig.model;
    shell.settings.show();
    QQuickWindow* settings = shell.settings.window();
    QVERIFY(QTest::qWaitForWindowActive(settings));

    // With no main window, a Go key opens it on that section.
    QTest::keyClick(settings, Qt::Key_2, Qt::ControlModifier);
    QVERIFY(shell.windows.window());
    QVERIFY(shell.windows.window()->isVisible());
    QCOMPARE(model.section(), SidebarSection::library);

    struct Case {
      Qt::Key key;
      SidebarSection section;
      qint64 searches;
      int checks;
    };
    const Case cases[] = {
        {Qt::Key_4, SidebarSection::account, 0, 0},
        {Qt::Key_F, SidebarSection::discover, 1, 0},
        {Qt::Key_3, SidebarSection::updates, 1, 0},
        {Qt::Key_R, SidebarSection::updates, 1, 1},
        {Qt::Key_1, SidebarSection::discover, 1, 1},
    };
    for (const Case& c : cases) {
      settings->requestActivate();
      QVERIFY(QTest::qWaitForWindowActive(settings));
      QTest::keyClick(settings, c.key, Qt::ControlModifier);
      QCOMPARE(model.section(), c.section);
      QCOMPARE(model.searchRequests(), c.searches);
      auto calls = shell.rig.engine->commands();
      QCOMPARE(int(std::count(calls.begin(), calls.end(), "checkForUpdates")), c.checks);
    }

    // Settings keys bring the one Settings window back to the front.
    for (Qt::Key key : {Qt::Key_Comma, Qt::Key_5}) {
      settings->requestActivate();
      QVERIFY(QTest::qWaitForWindowActive(settings));
      QTest::keyClick(settings, key, Qt::ControlModifier);
      QCOMPARE(shell.settings.window(), settings);
    }
  }

  void theObserversFollowTheTitledWindows() {
    QGuiApplication::setQuitOnLastWindowClosed(false);
    WindowsShell shell;
    auto policy = std::make_shared<FakeActivationPolicy>();
    int quietMoments = 0;
    WindowObservers observers(policy, [&] { ++quietMoments; });
    using Policy = ActivationPolicy::Policy;

    // A titled window taking the focus makes the application regular, once.
    shell.windows.show();
    QVERIFY(QTest::qWaitForWindowActive(shell.windows.window()));
    shell.settings.show();
    QVERIFY(QTest::qWaitForWindowActive(shell.settings.window()));
    QCOMPARE(policy->calls, std::vector<Policy>{Policy::regular});

    // Tool windows and popups never count.
    QWindow tool;
    tool.setFlags(Qt::Tool);
    tool.resize(100, 100);
    tool.show();
    tool.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&tool));
    tool.close();
    QCoreApplication::processEvents();

    // Closing the main window while Settings is open keeps the application regular.
    shell.windows.window()->close();
    QCoreApplication::processEvents();
    QCOMPARE(policy->calls, std::vector<Policy>{Policy::regular});
    QCOMPARE(quietMoments, 0);

    // The last titled window's close makes it tray-only and offers a quiet moment after the
    // close has been handled.
    shell.settings.window()->close();
    QCOMPARE(policy->calls, (std::vector<Policy>{Policy::regular, Policy::accessory}));
    QCOMPARE(quietMoments, 0);
    QTRY_COMPARE(quietMoments, 1);
    QTest::qWait(20);
    QCOMPARE(quietMoments, 1);
  }

  void aSecondCopyActivatesTheFirstAndForwardsOnlyCallbacks() {
    QTemporaryDir runtime;
    SingleInstance first(runtime.path(), "zembrot-pello");
    QCOMPARE(first.claim({"zembrot-pello"}, false), SingleInstance::Outcome::first);
    auto source = std::make_shared<CallbackSource>();
    first.forwardCallbacks(source);
    auto subscription = source->subscribe();
    QSignalSpy activated(&first, &SingleInstance::activateRequested);
    QSignalSpy callbacks(&first, &SingleInstance::callbackReceived);

    struct Case {
      QStringList arguments;
      QStringList forwarded;
    };
    const QString callback = "zembrot-pello:/oauth/callback?code=x&state=y";
    // The kit compares the scheme ignoring case and decodes the query itself: the text
    // must reach it as the browser wrote it.
    const QString encoded = "ZEMBROT-PELLO:/oauth/callback?code=a%2Fb&state=%7E+q";
    for (const Case& c :
         {Case{{"zembrot-pello"}, {}},
          Case{{"zembrot-pello", callback}, {callback}},
          Case{{"zembrot-pello", "https://evil.example/?code=x", "free text",
                "zembrot-pellox:/oauth/callback?code=x"},
               {}},
          Case{{"zembrot-pello", encoded}, {encoded}}}) {
      activated.clear();
      callbacks.clear();
      QVERIFY(forwardAsSecondCopy(runtime.path(), "zembrot-pello", c.arguments));
      QTRY_COMPARE(activated.count(), 1);
      QCOMPARE(callbacks.count(), c.forwarded.size());
      for (int i = 0; i < callbacks.count(); ++i) QCOMPARE(callbacks[i][0].toString(), c.forwarded[i]);
    }

    // The kit's source saw exactly the two callbacks, in order, and nothing between them.
    boost::asio::io_context io;
    std::vector<std::string> received;
    for (int i = 0; i < 2; ++i) {
      boost::asio::co_spawn(io, subscription->next(), [&](std::exception_ptr failure, std::string uri) {
        if (!failure) received.push_back(std::move(uri));
      });
      io.run_for(std::chrono::seconds(5));
      io.restart();
    }
    QCOMPARE(received, (std::vector<std::string>{callback.toStdString(), encoded.toStdString()}));
  }

  void theOrderedShutdownJoinsTheKitsThread() {
    QTemporaryDir sandbox;
    FakeBundle bundle;
    bundle.set("ZembrotAPIURL", "http://127.0.0.1:9")
        .set("ZembrotProductID", "pello")
        .set("ZembrotOAuthClientID", "pello-desktop")
        .set("ZembrotOAuthRedirectURI", "zembrot-pello:/oauth/callback");
    const std::filesystem::path folder = sandbox.path().toStdString();
    auto environment = PelloEnvironment::current({"zembrot-pello", "--sandbox", folder.string()},
                                                 {}, bundle, folder, folder);
    auto has = [](std::string_view name) { return std::ranges::count(threadNames(), name) > 0; };
    QVERIFY(!has("pello-kit"));
    {
      AppDelegate delegate(environment, bundle, {"zembrot-pello"},
                           std::make_shared<CallbackSource>());
      QVERIFY(has("pello-kit"));
      delegate.terminate();
      QVERIFY(!has("pello-kit"));
    }
  }

  void aRelaunchWaitsThenGoesOn() {
    QTemporaryDir runtime;
    SingleInstance first(runtime.path(), {});
    QCOMPARE(first.claim({}, false), SingleInstance::Outcome::first);
    SingleInstance relaunched(runtime.path(), {});
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(relaunched.claim({"--relaunched"}, true, 500), SingleInstance::Outcome::first);
    QVERIFY(timer.elapsed() >= 400);
  }
};

PELLO_TEST_MAIN(WindowsTest)
#include "windows_test.moc"

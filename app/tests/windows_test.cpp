// The main window's life offscreen, the single-instance channel in-process on a temporary
// runtime folder, and the delegate's shutdown of the account kit.

#include <zembrot/kit/web_authenticators.h>

#include <QCoreApplication>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QElapsedTimer>
#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "TestSuites.h"
#include "AccountModel.h"
#include "AppDelegate.h"
#include "FakeEngine.h"
#include "InstanceSupport.h"
#include "LogNotifier.h"
#include "MainWindowController.h"
#include "PelloModel.h"
#include "SingleInstance.h"
#include "SystemPermissions.h"
#include "TestSupport.h"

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

// The main window's life offscreen, and the single-instance channel in-process on a
// temporary runtime folder.

#include <QCoreApplication>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QElapsedTimer>

#include "TestSuites.h"
#include "AccountModel.h"
#include "FakeEngine.h"
#include "LogNotifier.h"
#include "MainWindowController.h"
#include "PelloModel.h"
#include "SingleInstance.h"
#include "SystemPermissions.h"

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
    QSignalSpy activated(&first, &SingleInstance::activateRequested);
    QSignalSpy callbacks(&first, &SingleInstance::callbackReceived);

    // The second copy's own claim blocks this thread, so it runs on another one while the
    // first copy's events are processed here.
    struct Case {
      QStringList arguments;
      QList<QUrl> forwarded;
    };
    const QString callback = "zembrot-pello:/oauth/callback?code=x&state=y";
    for (const Case& c :
         {Case{{"zembrot-pello"}, {}},
          Case{{"zembrot-pello", callback}, {QUrl(callback)}},
          Case{{"zembrot-pello", "https://evil.example/?code=x", "free text"}, {}}}) {
      activated.clear();
      callbacks.clear();
      QThread* second = QThread::create([&] {
        SingleInstance copy(runtime.path(), "zembrot-pello");
        QCOMPARE(copy.claim(c.arguments, false), SingleInstance::Outcome::forwarded);
      });
      second->start();
      QTRY_VERIFY(second->isFinished());
      delete second;
      QTRY_COMPARE(activated.count(), 1);
      QCOMPARE(callbacks.count(), c.forwarded.size());
      for (int i = 0; i < callbacks.count(); ++i) {
        QCOMPARE(callbacks[i][0].toUrl(), c.forwarded[i]);
        QCOMPARE(callbacks[i][0].toUrl().toString(), callback);
      }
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

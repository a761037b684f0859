// The main and Settings windows' life offscreen, the main window's content (root choice,
// sidebar, the stack of app pages following the path, the sign-in sheet, the adoption
// note, the search request), the keys every window answers, the window observers, the
// single-instance channel in-process on a temporary runtime folder, and the delegate's
// shutdown of the account kit.

#include <zembrot/kit/web_authenticators.h>

#include <QAccessible>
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

#include <QQuickItem>

#include "QuickItems.h"
#include "TestSuites.h"
#include "AccountModel.h"
#include "AfterFirstFrame.h"
#include "AppDelegate.h"
#include "AuthPeers.h"
#include "FakeActivationPolicy.h"
#include "Appearance.h"
#include "FakeEngine.h"
#include "InstanceSupport.h"
#include "InterfaceStore.h"
#include "LogNotifier.h"
#include "MainWindowRig.h"
#include "MainWindowController.h"
#include "ModelFixture.h"
#include "PelloModel.h"
#include "SettingsWindowController.h"
#include "SingleInstance.h"
#include "SnapshotFixture.h"
#include "SystemPermissions.h"
#include "TestSupport.h"
#include "WindowEngine.h"
#include "WindowObservers.h"

using zembrot::kit::CallbackSource;

namespace {

// A role of the row a view's delegate shows, read through the delegate's `model`.
QVariant rowValue(QQuickItem* delegate, const char* role) {
  auto* model = delegate ? delegate->property("model").value<QObject*>() : nullptr;
  return model ? model->property(role) : QVariant();
}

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

// Where the Apps tab's text and each app's section lie in the tab, each section followed
// by every visible item inside it; empty while the tab is hidden or a section is missing.
QList<QRectF> appsTabLayout(QQuickWindow* window, const QStringList& ids) {
  QQuickItem* page = findItem(window->contentItem(), "appsSettings");
  if (!page || !page->isVisible()) return {};
  auto rect = [page](QQuickItem* item) {
    return item->mapRectToItem(page, QRectF(0, 0, item->width(), item->height()));
  };
  QStringList names{"appsDetail"};
  for (const QString& id : ids) names << "appSection-" + id;
  QList<QRectF> rects;
  std::function<void(QQuickItem*)> inside = [&](QQuickItem* node) {
    for (QQuickItem* child : node->childItems()) {
      if (!child->isVisible()) continue;
      rects << rect(child);
      inside(child);
    }
  };
  for (const QString& name : names) {
    QQuickItem* item = findItem(page, name);
    if (!item) return {};
    rects << rect(item);
    if (name != "appsDetail") inside(item);
  }
  return rects;
}

// The rectangle of the named item in the Apps tab.
QRectF appsTabRect(QQuickWindow* window, const QString& name) {
  QQuickItem* page = findItem(window->contentItem(), "appsSettings");
  QQuickItem* item = findItem(page, name);
  return item ? item->mapRectToItem(page, QRectF(0, 0, item->width(), item->height())) : QRectF();
}

InterfaceState windowWelcomed(bool dismissedNote = true) {
  InterfaceState state;
  state.hasCompletedWelcome = true;
  state.hasDismissedAdoptionNote = dismissedNote;
  return state;
}

}  // namespace

class WindowsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // Page changes without transitions, so a check right after one sees its end.
    Appearance::instance().setReduceMotion(true);
  }
  void init() { QTest::failOnWarning(QRegularExpression(".*")); }

  void theRootIsTheFirstRunFlowUntilTheWelcomeIsDone() {
    MainWindowRig rig{InterfaceState{}};
    QCOMPARE(rig.window()->size(), QSize(1060, 720));
    QCOMPARE(rig.window()->title(), QString("Zembrot"));
    QVERIFY(rig.shows("onboardingView"));
    QVERIFY(!rig.find("sidebarRows"));

    // Skip Setup completes the welcome through the model at once: the split view on
    // Discover.
    rig.click(rig.item("onboardingSkip"));
    QVERIFY(rig.model->interfaceState().hasCompletedWelcome);
    QTRY_VERIFY(rig.shows("sidebarRows"));
    QVERIFY(!rig.find("onboardingView"));
    QCOMPARE(rig.stackTop()->objectName(), QString("discoverView"));
    QStringList titles;
    for (const char* section : {"discover", "library", "updates", "account"}) {
      QQuickItem* row = rig.item(QString("sidebarRow-") + section);
      QVERIFY2(row, section);
      titles << rowValue(row, "title").toString();
    }
    QCOMPARE(titles, (QStringList{"Discover", "Library", "Updates", "Account"}));
    // One app asks about its update: the updates row alone carries the badge.
    QCOMPARE(rowValue(rig.item("sidebarRow-updates"), "badge"), 1);
    QCOMPARE(rig.item("sidebarRow-discover")->property("selected").toBool(), true);
  }

  void theWindowIsDrawnBeforeItsContentIsBuilt() {
    // A show maps the window with its canvas alone; the screens are made once that first
    // frame is on screen, never before it.
    WindowsShell shell;
    shell.windows.show();
    QQuickWindow* window = shell.windows.window();
    QVERIFY(window);
    QQuickItem* content = findItem(window->contentItem(), "windowContent");
    QVERIFY(content);
    QVERIFY(!content->property("item").value<QObject*>());
    QVERIFY(!findItem(window->contentItem(), "windowRoot"));
    QVERIFY(!window->property("menuBar").value<QObject*>());
    auto* palette = window->property("palette").value<QObject*>();
    QVERIFY(palette);
    QCOMPARE(window->color(), palette->property("window").value<QColor>());
    QVERIFY(window->color() != QColor(Qt::black));

    QSignalSpy frames(window, &QQuickWindow::frameSwapped);
    QTRY_VERIFY_WITH_TIMEOUT(frames.count() > 0, 20'000);
    QTRY_VERIFY_WITH_TIMEOUT(mainWindowBuilt(window->contentItem()), 20'000);
    QVERIFY(window->property("menuBar").value<QObject*>());
    QVERIFY(findItem(window->contentItem(), "onboardingView"));
  }

  void theSidebarSelectsSectionsAndIgnoresDeselection() {
    MainWindowRig rig{windowWelcomed()};
    rig.click(rig.item("sidebarRow-library"));
    QCOMPARE(rig.model->section(), SidebarSection::library);
    QCOMPARE(rig.stackTop()->objectName(), QString("libraryView"));

    // A page open over the library: the selected row again keeps it; another row empties
    // the path and shows that section's root.
    rig.model->setPath({AppRoute{"tally"}});
    rig.click(rig.item("sidebarRow-library"));
    QCOMPARE(rig.stackTop()->objectName(), QString("appPage-tally"));
    auto* shell = rig.window()->property("shell").value<QObject*>();
    QVERIFY(QMetaObject::invokeMethod(shell, "select", Q_ARG(QString, QString())));
    QCOMPARE(rig.model->section(), SidebarSection::library);
    QCOMPARE(rig.stackTop()->objectName(), QString("appPage-tally"));
    rig.click(rig.item("sidebarRow-account"));
    QCOMPARE(rig.model->path().size(), 0u);
    QCOMPARE(rig.stackDepth(), 1);
    QCOMPARE(rig.stackTop()->objectName(), QString("accountScreen"));
  }

  void theStackFollowsThePathAndBackPopsIt() {
    MainWindowRig rig{windowWelcomed()};
    struct Step {
      QStringList path;
      QString top;
    };
    // Each step sets the path; the stack shows the section's root under one page per route.
    for (const Step& step : {Step{{"tally"}, "appPage-tally"},
                             Step{{"tally", "quill"}, "appPage-quill"},
                             Step{{"beacon"}, "appPage-beacon"},
                             Step{{}, "discoverView"},
                             Step{{"quill", "tally", "beacon"}, "appPage-beacon"}}) {
      rig.model->setProperty("path", step.path);
      QCOMPARE(rig.stackDepth(), int(step.path.size()) + 1);
      QTRY_COMPARE(rig.stackTop()->objectName(), step.top);
      QStringList shown;
      for (int i = 1; i < rig.stackDepth(); ++i) {
        QQuickItem* page = nullptr;
        QVERIFY(QMetaObject::invokeMethod(rig.item("detailStack"), "get",
                                          Q_RETURN_ARG(QQuickItem*, page), Q_ARG(int, i)));
        QVERIFY(page);
        shown << page->property("appId").toString();
      }
      QCOMPARE(shown, step.path);
    }

    // An app page opened from a card; its Back button pops it and writes the path.
    rig.model->setPath({});
    rig.model->setPath({AppRoute{"quill"}});
    QTRY_VERIFY(rig.shows("appPageBack"));
    rig.click(rig.item("appPageBack"));
    QCOMPARE(rig.model->path().size(), 0u);
    QTRY_COMPARE(rig.stackTop()->objectName(), QString("discoverView"));

    // An assistive technology's Press on Back goes back too.
    rig.model->setPath({AppRoute{"quill"}});
    QTRY_VERIFY(rig.shows("appPageBack"));
    QAccessibleInterface* back = QAccessible::queryAccessibleInterface(rig.item("appPageBack"));
    QVERIFY(back && back->actionInterface());
    back->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(rig.model->path().size(), 0u);

    // An id the snapshot doesn't know gets its page, which says so.
    rig.model->setPath({AppRoute{"gone"}});
    QTRY_COMPARE(rig.stackTop()->objectName(), QString("appPage-gone"));
    QCOMPARE(rig.stackTop()->property("known").toBool(), false);
  }

  void theSignInSheetFollowsTheWaitingState() {
    using State = AccountModel::SignInState;
    enum class End { escape, cancelButton, failsOnItsOwn, succeeds };
    struct Case {
      const char* name;
      End end;
      State after;
      int cancels;
    };
    for (const Case& c : {Case{"Escape cancels to idle", End::escape, State::idle, 1},
                          Case{"Cancel cancels to idle", End::cancelButton, State::idle, 1},
                          Case{"a failure closes it and stays failed", End::failsOnItsOwn,
                               State::failed, 0},
                          Case{"a success closes it", End::succeeds, State::idle, 0}}) {
      // Over the first run's account step too: the sheet belongs to the window, not the
      // split view.
      InterfaceState accountStep;
      accountStep.onboardingStep = OnboardingStep::account;
      MainWindowRig rig{c.end == End::succeeds ? accountStep : windowWelcomed()};
      QVERIFY(QTest::qWaitForWindowActive(rig.window()));
      QObject* sheet = rig.find("signInSheet");
      QVERIFY2(sheet, c.name);
      QVERIFY(!sheet->property("visible").toBool());
      if (c.end == End::succeeds)
        rig.click(rig.item("onboardingPrimary", rig.find("onboardingStep")));
      else
        rig.model->signIn();
      QCOMPARE(rig.account->signInState(), State::waiting);
      QTRY_VERIFY2(sheet->property("opened").toBool(), c.name);

      switch (c.end) {
        case End::escape:
          QTest::keyClick(rig.window(), Qt::Key_Escape);
          break;
        case End::cancelButton:
          rig.click(rig.item("sheetCancel"));
          break;
        case End::failsOnItsOwn:
          rig.kit->finish(0, std::unexpected(AccountKitError{AccountKitError::Kind::failed,
                                                             "the service said no"}));
          break;
        case End::succeeds:
          rig.kit->finish(0, {});
          break;
      }
      QTRY_VERIFY2(!sheet->property("visible").toBool(), c.name);
      QCOMPARE(rig.account->signInState(), c.after);
      QVERIFY2(rig.kit->cancels == c.cancels, c.name);
      if (c.end == End::failsOnItsOwn) {
        // The account screen that started it shows the failure.
        rig.model->setSection(SidebarSection::account);
        QTRY_VERIFY(rig.shows("accountSignInFailed"));
      }
    }
  }

  // Sign In is offered where the build has account features, on the first run and on the
  // Account screen; a build without them offers it nowhere and says why on the Account
  // screen. With them, against a real authorization server, either button starts the flow:
  // the browser is asked for the server's authorize page.
  void signInIsOfferedOnlyWithAccountFeatures() {
    QTemporaryDir sandbox;
    std::optional<AuthorizationServer> server;
    server.emplace();
    const auto listening = server->line("listening ");
    QVERIFY2(listening != "missing", "oauth2-mock-server is not installed: run scripts/install-deps");
    QVERIFY2(listening.has_value(), "the authorization server did not start");
    const std::string api = "http://127.0.0.1:" + listening->toStdString();
    for (bool features : {false, true}) {
      for (const char* where : {"firstRunSignIn", "accountSignIn"}) {
        const QString row = QString(features ? "with" : "without") + " account features, " + where;
        std::shared_ptr<AccountKit> kit;
        auto pages = std::make_shared<OpenedPages>();
        if (features) {
          FakeBundle bundle = signInBundle(api);
          auto environment = PelloEnvironment::current(
              {"zembrot-pello", "--sandbox", sandbox.path().toStdString()}, {}, bundle,
              sandbox.path().toStdString(), sandbox.path().toStdString());
          kit = environment.makeAccountKit(bundle, std::make_shared<zembrot::kit::CallbackSource>(),
                                           pages->opener(pages));
          QVERIFY(kit);
        }
        // The first run offers it on its account step.
        const bool firstRun = QString(where) == "firstRunSignIn";
        InterfaceState accountStep;
        accountStep.onboardingStep = OnboardingStep::account;
        MainWindowRig rig{firstRun ? accountStep : windowWelcomed(), windowSnapshotJSON, kit};
        QCOMPARE(rig.model->signInAvailable(), features);
        QQuickItem* button = nullptr;
        if (!firstRun) {
          rig.model->setSection(SidebarSection::account);
          QTRY_VERIFY2(rig.shows("signedOutAccount"), qPrintable(row));
          // The page's title "Account" is not said again under it.
          QCOMPARE(rig.item("accountSignedOutState")->property("title").toString(),
                   features ? QString("Sign in to Zembrot")
                            : QString("Signing in isn't available in this build of Zembrot."));
          QCOMPARE(rig.item("accountSignedOutState")->property("detail").toString(),
                   features ? QString("Sign in once and every Zembrot app on this computer is signed in too.")
                            : QString());
          QCOMPARE(rig.shows(where), features);
          button = rig.item(where);
        } else {
          QTRY_VERIFY2(rig.shows("onboardingView"), qPrintable(row));
          QQuickItem* step = rig.item("onboardingStep");
          // Without them the flow has no account step: the saved one reopens at the welcome.
          QCOMPARE(rig.item("stepTitle", step)->property("text").toString(),
                   features ? QString("Sign in once for all Zembrot apps")
                            : QString("Welcome to Zembrot"));
          button = rig.item("onboardingPrimary", step);
          QCOMPARE(button->property("text").toString(), features ? "Sign In" : "Get Started");
        }
        if (!features) continue;
        rig.click(button);
        QCOMPARE(rig.account->signInState(), AccountModel::SignInState::waiting);
        QTRY_VERIFY2(pages->first().has_value(), qPrintable(row));
        QVERIFY2(pages->first()->starts_with(api + "/api/auth/oauth2/authorize?"),
                 pages->first()->c_str());
        rig.account->cancelSignIn();
      }
    }
  }

  void closingTheWindowLeavesTheSignInWaiting() {
    // The browser may still finish it; the next window shows the sheet again.
    MainWindowRig rig{windowWelcomed()};
    QSignalSpy released(rig.windows.get(), &MainWindowController::released);
    rig.model->signIn();
    QTRY_VERIFY(rig.find("signInSheet")->property("opened").toBool());
    rig.window()->close();
    QTRY_COMPARE(released.count(), 1);
    QCOMPARE(rig.account->signInState(), AccountModel::SignInState::waiting);
    QCOMPARE(rig.kit->cancels, 0);
    rig.windows->show();
    QTRY_VERIFY(rig.find("signInSheet") && rig.find("signInSheet")->property("opened").toBool());
    // The browser finishes it: the new window's sheet closes.
    rig.kit->finish(0, {});
    QTRY_VERIFY(!rig.find("signInSheet")->property("visible").toBool());
    QCOMPARE(rig.account->signInState(), AccountModel::SignInState::idle);
  }

  void theAdoptionNoteShowsOnDiscoverUntilDismissed() {
    // When it shows is a rule of its own (checked headless); here: it shows, holds the first
    // adopted apps, opens the Apps settings, and a dismissal fades it out for good.
    MainWindowRig rig{windowWelcomed(false)};
    QTRY_VERIFY(rig.shows("adoptionNote"));
    QVERIFY(rig.item("adoptionIcon-tally"));
    QVERIFY(rig.item("adoptionIcon-beacon"));

    rig.click(rig.item("adoptionSettings"));
    QCOMPARE(rig.model->settingsTab(), SettingsTab::apps);
    QCOMPARE(rig.settingsOpened, 1);

    rig.click(rig.item("adoptionDismiss"));
    QVERIFY(rig.model->interfaceState().hasDismissedAdoptionNote);
    QTRY_VERIFY(!rig.shows("adoptionNote"));
    // The model writes the file on its worker: the dismissal reaches it once that write ends.
    QTRY_VERIFY_WITH_TIMEOUT(
        InterfaceStore(rig.data.path().toStdString()).load().hasDismissedAdoptionNote, 30'000);

    // Six adopted apps: the row holds the first four.
    std::string six = "{\"apps\": [";
    for (int i = 1; i <= 6; ++i)
      six += std::string(i > 1 ? "," : "") + "{\"id\": \"app" + std::to_string(i) +
             "\", \"name\": \"App\", \"listed\": true, \"installed\": "
             "{\"version\": \"1\", \"source\": \"direct\", \"managed\": true}}";
    six += "]}";
    MainWindowRig many{windowWelcomed(false), six.c_str()};
    QTRY_VERIFY(many.shows("adoptionNote"));
    QVERIFY(many.item("adoptionIcon-app4"));
    QVERIFY(!many.item("adoptionIcon-app5"));
  }

  void ctrlFShowsDiscoverWithItsSearchFieldFocused() {
    MainWindowRig rig{windowWelcomed()};
    QVERIFY(QTest::qWaitForWindowActive(rig.window()));
    rig.model->setSection(SidebarSection::library);
    rig.model->setPath({AppRoute{"tally"}});
    // Find, from the window's own keys.
    QTest::keyClick(rig.window(), Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(rig.model->section(), SidebarSection::discover);
    QCOMPARE(rig.stackDepth(), 1);
    QCOMPARE(rig.stackTop()->objectName(), QString("discoverView"));
    QTRY_VERIFY(rig.item("discoverSearch") && rig.item("discoverSearch")->hasActiveFocus());
  }

  void theMainWindowIsBuiltOnShowAndReleasedAfterClose() {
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

  void aClosedWindowTakesItsQmlAlong() {
    // Each close deletes the window, everything QML built in it, and with the last window
    // the engine; reopening builds them anew over the same model, which keeps its state.
    WindowsShell shell;
    shell.rig.model->completeWelcome();
    WindowEngine& engines = shell.windows.engine();
    QSignalSpy retired(&engines, &WindowEngine::retired);
    const qsizetype topLevels = QGuiApplication::allWindows().size();
    const qsizetype modelObjects = shell.rig.model->findChildren<QObject*>().size();
    QVERIFY(!engines.current());
    for (int cycle = 1; cycle <= 3; ++cycle) {
      shell.windows.show();
      QPointer<QQuickWindow> window(shell.windows.window());
      QVERIFY(QTest::qWaitForWindowExposed(window));
      QPointer<QQmlEngine> engine(engines.current());
      QCOMPARE(qmlEngine(window), engine.data());
      QTRY_VERIFY(findItem(window->contentItem(), "sidebarRow-library"));
      QPointer<QQuickItem> row(findItem(window->contentItem(), "sidebarRow-library"));
      QCOMPARE(shell.rig.model->section(), cycle == 1 ? SidebarSection::discover
                                                      : SidebarSection::library);
      shell.rig.model->setSection(SidebarSection::library);
      window->close();
      QTRY_VERIFY(!engine);
      QVERIFY(!window);
      QVERIFY(!row);
      QCOMPARE(retired.count(), cycle);
      QCOMPARE(QGuiApplication::allWindows().size(), topLevels);
      QCOMPARE(shell.rig.model->findChildren<QObject*>().size(), modelObjects);
    }

    // The Settings window still open keeps the engine, and works on; its close ends it.
    QSignalSpy released(&shell.windows, &MainWindowController::released);
    shell.windows.show();
    shell.rig.model->openSettings();
    QPointer<QQmlEngine> shared(engines.current());
    QCOMPARE(qmlEngine(shell.settings.window()), shared.data());
    shell.windows.window()->close();
    QTRY_COMPARE(released.count(), 1);
    QCoreApplication::sendPostedEvents();
    QVERIFY(shared);
    shell.rig.model->setSettingsTab(SettingsTab::apps);
    QCOMPARE(shell.settings.window()->title(), QString("Apps"));
    shell.settings.window()->close();
    QTRY_VERIFY(!shared);
    QCOMPARE(retired.count(), 4);
    QCOMPARE(QGuiApplication::allWindows().size(), topLevels);
  }

  void theAppsTabIsLaidOutAlikeOnItsFirstShow() {
    // Opened on General, the Apps tab once showed its second app's rows out of place the
    // first time it came up; every show lays it out the same, in order, inside the tab.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    WindowsShell shell;
    shell.rig.engine->setSnapshot(snapshotFromJSON(R"({"apps": [
      {"id": "tally", "name": "Tally", "installed": {"version": "2", "source": "pello"}},
      {"id": "quill", "name": "Quill", "installed": {"version": "1", "source": "pello"}},
      {"id": "beacon", "name": "Beacon", "installed": {"version": "1", "source": "direct"}}
    ]})"));
    shell.rig.model->refresh();
    const QStringList ids{"beacon", "quill", "tally"};
    shell.rig.model->openSettings();
    QQuickWindow* window = shell.settings.window();
    QVERIFY(QTest::qWaitForWindowExposed(window));

    // Each show is measured on the first frame drawn after it.
    auto showApps = [&] {
      QSignalSpy frames(window, &QQuickWindow::frameSwapped);
      shell.rig.model->setSettingsTab(SettingsTab::apps);
      QTRY_VERIFY(frames.count() > 0 && !appsTabLayout(window, ids).isEmpty());
    };
    showApps();
    const QList<QRectF> first = appsTabLayout(window, ids);
    QSignalSpy frames(window, &QQuickWindow::frameSwapped);
    shell.rig.model->setSettingsTab(SettingsTab::general);
    QTRY_VERIFY(frames.count() > 0 && appsTabLayout(window, ids).isEmpty());
    showApps();
    QCOMPARE(first, appsTabLayout(window, ids));

    // In order, inside the tab, each app's switches on its own card and its icon drawn.
    const qreal tabWidth = findItem(window->contentItem(), "appsSettings")->width();
    qreal bottom = appsTabRect(window, "appsDetail").bottom();
    for (const QString& id : ids) {
      const QRectF section = appsTabRect(window, "appSection-" + id);
      const QRectF automatic = appsTabRect(window, "appAutomatic-" + id + "Switch");
      const QRectF beta = appsTabRect(window, "appBeta-" + id + "Switch");
      const QRectF icon = appsTabRect(window, "appIcon-" + id);
      QVERIFY2(section.top() >= bottom, qPrintable(id));
      QVERIFY2(section.contains(automatic) && section.contains(beta), qPrintable(id));
      QVERIFY2(beta.top() >= automatic.bottom(), qPrintable(id));
      QVERIFY2(section.right() <= tabWidth && section.width() > tabWidth / 2, qPrintable(id));
      QVERIFY2(icon.width() == 22 && icon.height() == 22 && section.contains(icon), qPrintable(id));
      bottom = section.bottom();
    }
  }

  void theLoginItemIsAskedAgainWhenTheSettingsWindowComesBack() {
    // Nothing tells us when the user approves the login item elsewhere.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    WindowsShell shell;
    auto permissions = std::dynamic_pointer_cast<PreviewPermissions>(shell.rig.model->permissions());
    QVERIFY(permissions);
    permissions->loginItem_ = LaunchAtLogin::State::needsApproval;
    shell.rig.model->openSettings();
    QQuickWindow* settings = shell.settings.window();
    QVERIFY(QTest::qWaitForWindowActive(settings));
    QQuickItem* row = findItem(settings->contentItem(), "approvalRow");
    QVERIFY(row);
    QTRY_VERIFY(row->isVisible());

    shell.windows.show();
    QVERIFY(QTest::qWaitForWindowActive(shell.windows.window()));
    permissions->loginItem_ = LaunchAtLogin::State::on;
    QVERIFY(row->isVisible());
    settings->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(settings));
    QTRY_VERIFY(!row->isVisible());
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

    // The main window answers the same keys while it has the focus; neither window's keys
    // stand in the way of the other's.
    QQuickWindow* main = shell.windows.window();
    main->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(main));
    QTest::keyClick(main, Qt::Key_3, Qt::ControlModifier);
    QCOMPARE(model.section(), SidebarSection::updates);
    QTest::keyClick(main, Qt::Key_Comma, Qt::ControlModifier);
    QCOMPARE(shell.settings.window(), settings);
    QTRY_COMPARE(QGuiApplication::focusWindow(), settings);
  }

  // Ctrl+W and Escape close the Settings window, as a window closes anywhere on the desktop;
  // over the open list of a picker, Escape first closes only the list.
  void ctrlWAndEscapeCloseTheSettingsWindow() {
    QGuiApplication::setQuitOnLastWindowClosed(false);
    struct Case {
      const char* name;
      Qt::Key key;
      Qt::KeyboardModifiers modifiers;
      bool overList;
    };
    for (const Case& c : {
             Case{"Ctrl+W", Qt::Key_W, Qt::ControlModifier, false},
             Case{"Escape", Qt::Key_Escape, Qt::NoModifier, false},
             Case{"Escape over an open list", Qt::Key_Escape, Qt::NoModifier, true},
         }) {
      WindowsShell shell;
      QSignalSpy released(&shell.settings, &SettingsWindowController::released);
      shell.settings.show();
      QQuickWindow* settings = shell.settings.window();
      QVERIFY2(QTest::qWaitForWindowActive(settings), c.name);
      if (c.overList) {
        QQuickItem* picker = findItem(settings->contentItem(), "installLocation");
        QVERIFY2(picker && picker->isVisible(), c.name);
        auto* list = picker->property("popup").value<QObject*>();
        QTRY_VERIFY2(picker->width() > 0, c.name);
        QTest::mouseClick(settings, Qt::LeftButton, {},
                          picker->mapToScene(QPointF(picker->width() / 2, picker->height() / 2))
                              .toPoint());
        QTRY_VERIFY2(list->property("opened").toBool(), c.name);
        QTest::keyClick(settings, c.key, c.modifiers);
        QTRY_VERIFY2(!list->property("visible").toBool(), c.name);
        QVERIFY2(settings->isVisible(), c.name);
        QCOMPARE(released.count(), 0);
      }
      QTest::keyClick(settings, c.key, c.modifiers);
      QTRY_COMPARE(released.count(), 1);
      QVERIFY2(!shell.settings.window(), c.name);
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

  void workAfterTheFirstFrameRunsOnceWhenTheFrameComesOrWillNot() {
    enum class Ending { drawn, hidden, destroyed, contextGone };
    struct Case {
      const char* name;
      Ending ending;
      int runs;
    };
    const Case cases[] = {{"drawn", Ending::drawn, 1},
                          {"hidden before drawing", Ending::hidden, 1},
                          {"destroyed before drawing", Ending::destroyed, 1},
                          {"its context gone first", Ending::contextGone, 0}};
    for (const Case& c : cases) {
      auto window = std::make_unique<QQuickWindow>();
      window->resize(120, 80);
      auto context = std::make_unique<QObject>();
      int runs = 0, framesBefore = -1;
      QSignalSpy frames(window.get(), &QQuickWindow::frameSwapped);
      // A limit no test reaches: only the window's own fate may set it off.
      afterFirstFrame(*window, context.get(), [&] {
        ++runs;
        framesBefore = int(frames.count());
      }, std::chrono::hours(1));
      window->show();
      QCOMPARE(runs, 0);
      switch (c.ending) {
        case Ending::drawn:
          QTRY_VERIFY2_WITH_TIMEOUT(runs == 1, c.name, 20'000);
          QVERIFY2(framesBefore > 0, c.name);
          // Later frames run nothing more.
          window->update();
          QTRY_VERIFY_WITH_TIMEOUT(frames.count() > framesBefore, 20'000);
          break;
        case Ending::hidden:
          window->hide();
          break;
        case Ending::destroyed:
          window.reset();
          break;
        case Ending::contextGone:
          context.reset();
          QTRY_VERIFY_WITH_TIMEOUT(frames.count() > 0, 20'000);
          break;
      }
      QCoreApplication::processEvents();
      QCOMPARE(runs, c.runs);
    }
  }

  void aShownWindowDrawsBeforeTheEngineStarts() {
    QTemporaryDir sandbox;
    FakeBundle bundle;
    bundle.set("ZembrotAPIURL", "http://127.0.0.1:9").set("ZembrotProductID", "pello");
    const std::filesystem::path folder = sandbox.path().toStdString();
    auto environment = PelloEnvironment::current({"zembrot-pello", "--sandbox", folder.string()},
                                                 {}, bundle, folder, folder);
    AppDelegate delegate(environment, bundle, {"zembrot-pello"}, std::make_shared<CallbackSource>());
    delegate.finishLaunching(false);
    QQuickWindow* window = delegate.windows().window();
    QVERIFY(window);
    QVERIFY(!delegate.model().started());
    QTRY_VERIFY_WITH_TIMEOUT(delegate.model().started(), 20'000);
    delegate.terminate();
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
    // Kits of the tests before may still be leaving.
    QVERIFY(noThreadNamed("pello-kit"));
    {
      AppDelegate delegate(environment, bundle, {"zembrot-pello"},
                           std::make_shared<CallbackSource>());
      QVERIFY(std::ranges::count(threadNames(), "pello-kit") > 0);
      delegate.terminate();
      QVERIFY(noThreadNamed("pello-kit"));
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

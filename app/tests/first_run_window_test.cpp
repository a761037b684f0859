// The first run in the main window, offscreen: the keys (Return for the main action,
// Ctrl+[ for Back), the permissions read again on each activation, a saved step reopening
// with its dots and Back, names shown as written, a step taller than the window scrolling
// above its actions, and Start Exploring handing over to the main screens.

#include <QAccessible>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTest>
#include <functional>

#include "Appearance.h"
#include "InterfaceStore.h"
#include "L10n.h"
#include "MainWindowRig.h"
#include "Onboarding.h"
#include "TestSuites.h"

namespace first_run_window_suite {

using Step = OnboardingStep;

InterfaceState savedAt(Step step) {
  InterfaceState state;
  state.onboardingStep = step;
  return state;
}

// The first run's item of that name in the step on screen (a leaving step may linger).
QQuickItem* inStep(const MainWindowRig& rig, const QString& name) {
  return rig.item(name, rig.find("onboardingStep"));
}

Onboarding* flowOf(const MainWindowRig& rig) {
  return qobject_cast<Onboarding*>(rig.model->onboardingModel());
}

void press(QQuickItem* item) {
  QAccessibleInterface* element = QAccessible::queryAccessibleInterface(item);
  QVERIFY(element && element->actionInterface());
  element->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

class FirstRunWindowTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // Steps fade instead of sliding, so a check right after a change sees its end soon.
    Appearance::instance().setReduceMotion(true);
  }
  void init() { QTest::failOnWarning(QRegularExpression(".*")); }
  void cleanup() { L10n::resetTableForTesting(); }

  void returnRunsTheMainActionAndNothingWhileMoving() {
    MainWindowRig rig{InterfaceState{}, windowSnapshotJSON, std::nullopt, [](MainWindowRig& rig) {
                        // The live move: the copy has started its moved self and will end.
                        rig.permissions->locationAfterMove = AppLocation::elsewhere;
                      }};
    QVERIFY(QTest::qWaitForWindowActive(rig.window()));
    Onboarding* flow = flowOf(rig);
    QVERIFY(flow);
    QCOMPARE(flow->step(), Step::welcome);
    QTest::keyClick(rig.window(), Qt::Key_Return);
    QCOMPARE(flow->step(), Step::move);
    QTRY_COMPARE(inStep(rig, "onboardingPrimary")->property("text").toString(),
                 QString("Move to Applications"));
    QVERIFY(rig.item("onboardingSkip")->isEnabled());
    QTest::keyClick(rig.window(), Qt::Key_Enter);
    QCOMPARE(rig.permissions->calls, std::vector<std::string>{"moveToApplications"});
    QVERIFY(flow->moving());
    // Busy: the button and the keys do nothing, and Not Now has gone.
    QTRY_VERIFY(!inStep(rig, "onboardingPrimary")->isEnabled());
    QVERIFY(!rig.item("onboardingSkip")->isEnabled());
    QTest::keyClick(rig.window(), Qt::Key_Return);
    rig.click(inStep(rig, "onboardingPrimary"));
    QCOMPARE(rig.permissions->calls.size(), 1u);
    QCOMPARE(flow->step(), Step::move);
  }

  void aMoveUnderWayStaysBusyUntilItsFailureShows() {
    MainWindowRig rig{savedAt(Step::move), windowSnapshotJSON, std::nullopt,
                      [](MainWindowRig& rig) { rig.permissions->holdsMoves = true; }};
    QVERIFY(QTest::qWaitForWindowActive(rig.window()));
    Onboarding* flow = flowOf(rig);
    QVERIFY(flow);
    QTRY_VERIFY(inStep(rig, "onboardingPrimary"));
    rig.click(inStep(rig, "onboardingPrimary"));
    QCOMPARE(rig.permissions->calls, std::vector<std::string>{"moveToApplications"});
    // While it copies the window answers, with the button busy and Not Now and Back gone.
    QTRY_VERIFY(!inStep(rig, "onboardingPrimary")->isEnabled());
    QVERIFY(!rig.item("onboardingSkip")->isEnabled());
    QVERIFY(!rig.item("onboardingBack")->isEnabled());
    rig.click(inStep(rig, "onboardingPrimary"));
    QTest::keyClick(rig.window(), Qt::Key_BracketLeft, Qt::ControlModifier);
    QCOMPARE(rig.permissions->calls.size(), 1u);
    QCOMPARE(flow->step(), Step::move);

    rig.permissions->moveError = "no room";
    rig.permissions->endHeldMoves();
    QVERIFY(flow->moveFailed());
    QCOMPARE(flow->step(), Step::move);
    QTRY_VERIFY(inStep(rig, "onboardingPrimary")->isEnabled());
    QTRY_VERIFY(rig.item("onboardingSkip")->isEnabled());
    QVERIFY(rig.item("onboardingBack")->isEnabled());
    QTRY_COMPARE(inStep(rig, "onboardingPill")->property("text").toString(),
                 L10n::format(u"onboarding.move.failed", {}));
  }

  void ctrlBracketGoesBackOnlyWhereBackApplies() {
    MainWindowRig rig{savedAt(Step::updates)};
    QVERIFY(QTest::qWaitForWindowActive(rig.window()));
    Onboarding* flow = flowOf(rig);
    QCOMPARE(flow->step(), Step::updates);
    for (Step expected : {Step::move, Step::welcome, Step::welcome}) {
      QTest::keyClick(rig.window(), Qt::Key_BracketLeft, Qt::ControlModifier);
      QCOMPARE(flow->step(), expected);
    }
    QVERIFY(!rig.item("onboardingBack")->isEnabled());
    QCOMPARE(rig.item("onboardingBack")->opacity(), 0.0);
    QCOMPARE(rig.model->interfaceState().onboardingStep, std::optional(Step::welcome));

    // Nor on the last step.
    MainWindowRig done{savedAt(Step::done)};
    QVERIFY(QTest::qWaitForWindowActive(done.window()));
    QTest::keyClick(done.window(), Qt::Key_BracketLeft, Qt::ControlModifier);
    QCOMPARE(flowOf(done)->step(), Step::done);
  }

  void eachActivationReadsThePermissionsOnce() {
    MainWindowRig rig{savedAt(Step::notifications)};
    QVERIFY(QTest::qWaitForWindowActive(rig.window()));
    // What showing the window read is settled before counting.
    QCoreApplication::processEvents();
    const int before = rig.permissions->notificationReads;
    QVERIFY(before >= 1);
    QVERIFY(!inStep(rig, "onboardingPill")->isVisible());
    for (int i = 1; i <= 3; ++i) {
      Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
      Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
      QCoreApplication::processEvents();
      QCOMPARE(rig.permissions->notificationReads, before + i);
    }

    // The notification service gone meanwhile: coming back shows it.
    rig.permissions->notifications = NotificationPermission::denied;
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    QCOMPARE(inStep(rig, "onboardingPrimary")->property("text").toString(),
             QString("Open Notification Settings"));
    QQuickItem* pill = inStep(rig, "onboardingPill");
    QTRY_VERIFY(pill->isVisible());
    QCOMPARE(QAccessible::queryAccessibleInterface(pill)->text(QAccessible::Name),
             QString("No notification service runs on this desktop, so notices go only to "
                     "Zembrot's log."));
  }

  void aSavedStepOpensThereWithItsDotsAndBackLeadsToTheOneBefore() {
    MainWindowRig rig{savedAt(Step::notifications), windowSnapshotJSON, std::nullopt,
                      [](MainWindowRig& rig) {
                        rig.permissions->location_ = AppLocation::applications;
                      }};
    Onboarding* flow = flowOf(rig);
    QCOMPARE(flow->step(), Step::notifications);
    QCOMPARE(inStep(rig, "stepTitle")->property("text").toString(),
             QString("Know when something's new"));
    QQuickItem* dots = rig.item("onboardingDots");
    QCOMPARE(dots->property("count").toInt(), 5);
    QCOMPARE(dots->property("index").toInt(), 2);
    QAccessibleInterface* label = QAccessible::queryAccessibleInterface(dots);
    QCOMPARE(label->text(QAccessible::Name), QString("Step 3 of 5"));
    QCOMPARE(label->childCount(), 0);

    rig.click(rig.item("onboardingBack"));
    QCOMPARE(flow->step(), Step::updates);
    QTRY_COMPARE(inStep(rig, "stepTitle")->property("text").toString(),
                 QString("Where should Zembrot live?"));
    QCOMPARE(dots->property("index").toInt(), 1);
  }

  void namesShowAsWritten() {
    const char* snapshot = R"({"apps": [], "account": {"id": "a", "name": "<b>A</b>"}})";
    MainWindowRig rig{savedAt(Step::account), snapshot};
    QQuickItem* pill = inStep(rig, "onboardingPill");
    QVERIFY(pill && pill->isVisible());
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(pill);
    QCOMPARE(element->text(QAccessible::Name), QString("Signed in as <b>A</b>"));
    // Drawn as text, not as markup.
    bool plain = false;
    for (QQuickItem* child : pill->findChildren<QQuickItem*>())
      if (child->property("text").toString() == "Signed in as <b>A</b>")
        plain = child->property("textFormat").toInt() == Qt::PlainText;
    QVERIFY(plain);
  }

  // The actions stay whole above the footer as the step first shows; where the rest of a
  // step is too tall for the window (here a wordy translation in the smallest window) it
  // scrolls above the actions, cut off there.
  void aStepTooTallForTheWindowScrollsAboveItsActions() {
    struct Case {
      const char* name;
      Step step;
      bool smallest;
      bool wordy;
      bool scrolls;
    };
    for (const Case& c : {
             Case{"the login item waits for approval, smallest window", Step::updates, true,
                  false, false},
             Case{"notifications off, smallest window", Step::notifications, true, false, false},
             Case{"notifications off, a wordy translation, smallest window", Step::notifications,
                  true, true, true},
             Case{"notifications off, the window as it opens", Step::notifications, false, false,
                  false},
         }) {
      if (c.wordy) {
        L10n::Table table{"en", {}, {}};
        table.texts["onboarding.notifications.detail"] =
            QString("Choose how much Zembrot tells you about your apps, their updates, their "
                    "restarts and anything that goes wrong. ")
                .repeated(3);
        L10n::useTableForTesting(table);
      }
      MainWindowRig rig{savedAt(c.step), windowSnapshotJSON, std::nullopt, [](MainWindowRig& rig) {
                          rig.permissions->loginItem_ = LaunchAtLogin::State::needsApproval;
                          rig.permissions->notifications = NotificationPermission::denied;
                        }};
      if (c.smallest) rig.window()->resize(rig.window()->minimumSize());
      QQuickItem* pill = inStep(rig, "onboardingPill");
      QTRY_VERIFY2(pill && pill->isVisible(), c.name);
      QQuickItem* scroller = inStep(rig, "stepScroller");
      QVERIFY2(scroller, c.name);
      const auto overflow = [&] {
        return scroller->property("contentHeight").toReal() - scroller->height();
      };
      QTRY_VERIFY2((overflow() > 0.5) == c.scrolls, c.name);
      QVERIFY2(scroller->property("interactive").toBool() == c.scrolls, c.name);
      QVERIFY2(scroller->clip() == c.scrolls, c.name);

      // What scrolls ends where the actions begin, and the pill is whole above the footer
      // without scrolling.
      const qreal footerTop = rig.item("onboardingFooter")->mapToScene(QPointF(0, 0)).y();
      const qreal actionsTop = inStep(rig, "stepActions")->mapToScene(QPointF(0, 0)).y();
      QVERIFY2(scroller->mapToScene(QPointF(0, scroller->height())).y() <= actionsTop + 0.5,
               c.name);
      QCOMPARE(scroller->property("contentY").toReal(), 0.0);
      QTRY_VERIFY2(pill->mapToScene(QPointF(0, pill->height())).y() <= footerTop + 0.5, c.name);
      if (c.wordy) L10n::resetTableForTesting();
    }
  }

  // A build without account features, walked from the welcome to the end by the main button
  // (or Not Now where it shows): no account step and not a word about signing in, on any
  // step, in its footer or in the closing checklist; the dots count the steps shown.
  void aBuildWithoutAccountsNeverMentionsSigningIn() {
    struct Case {
      AppLocation location;
      QStringList steps;
    };
    for (const Case& c : {
             Case{AppLocation::elsewhere, {"welcome", "move", "updates", "notifications", "done"}},
             Case{AppLocation::applications, {"welcome", "updates", "notifications", "done"}},
         }) {
      MainWindowRig rig{InterfaceState{}, windowSnapshotJSON, std::shared_ptr<AccountKit>{},
                        [&c](MainWindowRig& rig) { rig.permissions->location_ = c.location; }};
      QVERIFY(!rig.model->signInAvailable());
      Onboarding* flow = flowOf(rig);
      QStringList walked;
      while (walked.size() < 8) {
        const QString step = flow->stepName();
        walked << step;
        QTRY_COMPARE(rig.find("onboardingStep")->property("step").toString(), step);
        QQuickItem* dots = rig.item("onboardingDots");
        QCOMPARE(dots->property("count").toInt(), c.steps.size());
        QCOMPARE(QAccessible::queryAccessibleInterface(dots)->text(QAccessible::Name),
                 QString("Step %1 of %2").arg(walked.size()).arg(c.steps.size()));
        QQuickItem* skip = rig.item("onboardingSkip");
        const bool skips = step != "welcome" && skip->isVisible() && skip->isEnabled();
        QStringList shown;
        if (skips) shown << skip->property("text").toString();
        std::function<void(QQuickItem*)> texts = [&](QQuickItem* item) {
          if (!item->isVisible()) return;
          if (const QVariant text = item->property("text"); text.typeId() == QMetaType::QString)
            shown << text.toString();
          for (QQuickItem* child : item->childItems()) texts(child);
        };
        texts(rig.item("onboardingStep"));
        for (const QString& text : shown)
          QVERIFY2(!text.contains("sign", Qt::CaseInsensitive), qPrintable(step + ": " + text));
        if (step == "done") break;
        press(skips ? skip : inStep(rig, "onboardingPrimary"));
        QVERIFY2(flow->stepName() != step, qPrintable(step));
      }
      QCOMPARE(walked, c.steps);
    }
  }

  void startExploringHandsOverToDiscover() {
    MainWindowRig rig{savedAt(Step::done)};
    QVERIFY(QTest::qWaitForWindowActive(rig.window()));
    QQuickItem* start = inStep(rig, "onboardingPrimary");
    QCOMPARE(start->property("text").toString(), QString("Start Exploring"));
    press(start);
    QVERIFY(rig.model->interfaceState().hasCompletedWelcome);
    // The file is written in the background.
    const InterfaceStore store(rig.data.path().toStdString());
    QTRY_VERIFY(store.load().hasCompletedWelcome);
    QCOMPARE(store.load().onboardingStep, std::nullopt);
    QTRY_VERIFY(rig.shows("sidebarRows"));
    QCOMPARE(rig.stackTop()->objectName(), QString("discoverView"));
    // The flow went with the welcome.
    QTRY_VERIFY(!rig.model->onboardingModel());
    QTRY_VERIFY(!rig.find("onboardingView"));
  }
};

PELLO_TEST_MAIN(FirstRunWindowTest)

}  // namespace first_run_window_suite

#include "first_run_window_test.moc"

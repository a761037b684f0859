// What the first-run steps show, as values: the footer's right-hand button, the main
// button and pill of the account and notification steps, the progress dots, the backdrop's
// progress, the welcome picture's places and the animated mark's bars; and where the
// account step's name comes from.

#include <QRegularExpression>
#include <QTest>

#include "ModelFixture.h"
#include "Onboarding.h"
#include "OnboardingRules.h"
#include "OnboardingScreen.h"
#include "SnapshotFixture.h"
#include "TestSuites.h"

namespace onboarding_rules_suite {

using Action = OnboardingRules::Action;
using Kind = OnboardingRules::PillKind;
using Permission = NotificationPermission;
using Step = OnboardingStep;

// The tests call the OnboardingRules functions with made-up states and compare the values that
// come back. Two go further: the backdrop test takes its step from a real flow, and the account
// test drives a model and a screen to see which name reaches the pill.
class OnboardingRulesTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The patterns hold for one test function only, so they are set before each.
  void init() { QTest::failOnWarning(QRegularExpression(".*")); }

  void theFooterFollowsTheStep() {
    struct Case {
      Step step;
      bool moving;
      Permission notifications;
      QString title;
      Action action;
      bool showsSkip;
      // Only the rows about a desktop without notification settings give this; the others keep
      // true.
      bool notificationSettings = true;
    };
    const Permission none = Permission::notDetermined;
    // The skip button goes away where it would only repeat the main button or get in its way:
    // during a move, on the updates and done steps, and once notifications are allowed. A denied
    // permission keeps it while the main button opens settings. A permission not asked for yet
    // keeps it even without settings, since the main button still asks. The title and action are
    // checked for hidden buttons too.
    for (const Case& c : {
             Case{Step::welcome, false, none, "Skip Setup", Action::completeWelcome, true},
             Case{Step::move, false, none, "Not Now", Action::next, true},
             Case{Step::move, true, none, "Not Now", Action::next, false},
             Case{Step::updates, false, none, "Not Now", Action::next, false},
             Case{Step::notifications, false, none, "Not Now", Action::next, true},
             Case{Step::notifications, false, Permission::denied, "Not Now", Action::next, true},
             Case{Step::notifications, false, Permission::allowed, "Not Now", Action::next, false},
             // Continue goes on already where there are no settings to open.
             Case{Step::notifications, false, Permission::denied, "Not Now", Action::next, false,
                  false},
             Case{Step::notifications, false, none, "Not Now", Action::next, true, false},
             Case{Step::account, false, none, "Sign In Later", Action::next, true},
             Case{Step::done, false, none, "Not Now", Action::next, false},
         }) {
      const auto footer =
          OnboardingRules::footer(c.step, c.moving, c.notifications, c.notificationSettings);
      // The table has no names, so the row's inputs make up the failure message. The step's raw
      // value is read as a C string, up to its terminating zero.
      const QByteArray row = QByteArray(rawValue(c.step).data()) + (c.moving ? " moving" : "") +
                             (c.notificationSettings ? "" : " without notification settings");
      QCOMPARE(footer.title, c.title);
      QVERIFY2(footer.action == c.action, row);
      QVERIFY2(footer.showsSkip == c.showsSkip, row);
    }
  }

  void theMainButtonAndPillFollowTheAccountAndNotifications() {
    using Pill = OnboardingRules::Pill;
    struct Case {
      const char* name;
      OnboardingRules::StepState state;
      QString primary;
      Action action;
      std::optional<Pill> pill;
    };
    // Each helper starts from a default StepState and sets only the fields its step is about, so
    // every row also relies on the defaults of the rest.
    auto state = [](Step step) {
      OnboardingRules::StepState s;
      s.step = step;
      return s;
    };
    auto account = [&](std::optional<QString> name, bool failed) {
      auto s = state(Step::account);
      s.accountName = std::move(name);
      s.signInFailed = failed;
      return s;
    };
    auto notifications = [&](Permission permission, bool settings = true) {
      auto s = state(Step::notifications);
      s.notifications = permission;
      s.notificationSettings = settings;
      return s;
    };
    auto move = [&](bool moving, bool failed) {
      auto s = state(Step::move);
      s.moving = moving;
      s.moveFailed = failed;
      return s;
    };
    auto updates = [&](bool wanted, LaunchAtLogin::State item) {
      auto s = state(Step::updates);
      s.openAtLogin = wanted;
      s.loginItem = item;
      return s;
    };
    const QString moveFailed =
        "Zembrot couldn't move itself. Drag it into Applications in Files, then open it from there.";
    const QString approval = "Allow Zembrot in Login Items, then come back here.";
    // What Settings says too: nothing, there or here, can turn them on.
    const QString denied =
        "No notification service runs on this desktop, so notices go only to Zembrot's log.";
    // The main button does the step's own work until nothing is left to do, and then it continues.
    // The pill is a separate answer: denied notifications without settings give Continue and still
    // the warning, and a failed sign-in gives a warning while the button stays Sign In. The
    // approval warning needs both the wish to open at login and an item that waits, so switching
    // the wish off removes it.
    for (const Case& c : {
             Case{"a name: Continue and who", account("Ada", false), "Continue", Action::next,
                  Pill{Kind::done, "Signed in as Ada"}},
             Case{"a name, tags and all, as it is", account("<b>A</b>", false), "Continue",
                  Action::next, Pill{Kind::done, "Signed in as <b>A</b>"}},
             Case{"no name: Sign In", account(std::nullopt, false), "Sign In", Action::signIn,
                  std::nullopt},
             Case{"no name after a failure: Sign In and the failure",
                  account(std::nullopt, true), "Sign In", Action::signIn,
                  Pill{Kind::warning, "Sign-in didn't finish."}},
             Case{"notifications not asked yet", notifications(Permission::notDetermined),
                  "Allow Notifications", Action::requestNotifications, std::nullopt},
             Case{"notifications allowed", notifications(Permission::allowed), "Continue",
                  Action::next, Pill{Kind::done, "Notifications are on"}},
             Case{"notifications denied", notifications(Permission::denied),
                  "Open Notification Settings", Action::openNotificationSettings,
                  Pill{Kind::warning, denied}},
             Case{"notifications denied, no settings to open: the pill and Continue",
                  notifications(Permission::denied, false), "Continue", Action::next,
                  Pill{Kind::warning, denied}},
             Case{"a failed move", move(false, true), "Move to Applications",
                  Action::moveToApplications, Pill{Kind::warning, moveFailed}},
             Case{"the login item waits for approval", updates(true, LaunchAtLogin::State::needsApproval),
                  "Continue", Action::confirmPlace, Pill{Kind::warning, approval}},
             Case{"switched off while it waits: no approval row",
                  updates(false, LaunchAtLogin::State::needsApproval), "Continue",
                  Action::confirmPlace, std::nullopt},
         }) {
      const auto page = OnboardingRules::page(c.state);
      QCOMPARE(page.primaryTitle, c.primary);
      QVERIFY2(page.primary == c.action, c.name);
      QVERIFY2(page.pill == c.pill, c.name);
      // Only the approval pill has a link. A row without a pill compares as different from that
      // pill, so its link has to be empty as well.
      QVERIFY2(page.pillLink.isEmpty() == (c.pill != Pill{Kind::warning, approval}), c.name);
      QVERIFY2(!page.busy, c.name);
    }
    // A running move stands outside the table because the loop expects every row not to be busy.
    QVERIFY(OnboardingRules::page(move(true, false)).busy);
  }

  void theDotsAndTheBackdropShowWhereTheUserStands() {
    using Dot = OnboardingRules::Dot;
    // The current dot is the wide one at full strength; the steps already passed are stronger than
    // those still to come, 0.45 against 0.22.
    const Dot current{22, 1, true}, before{7, 0.45, false}, after{7, 0.22, false};
    QCOMPARE(OnboardingRules::dots(6, 0),
             (std::vector<Dot>{current, after, after, after, after, after}));
    QCOMPARE(OnboardingRules::dots(6, 5),
             (std::vector<Dot>{before, before, before, before, before, current}));
    // The index counts from 0 and the label from 1, so index 2 reads as step 3.
    QCOMPARE(OnboardingRules::progressLabel(2, 5), QString("Step 3 of 5"));

    // The backdrop counts all six steps: the updates step sits at 0.4 whether or not the
    // flow has the move before it.
    QCOMPARE(OnboardingRules::backdropT(Step::welcome), 0.0);
    // Updates is third of the six steps, so it sits at 2 / 5 = 0.4. In Applications the flow has
    // five steps with updates second, and its own count would give 1 / 4 = 0.25: the backdrop
    // would then differ between the two locations.
    for (AppLocation location : {AppLocation::elsewhere, AppLocation::applications}) {
      auto permissions = std::make_shared<PreviewPermissions>();
      permissions->location_ = location;
      // The flow is made without a host and starts right at the saved updates step. The next check
      // makes sure of that, or the 0.4 would be tested for some other step.
      Onboarding flow(permissions, Step::updates, nullptr);
      QCOMPARE(flow.step(), Step::updates);
      QCOMPARE(OnboardingRules::backdropT(flow.step()), 0.4);
    }
    QCOMPARE(OnboardingRules::backdropT(Step::done), 1.0);
    const auto glows = OnboardingRules::glows(1);
    QCOMPARE(glows.upper, QPointF(0.7, 0));
    QCOMPARE(glows.lower, QPointF(0.4, 1));
  }

  void theWelcomeAppsSitOnAnEllipseAroundTheMark() {
    // The expected points are rounded to two decimals, so half of the last one, 0.005, is the
    // tolerance.
    auto near = [](QPointF a, QPointF b) {
      return std::abs(a.x() - b.x()) < 0.005 && std::abs(a.y() - b.y()) < 0.005;
    };
    QVERIFY(near(OnboardingRules::heroOffset(0, 1, true), {0, -105}));
    // Before the picture opens, the app waits in the same direction but close to the centre, 28
    // away instead of 105.
    QVERIFY(near(OnboardingRules::heroOffset(0, 1, false), {0, -28}));
    // Six apps every 60 degrees, the first straight above the centre, clockwise.
    QVERIFY(near(OnboardingRules::heroOffset(0, 6, true), {0, -105}));
    // One place is 60 degrees clockwise from the top. With half axes of 187.5 and 105, x is 187.5
    // * sin 60 = 162.38 and y is -105 * cos 60 = -52.5. Place 5 mirrors it on the left, and place
    // 3 is straight below the centre.
    QVERIFY(near(OnboardingRules::heroOffset(1, 6, true), {162.38, -52.5}));
    QVERIFY(near(OnboardingRules::heroOffset(3, 6, true), {0, 105}));
    QVERIFY(near(OnboardingRules::heroOffset(5, 6, true), {-162.38, -52.5}));
    QCOMPARE(OnboardingRules::heroDelay(2), 0.59);
    QCOMPARE(OnboardingRules::bob(4).duration, 3.1);

    using Bar = OnboardingRules::Bar;
    // Each bar gives position, opacity and delay. The positions are 2.5 apart and the delays 0.12
    // apart, so the bars come out one after another, each stronger than the one before.
    const std::vector<Bar> out{{8, 0.45, 0.1}, {10.5, 0.7, 0.22}, {13, 1.0, 0.34}};
    const auto bars = OnboardingRules::markBars(true), before = OnboardingRules::markBars(false);
    // A wrong count ends the test here, before the loop would reach past the end of the bars.
    QCOMPARE(bars.size(), out.size());
    for (std::size_t k = 0; k < out.size(); ++k) {
      QCOMPARE(bars[k].position, out[k].position);
      QCOMPARE(bars[k].opacity, out[k].opacity);
      QCOMPARE(bars[k].delay, out[k].delay);
      // Before the animation all bars lie on one another at 2, and only then spread to 8, 10.5 and
      // 13.
      QCOMPARE(before[k].position, 2.0);
    }
  }

  void theAccountStepNamesTheAccountThenTheOneJustSignedIn() {
    InterfaceState state;
    state.onboardingStep = Step::account;
    // No account is in the first snapshot, so the step has to begin with Sign In and no pill.
    HeldSignInModel rig(snapshotFromJSON(R"({"apps": []})"), state,
                        QUrl("https://accounts.example"));
    rig.permissions->location_ = AppLocation::applications;
    OnboardingScreen screen;
    screen.setModel(rig.model.get());
    // The page is asked for anew on each call, so the pill follows the model as it changes. A page
    // without a pill gives an empty map and with it an invalid QVariant, which is what the first
    // check expects.
    auto pill = [&] { return screen.page("account").value("pill").toMap().value("text"); };
    QCOMPARE(screen.page("account").value("primaryTitle"), "Sign In");
    QCOMPARE(pill(), QVariant());

    // A sign-in: the engine's next snapshot names the account, and the model keeps the
    // name for a moment even once the account has gone from the snapshot.
    rig.model->signIn();
    rig.kit->finish(0, {});
    // The answer to the sign-in arrives through the event loop, so the test waits for it. The
    // snapshot with the account must come after this point, while the model is looking for a name
    // to keep.
    QTRY_VERIFY(rig.model->awaitingSignedInName());
    rig.engine->setSnapshot(snapshotFromJSON(R"({"account": {"id": "b", "name": "Bo"}})"));
    rig.model->refresh();
    // With the account gone again, the name can only come from what the model kept. A snapshot set
    // on the engine reaches the model with the next refresh, so each one is followed by a call.
    rig.engine->setSnapshot(snapshotFromJSON(R"({"apps": []})"));
    rig.model->refresh();
    QCOMPARE(rig.model->signedInName(), std::optional<std::string>("Bo"));
    QCOMPARE(pill(), "Signed in as Bo");
    QCOMPARE(screen.page("account").value("primaryTitle"), "Continue");

    // The account the engine knows comes first.
    rig.engine->setSnapshot(snapshotFromJSON(R"({"account": {"id": "a", "name": "Ada"}})"));
    rig.model->refresh();
    QCOMPARE(pill(), "Signed in as Ada");
    QVERIFY(screen.signedIn());
  }
};

PELLO_TEST_GUILESS_MAIN(OnboardingRulesTest)

}  // namespace onboarding_rules_suite

#include "onboarding_rules_test.moc"

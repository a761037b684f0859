// The first-run flow: its steps by location, where it resumes, how it moves, the login
// item's decision, the move with its bookkeeping, a host that goes away, and its pauses
// (on a clock the test moves) before it goes on by itself after notifications are
// allowed and after a sign-in.

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <deque>

#include "FakeScheduler.h"
#include "InterfaceState.h"
#include "ModelFixture.h"
#include "Onboarding.h"
#include "OnboardingScreen.h"
#include "RecordingHost.h"
#include "SnapshotFixture.h"
#include "SystemPermissions.h"
#include "TestSuites.h"

using namespace std::chrono_literals;

// Named, so that the suites' unity batches keep these short names apart.
namespace onboarding_suite {

using State = LaunchAtLogin::State;
using Step = OnboardingStep;

// Permissions whose notification answers wait until the test gives them.
class HeldPermissions final : public SystemPermissions {
 public:
  AppLocation where = AppLocation::elsewhere;
  State item = State::off;
  std::deque<std::function<void(NotificationPermission)>> answers;

  AppLocation location() const override { return where; }
  State loginItem() const override { return item; }
  void enableLoginItem() override {}
  void disableLoginItem() override {}
  void openLoginItemsSettings() override {}
  void notificationPermission(std::function<void(NotificationPermission)> done) override {
    answers.push_back(std::move(done));
  }
  void requestNotifications(std::function<void(NotificationPermission)> done) override {
    answers.push_back(std::move(done));
  }
  bool canOpenNotificationSettings() const override { return true; }
  void openNotificationSettings() override {}
  void moveToApplications(MoveDone) override {}

  // Gives the answer of the read that started `index`-th among those still waiting.
  void answer(std::size_t index, NotificationPermission value) {
    auto done = std::move(answers.at(index));
    answers.erase(answers.begin() + std::ptrdiff_t(index));
    done(value);
  }
};

struct FlowRig {
  std::shared_ptr<PreviewPermissions> permissions = std::make_shared<PreviewPermissions>();
  std::unique_ptr<RecordingHost> host = std::make_unique<RecordingHost>();
  std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
  std::unique_ptr<Onboarding> flow;

  Onboarding& make(std::optional<Step> resumeAt = std::nullopt,
                   std::shared_ptr<SystemPermissions> other = nullptr, bool signIn = true) {
    host->signIn = signIn;
    flow = std::make_unique<Onboarding>(other ? other : permissions, resumeAt, host.get(),
                                        scheduler);
    return *flow;
  }
  // Runs the refreshes that step changes queued.
  static void settle() { QCoreApplication::sendPostedEvents(); }
};

QString name(Step step) { return QString::fromUtf8(rawValue(step)); }

QStringList names(const std::vector<Step>& steps) {
  QStringList list;
  for (Step step : steps) list << name(step);
  return list;
}

class OnboardingTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() { QTest::failOnWarning(QRegularExpression(".*")); }

  // The move only from elsewhere; the account step only in a build that can sign in, and
  // then a flow walked with Next from the welcome passes exactly these steps, its count and
  // position following, and a saved account step is no step to resume at.
  void stepsFollowTheLocationAndTheBuild() {
    struct Case {
      AppLocation location;
      bool signIn;
      QStringList steps;
    };
    for (const Case& c : {
             Case{AppLocation::elsewhere, true,
                  {"welcome", "move", "updates", "notifications", "account", "done"}},
             Case{AppLocation::applications, true,
                  {"welcome", "updates", "notifications", "account", "done"}},
             Case{AppLocation::development, true,
                  {"welcome", "updates", "notifications", "account", "done"}},
             Case{AppLocation::elsewhere, false,
                  {"welcome", "move", "updates", "notifications", "done"}},
             Case{AppLocation::applications, false, {"welcome", "updates", "notifications", "done"}},
             Case{AppLocation::development, false, {"welcome", "updates", "notifications", "done"}},
         }) {
      const QByteArray row = caseName(c.location).toUtf8() + (c.signIn ? "" : " without accounts");
      QVERIFY2(names(Onboarding::steps(c.location, c.signIn)) == c.steps, row);
      FlowRig rig;
      rig.permissions->location_ = c.location;
      Onboarding& flow = rig.make(Step::account, nullptr, c.signIn);
      QVERIFY2((flow.step() == Step::account) == c.signIn, row);
      if (!c.signIn) {
        QStringList walked{name(flow.step())};
        for (int i = 1; i < c.steps.size(); ++i) {
          QVERIFY2(flow.stepCount() == c.steps.size() && flow.stepIndex() == i - 1, row);
          flow.next();
          walked << name(flow.step());
        }
        QVERIFY2(walked == c.steps, qPrintable(walked.join(u' ')));
      }
    }
  }

  void theFlowResumesAtASavedStepOfItsOwnList() {
    struct Case {
      const char* name;
      AppLocation location;
      std::optional<Step> saved;
      Step start;
    };
    for (const Case& c : {
             Case{"nothing saved: welcome", AppLocation::elsewhere, std::nullopt, Step::welcome},
             Case{"a saved move at applications: welcome", AppLocation::applications,
                  Step::move, Step::welcome},
             Case{"a saved move from elsewhere: move", AppLocation::elsewhere, Step::move,
                  Step::move},
             Case{"a saved updates: updates", AppLocation::applications, Step::updates,
                  Step::updates},
             Case{"a saved done: done", AppLocation::development, Step::done, Step::done},
         }) {
      FlowRig rig;
      rig.permissions->location_ = c.location;
      Onboarding& flow = rig.make(c.saved);
      QVERIFY2(flow.step() == c.start, c.name);
      // Creation saves nothing and reads no notifications: the screen refreshes.
      QVERIFY2(rig.host->calls.isEmpty(), c.name);
      QCOMPARE(flow.notifications(), NotificationPermission::notDetermined);
      QVERIFY2(flow.forward() && flow.openAtLogin() && !flow.moving() && !flow.moveFailed(),
               c.name);
    }

    // What "interface.json" holds is the saved step: a wrongly cased or numeric one is none.
    for (const char* text : {R"({"onboardingStep":"Move"})", R"({"onboardingStep":3})"}) {
      auto state = InterfaceState::decode(text);
      QVERIFY2(state, text);
      FlowRig rig;
      QVERIFY2(rig.make(state->onboardingStep).step() == Step::welcome, text);
    }
  }

  void theFlowMovesOneStepAtATime() {
    FlowRig rig;
    Onboarding& flow = rig.make();
    QSignalSpy forward(&flow, &Onboarding::forwardChanged);

    // Back does nothing on the welcome: nothing saved, nothing read.
    QVERIFY(!flow.canGoBack());
    flow.back();
    FlowRig::settle();
    QVERIFY(rig.host->calls.isEmpty());
    QCOMPARE(rig.permissions->notificationReads, 0);

    // Each step change saves the step and reads the system once.
    flow.next();
    QCOMPARE(flow.step(), Step::move);
    QCOMPARE(rig.host->saves(), QStringList{"move"});
    FlowRig::settle();
    QCOMPARE(rig.permissions->notificationReads, 1);
    flow.next();
    QVERIFY(flow.canGoBack());
    QCOMPARE(flow.stepIndex(), 2);
    // From updates, back leads to the move while the copy runs from elsewhere…
    flow.back();
    QCOMPARE(flow.step(), Step::move);
    QVERIFY(!flow.forward());
    QCOMPARE(forward.count(), 1);
    flow.next();
    QVERIFY(flow.forward());
    // …and to the welcome once it runs from Applications.
    rig.permissions->location_ = AppLocation::applications;
    flow.refresh();
    QCOMPARE(flow.stepCount(), 5);
    QCOMPARE(flow.stepIndex(), 1);
    flow.back();
    QCOMPARE(flow.step(), Step::welcome);

    // Forward to the end, where neither way moves any more.
    for (int i = 0; i < 4; ++i) flow.next();
    QCOMPARE(flow.step(), Step::done);
    FlowRig::settle();
    const QStringList before = rig.host->calls;
    const int reads = rig.permissions->notificationReads;
    flow.next();
    flow.back();
    FlowRig::settle();
    QCOMPARE(flow.step(), Step::done);
    QVERIFY(!flow.canGoBack());
    QCOMPARE(rig.host->calls, before);
    QCOMPARE(rig.permissions->notificationReads, reads);
  }

  void aMoveStepThatNoLongerAppliesLeadsToTheUpdates() {
    FlowRig rig;
    Onboarding& flow = rig.make(Step::move);
    // The user moved the copy by hand and came back.
    rig.permissions->location_ = AppLocation::applications;
    flow.refresh();
    QCOMPARE(flow.step(), Step::move);
    QVERIFY(!flow.canGoBack());
    QCOMPARE(flow.stepIndex(), 0);
    flow.next();
    QCOMPARE(flow.step(), Step::updates);
  }

  void continuingFromThePlaceAppliesTheLoginChoice() {
    struct Case {
      const char* name;
      bool openAtLogin;
      State before;
      State enableAnswer;
      std::vector<std::string> calls;
      bool movesOn;
    };
    for (const Case& c : {
             Case{"wanted, off, enabling needs approval: stays", true, State::off,
                  State::needsApproval, {"enableLoginItem"}, false},
             Case{"wanted, off, enabling turns it on: next", true, State::off, State::on,
                  {"enableLoginItem"}, true},
             Case{"wanted, already waiting for approval: next", true, State::needsApproval,
                  State::on, {}, true},
             Case{"wanted, on: next", true, State::on, State::on, {}, true},
             Case{"unwanted, waiting for approval: disabled, next", false,
                  State::needsApproval, State::on, {"disableLoginItem"}, true},
             Case{"unwanted, on: disabled, next", false, State::on, State::on,
                  {"disableLoginItem"}, true},
             Case{"unwanted, unavailable: next", false, State::unavailable, State::on, {}, true},
         }) {
      FlowRig rig;
      rig.permissions->location_ = AppLocation::applications;
      rig.permissions->loginItem_ = c.before;
      rig.permissions->loginItemAnswer = c.enableAnswer;
      Onboarding& flow = rig.make(Step::updates);
      flow.setOpenAtLogin(c.openAtLogin);
      flow.confirmPlace();
      QVERIFY2(rig.permissions->calls == c.calls, c.name);
      QVERIFY2(flow.step() == (c.movesOn ? Step::notifications : Step::updates), c.name);
      QVERIFY2(flow.loginItem() == rig.permissions->loginItem_, c.name);
      QVERIFY2(flow.placeConfirmed(), c.name);
    }
  }

  void aFailedMoveResumesAtTheMoveAndTheNextTryStartsClean() {
    FlowRig rig;
    rig.permissions->moveError = "no room";
    Onboarding& flow = rig.make(Step::move);
    QList<bool> failedStates;
    connect(&flow, &Onboarding::moveFailedChanged, this,
            [&] { failedStates << flow.moveFailed(); });

    flow.moveToApplications();
    // "updates" first, for a copy that would have started; then the move again.
    QCOMPARE(rig.host->saves(), (QStringList{"updates", "move"}));
    QVERIFY(!flow.moving());
    QVERIFY(flow.moveFailed());
    QCOMPARE(flow.step(), Step::move);

    // The next try clears the failure before it moves: this one succeeds.
    rig.permissions->moveError.reset();
    flow.moveToApplications();
    QCOMPARE(failedStates, (QList<bool>{true, false}));
    QVERIFY(!flow.moving());
    QCOMPARE(flow.location(), AppLocation::applications);
    QCOMPARE(flow.step(), Step::updates);
    QCOMPARE(rig.permissions->calls,
             (std::vector<std::string>{"moveToApplications", "moveToApplications"}));

    // A move that succeeds while this copy still runs from elsewhere: it is about to end
    // and the moved one to open, so the flow stays busy.
    FlowRig other;
    other.permissions->locationAfterMove = AppLocation::elsewhere;
    Onboarding& ending = other.make(Step::move);
    ending.moveToApplications();
    QCOMPARE(other.permissions->calls, std::vector<std::string>{"moveToApplications"});
    QVERIFY(ending.moving());
    QCOMPARE(ending.step(), Step::move);
    QCOMPARE(other.host->saves(), QStringList{"updates"});
  }

  void aMoveUnderWayKeepsTheFlowBusyUntilItsOutcomeComes() {
    struct Case {
      const char* name;
      std::optional<std::string> error;
      bool failed;
      Step after;
      QStringList saves;
    };
    for (const Case& c : {
             Case{"moved: on to updates", std::nullopt, false, Step::updates,
                  {"updates", "updates"}},
             Case{"failed: back at the move with its warning", "no room", true, Step::move,
                  {"updates", "move"}},
         }) {
      FlowRig rig;
      rig.permissions->holdsMoves = true;
      Onboarding& flow = rig.make(Step::move);
      flow.moveToApplications();
      QVERIFY2(flow.moving(), c.name);
      QVERIFY2(!flow.moveFailed(), c.name);
      // Another press while it copies starts nothing, and Back would save the welcome over
      // the step the moved copy resumes at.
      flow.moveToApplications();
      QVERIFY2(!flow.canGoBack(), c.name);
      flow.back();
      QVERIFY2(rig.permissions->calls == std::vector<std::string>{"moveToApplications"}, c.name);
      QVERIFY2(flow.step() == Step::move, c.name);

      rig.permissions->moveError = c.error;
      rig.permissions->endHeldMoves();
      QVERIFY2(!flow.moving(), c.name);
      QVERIFY2(flow.moveFailed() == c.failed, c.name);
      QVERIFY2(flow.step() == c.after, c.name);
      QVERIFY2(flow.canGoBack(), c.name);
      QCOMPARE(rig.host->saves(), c.saves);
    }
    // An outcome that comes after the flow has gone is dropped.
    FlowRig gone;
    gone.permissions->holdsMoves = true;
    gone.make(Step::move).moveToApplications();
    gone.flow.reset();
    gone.permissions->endHeldMoves();
    QCOMPARE(gone.host->saves(), QStringList{"updates"});
  }

  void withTheHostGoneNothingIsSavedAndTheRestWorks() {
    FlowRig rig;
    Onboarding& flow = rig.make();
    QSignalSpy hostChanged(&flow, &Onboarding::hostChanged);
    rig.host.reset();
    QCOMPARE(hostChanged.count(), 1);
    QVERIFY(!flow.hasHost());
    QVERIFY(!flow.host());
    flow.next();
    flow.moveToApplications();
    QCOMPARE(flow.step(), Step::updates);
    flow.confirmPlace();
    QCOMPARE(flow.step(), Step::notifications);
    flow.requestNotifications();
    rig.scheduler->advance(900ms);
    QCOMPARE(flow.step(), Step::account);
  }

  void allowedNotificationsMoveOnOnceAfterThePause() {
    struct Case {
      const char* name;
      NotificationPermission answer;
      bool userGoesOnFirst;
      Step after;
    };
    for (const Case& c : {
             Case{"allowed: one step on after 0.9 s", NotificationPermission::allowed, false,
                  Step::account},
             Case{"allowed, the user pressed on first: no second step",
                  NotificationPermission::allowed, true, Step::account},
             Case{"denied: stays", NotificationPermission::denied, false, Step::notifications},
         }) {
      FlowRig rig;
      rig.permissions->location_ = AppLocation::applications;
      rig.permissions->notificationAnswer = c.answer;
      Onboarding& flow = rig.make(Step::notifications);
      flow.requestNotifications();
      QVERIFY2(flow.notifications() == c.answer, c.name);
      if (c.userGoesOnFirst) {
        rig.scheduler->advance(300ms);
        flow.next();
      }
      rig.scheduler->advance(899ms - rig.scheduler->now());
      QVERIFY2(flow.step() == (c.userGoesOnFirst ? Step::account : Step::notifications), c.name);
      rig.scheduler->advance(10s);
      QVERIFY2(flow.step() == c.after, c.name);
      QVERIFY2(rig.scheduler->pending() == 0, c.name);
    }
  }

  void anOlderReadNeverOverwritesANewerAnswer() {
    auto held = std::make_shared<HeldPermissions>();
    held->where = AppLocation::applications;
    FlowRig rig;
    Onboarding& flow = rig.make(Step::notifications, held);
    flow.refresh();               // read 1: the system still says "not determined"
    flow.requestNotifications();  // read 2: the user allows them
    held->answer(1, NotificationPermission::allowed);
    held->answer(0, NotificationPermission::notDetermined);
    QCOMPARE(flow.notifications(), NotificationPermission::allowed);
    // In order, a later read wins as usual.
    flow.refresh();
    held->answer(0, NotificationPermission::denied);
    QCOMPARE(flow.notifications(), NotificationPermission::denied);
    // The allowed answer still moves the flow on.
    rig.scheduler->advance(900ms);
    QCOMPARE(flow.step(), Step::account);
  }

  void aSignInMovesOnAfterItEndsOnlyFromTheAccountStep() {
    enum class Ending { signedIn, laterFirst, backFirst, failed };
    struct Case {
      const char* name;
      Ending ending;
      int moves;
    };
    for (const Case& c : {
             Case{"signed in: done 1.2 s after the end", Ending::signedIn, 1},
             Case{"Sign In Later first: no second move", Ending::laterFirst, 1},
             Case{"back to notifications first: stays there", Ending::backFirst, 1},
             Case{"failed: stays", Ending::failed, 0},
         }) {
      InterfaceState state;
      state.onboardingStep = Step::account;
      auto scheduler = std::make_shared<FakeScheduler>();
      ModelServices services;
      services.scheduler = scheduler;
      HeldSignInModel rig(pello::Snapshot{}, state, QUrl("https://accounts.example"),
                          std::move(services));
      rig.permissions->location_ = AppLocation::applications;
      rig.kit->signInSignsIn = c.ending != Ending::failed;
      OnboardingScreen screen;
      screen.setModel(rig.model.get());
      Onboarding* flow = screen.flow();
      QVERIFY(flow);
      QCOMPARE(flow->step(), Step::account);
      QSignalSpy moves(flow, &Onboarding::stepChanged);

      screen.primary();
      QCOMPARE(rig.kit->signIns, 1);
      if (c.ending == Ending::laterFirst) screen.skip();
      if (c.ending == Ending::backFirst) flow->back();
      rig.kit->finish(0, c.ending == Ending::failed
                             ? std::expected<void, AccountKitError>(std::unexpected(
                                   AccountKitError{AccountKitError::Kind::failed, "no"}))
                             : std::expected<void, AccountKitError>{});
      // The kit's answer reaches the model on the main thread, and the pause starts then.
      if (c.ending == Ending::failed)
        QTRY_COMPARE(rig.account->signInState(), AccountModel::SignInState::failed);
      else
        QTRY_COMPARE(scheduler->pending(), 1u);
      QCOMPARE(scheduler->delays(), (c.ending == Ending::failed
                                         ? std::vector<std::chrono::milliseconds>{}
                                         : std::vector<std::chrono::milliseconds>{1200ms}));
      scheduler->advance(1199ms);
      const Step expected = c.ending == Ending::laterFirst  ? Step::done
                            : c.ending == Ending::backFirst ? Step::notifications
                                                            : Step::account;
      QVERIFY2(flow->step() == expected, c.name);
      scheduler->advance(10s);
      QVERIFY2(moves.count() == c.moves, c.name);
      const Step last = c.ending == Ending::signedIn ? Step::done : expected;
      QVERIFY2(flow->step() == last, c.name);
      QVERIFY2(rig.model->interfaceState().onboardingStep == std::optional(last), c.name);
    }
  }
};

PELLO_TEST_GUILESS_MAIN(OnboardingTest)

}  // namespace onboarding_suite

#include "onboarding_test.moc"

// The central model over the fake engine and the real event pump: start and stop, every
// engine event, progress announcements, settings and the login item, the intents and the
// derived lists.

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <filesystem>

#include "TestSuites.h"
#include "AppListModel.h"
#include "AppMenu.h"
#include "FakeEngine.h"
#include "Onboarding.h"
#include "PelloModel.h"
#include "SnapshotFixture.h"
#include "TestSupport.h"

namespace {

using namespace std::chrono_literals;
namespace ev = pello::event;

// Keeps delivered notifications in order, so a case can compare the first one or count them. The
// base class's onResponse hook is called directly by a test that plays the user's answer.
class FakeNotifier final : public Notifier {
 public:
  std::vector<PelloNotification> delivered;
  void deliver(const PelloNotification& notification) override {
    delivered.push_back(notification);
  }
};

// Records the spoken texts in order. announceProgress compares the whole list, so a text too many
// fails it just as a missing one does.
class FakeAnnouncer final : public Announcer {
 public:
  QStringList texts;
  void announce(const QString& text) override { texts.push_back(text); }
};

// Reports one path from inside start(), before that call returns, and nothing afterwards. Cases
// that start the model get their first network report without waiting for a real system change.
class RigNetworkSource final : public NetworkSource {
 public:
  void start(std::function<void(Path)> onPath) override { onPath({true, false}); }
};

// Low power is fixed at true, a value startCallsTheEngineInOrder looks for in the conditions the
// engine received. The change callback is dropped, so power never changes during a case.
class RigPowerSource final : public PowerSource {
 public:
  bool lowPower() const override { return true; }
  void start(std::function<void()>) override {}
};

// One model over fakes; each case builds its own.
struct ModelRig {
  // Shared with the model that make() builds. A case can therefore set the snapshot, make a
  // command fail or count calls on the same object before and after the model exists.
  std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
  std::shared_ptr<FakeAccountKit> kit = std::make_shared<FakeAccountKit>();
  // The model gets this as a raw pointer, so the rig owns it. It is declared before the model and
  // so is destroyed after it.
  std::unique_ptr<AccountModel> account;
  std::shared_ptr<FakeNotifier> notifier = std::make_shared<FakeNotifier>();
  std::shared_ptr<PreviewPermissions> permissions = std::make_shared<PreviewPermissions>();
  std::shared_ptr<FakeAnnouncer> announcer = std::make_shared<FakeAnnouncer>();
  std::shared_ptr<FakeUrlOpener> opener = std::make_shared<FakeUrlOpener>();
  FakeClock clock;
  QTemporaryDir dir;
  PelloEnvironment environment;
  // Read once, in make(): false hands the model no store at all, which is different from a store
  // whose file does not exist yet.
  bool withStore = true;
  // A minute is longer than these cases run, so the timer stays out of those that do not ask for
  // it. The timer case shortens it to 20 ms, which has to happen before make() copies it.
  std::chrono::milliseconds planInterval = 60s;
  // The service reads this through the rig at each call, not as a copy, so it is the status the
  // model sees at the moment it asks.
  LaunchAtLogin::Status loginStatus = LaunchAtLogin::Status::enabled;
  // The path and the sandbox flag of each quit the model asked for.
  std::vector<std::pair<std::string, bool>> quits;
  // The wanted state, then the sandbox flag, of each login item change: {true, false} means turned
  // on, outside a sandbox.
  std::vector<std::pair<bool, bool>> loginApplies;
  int quietMoments = 0;
  int windowShows = 0;
  // The model's slow calls run here, so a test can wait for them to end.
  std::shared_ptr<SerialWorker> worker = std::make_shared<SerialWorker>("model-test");
  // Declared last, so it is destroyed first: the callbacks given to it in make() write to the
  // members above, which must still be there while it shuts down.
  std::unique_ptr<PelloModel> model;

  // The reportProblem row expects this address in its mailto links. It is set here because the
  // model receives the environment on construction.
  ModelRig() { environment.supportEmail = "s@x"; }

  // The file the store writes in the rig's temporary directory. Cases check whether it exists to
  // tell "saved" from "never saved", which a loaded default state could not show.
  std::filesystem::path storeFile() const {
    return std::filesystem::path(dir.path().toStdString()) / "interface.json";
  }
  // Makes a new store on the same directory at each call. Loading through it compares what was
  // saved there, not the state the model holds in memory.
  InterfaceStore store() const { return InterfaceStore(dir.path().toStdString()); }

  // Builds the model from what the rig holds at this moment. The environment, withStore,
  // planInterval and the worker must be set before the call, as changing them later does not reach
  // the model. It does not start the model: cases that need the pump or the timer call start()
  // themselves.
  PelloModel& make() {
    account = std::make_unique<AccountModel>(kit, QUrl("https://accounts.example"));
    ModelServices services;
    services.announcer = announcer;
    services.urlOpener = opener;
    // The callbacks capture the rig's address, so the rig has to stay where it is for as long as
    // the model lives.
    services.quitApp = [this](const std::filesystem::path& path, bool sandboxed) {
      quits.emplace_back(path.string(), sandboxed);
    };
    services.applyLoginItem = [this](bool enabled, bool sandboxed) {
      loginApplies.emplace_back(enabled, sandboxed);
    };
    services.loginItemStatus = [this] { return loginStatus; };
    services.conditionSources = [] {
      return ModelServices::ConditionSources{std::make_unique<RigNetworkSource>(),
                                             std::make_unique<RigPowerSource>()};
    };
    services.now = clock.function();
    services.planInterval = planInterval;
    services.worker = worker;
    // Stays empty when withStore is false, and the model is then built without a store.
    std::optional<InterfaceStore> interfaceStore;
    if (withStore) interfaceStore = store();
    model = std::make_unique<PelloModel>(engine, account.get(), environment, interfaceStore,
                                         notifier, permissions, services);
    // Set only after construction, so a quiet moment or a window request during the constructor is
    // not counted.
    model->onQuietMoment = [this] { ++quietMoments; };
    model->onShowWindow = [this] { ++windowShows; };
    return *model;
  }

  // Every call handed to the worker has ended and its outcome reached the model.
  void settle() {
    // The order matters. The flush waits until the worker's calls have ended and their outcomes
    // are posted to this thread; only then can sendPostedEvents() deliver them. The other way
    // round, an outcome could still be waiting when the case makes its checks.
    worker->flush();
    QCoreApplication::sendPostedEvents();
  }

  // Counts whole command lines, argument included: "open a" does not count "open b", and
  // "updateAll" is not found by asking for "update".
  int count(const std::string& command) const {
    auto commands = engine->commands();
    return static_cast<int>(std::ranges::count(commands, command));
  }
};

// "a" is Foo, installed 1.0 and managed; "pello" is the manager's own record.
pello::Snapshot fooSnapshot() {
  // moc misreads raw string literals, so the JSON is written as plain pieces.
  auto snapshot = snapshotFromJSON(
      "{"
      "\"apps\": ["
      "{ \"id\": \"a\", \"name\": \"Foo\", \"listed\": true, \"website\": \"https://x.example\","
      "\"installed\": { \"version\": \"1.0\", \"path\": \"/apps/Foo\", \"source\": \"pello\", \"managed\": true },"
      "\"latestVersion\": \"2\" },"
      "{ \"id\": \"b\", \"name\": \"Bar\", \"listed\": true, \"latestVersion\": \"1\" }"
      "],"
      "\"pello\": { \"id\": \"pello\", \"name\": \"Pello\", \"installed\": { \"version\": \"0.1\" } },"
      "\"catalog\": { \"fetchedAt\": 1718000000 }"
      "}");
  return snapshot;
}

// Matches the start of a line only, because the logged line goes on with the text of the error
// after the fixed words.
bool contains(const std::vector<std::string>& lines, const std::string& prefix) {
  return std::ranges::any_of(lines, [&](const std::string& line) { return line.starts_with(prefix); });
}

}  // namespace

// (product id, received, total) of successive progress events.
using ProgressSteps = std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>>;
// Lets the steps travel through QVariant, as test columns do. The macro takes a single argument,
// and the commas inside the tuple would split it, hence the alias above.
Q_DECLARE_METATYPE(ProgressSteps)

class PelloModelTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Fixes the language and region for the whole run, so cases that compare English words or the
  // order of names do not depend on the machine's settings.
  void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

  // The two rows differ only in whether the catalog carries a fetch time, which decides if start()
  // asks for a check of its own.
  void startCallsTheEngineInOrder_data() {
    QTest::addColumn<bool>("fetched");
    QTest::addColumn<int>("checks");
    QTest::newRow("never fetched: one check of its own") << false << 1;
    QTest::newRow("a catalog already fetched: no check") << true << 0;
  }

  // Starts the model on a catalog with or without a fetch time, then reads the engine's command
  // log and the conditions it was given.
  void startCallsTheEngineInOrder() {
    QFETCH(bool, fetched);
    QFETCH(int, checks);
    ModelRig rig;
    auto snapshot = fooSnapshot();
    // The fixture has a fetch time, so the "never fetched" row has to take it away before the
    // model makes its first read.
    if (!fetched) snapshot.catalog.fetchedAt.reset();
    rig.engine->setSnapshot(snapshot);
    rig.make().start();
    // Looking at the front of the log shows that no other command, the check for updates included,
    // reached the engine before "start".
    QCOMPARE(rig.engine->commands().front(), "start");
    QCOMPARE(rig.count("checkForUpdates"), checks);
    // The monitor's first report reached the engine.
    QVERIFY(rig.engine->conditions().has_value());
    QCOMPARE(rig.engine->conditions()->lowPower, std::optional<bool>(true));
    // And the screens hear that the system has a network (the path comes queued).
    QTRY_COMPARE(rig.model->network(), std::optional<bool>(true));
    rig.model->stop();
  }

  // Uses two clocks: the batch's age is measured by the fake clock, while the plan timer ticks in
  // real time. The first half shows the timer posting a due notice, the second that nothing reads
  // or posts once stop() has returned.
  void timerPlansAndStopEndsEverything() {
    ModelRig rig;
    rig.engine->setSnapshot(fooSnapshot());
    rig.planInterval = 20ms;
    auto& model = rig.make();
    model.start();
    // An automatic update opens a batch; a minute later only the timer can post it.
    model.handle(ev::updated{"a", "1.0", "2"});
    // One second past the minute, so the batch is due. The following wait runs the event loop, and
    // a tick of the 20 ms timer finds it and posts it without a refresh or another event.
    rig.clock.advance(61s);
    QTRY_COMPARE(rig.notifier->delivered.size(), std::size_t(1));
    // Makes sure the one delivery is the notice of an update and not of a failure.
    QVERIFY(std::holds_alternative<notification::updated>(rig.notifier->delivered[0]));

    QElapsedTimer timer;
    timer.start();
    model.stop();
    // One pump wait is half a second: stop waits out at most that one, never an engine call
    // or a timer of its own, which is what seconds here would mean.
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    // Taken after stop() returned. If the pump still ran, its further reads would raise this
    // number during the wait below.
    const int reads = rig.engine->nextEventCalls();
    // Handed straight to the model, past the stopped pump. It gives the model a second update to
    // announce, so a timer left running would have something to post.
    model.handle(ev::updated{"b", "0", "1"});
    rig.clock.advance(61s);
    // 150 ms is enough for several ticks of a 20 ms timer, so one that survived stop() would show
    // up in the count of notifications.
    QTest::qWait(150);
    QCOMPARE(rig.engine->nextEventCalls(), reads);
    QCOMPARE(rig.notifier->delivered.size(), std::size_t(1));
  }

  void accountAtLaunchTellsTheEngineOnce_data() {
    QTest::addColumn<bool>("signedIn");
    QTest::newRow("signed in at launch: one accountChanged") << true;
    QTest::newRow("signed out: none") << false;
  }

  // The engine has to hear once about a session found at launch, and not again on later refreshes.
  // A signed-out launch must not tell it at all.
  void accountAtLaunchTellsTheEngineOnce() {
    QFETCH(bool, signedIn);
    ModelRig rig;
    rig.kit->signedIn = signedIn;
    rig.engine->setSnapshot(fooSnapshot());
    auto& model = rig.make();
    model.start();
    QTRY_COMPARE(rig.account->hasSession(), signedIn);
    QTRY_COMPARE(rig.count("accountChanged"), signedIn ? 1 : 0);
    // A second refresh after the session is known. The short wait gives a late or repeated
    // accountChanged time to arrive; without it the signed-out row would pass before anything
    // could go wrong.
    model.refresh();
    QTest::qWait(50);
    QCOMPARE(rig.count("accountChanged"), signedIn ? 1 : 0);
    model.stop();
  }

  // Every row goes through the real pump and the queued hand-off.
  void eventsThroughThePump() {
    // Each row gets its own started model. setup runs after start(), so it may use the model; then
    // the events go into the fake engine in order, applied is polled until true, and check looks
    // at the result.
    struct Row {
      const char* name;
      std::function<void(ModelRig&)> setup;
      std::vector<pello::PelloEvent> events;
      // True once the last event was applied.
      std::function<bool(ModelRig&)> applied;
      // readsBefore is the number of snapshot reads after setup. A check compares against it to
      // tell an event that refreshes from one that does not.
      std::function<void(ModelRig&, int readsBefore)> check;
      // Last and with a default, so rows can leave it out. The loop applies it before make(),
      // since the model takes its environment there.
      bool sandboxed = false;
    };
    // At least one read more than before. The exact number is left open, as an event may lead to
    // more than one refresh.
    auto refreshed = [](ModelRig& rig, int before) { return rig.engine->snapshotCalls() > before; };
    const std::vector<Row> rows{
        {"progress fills liveProgress without a snapshot read", {},
         {ev::progress{"a", 10, 100}},
         [](ModelRig& rig) { return rig.model->liveProgress().contains("a"); },
         [](ModelRig& rig, int before) {
           QCOMPARE(rig.model->liveProgress().at("a"), (DownloadProgress{10, 100}));
           // An equal count shows that progress was taken from the event alone; a snapshot read
           // for each progress event would be costly during a download.
           QCOMPARE(rig.engine->snapshotCalls(), before);
         }},
        {"a finished download's live numbers go at the next refresh",
         [](ModelRig& rig) { rig.engine->setSnapshot(fooSnapshot()); },
         {ev::progress{"a", 10, 100}, ev::changed{}},
         [](ModelRig& rig) { return rig.engine->snapshotCalls() >= 3; },
         [](ModelRig& rig, int) { QVERIFY(rig.model->liveProgress().empty()); }},
        {"automatic update: recent entry, batch, saved, refreshed", {},
         {ev::updated{"a", "1", "2"}},
         [](ModelRig& rig) { return !rig.model->interfaceState().recentUpdates.empty(); },
         [&](ModelRig& rig, int before) {
           const auto& state = rig.model->interfaceState();
           // The event carries only the id: "Foo" is looked up in the snapshot. The versions are
           // the event's "1" and "2", not the snapshot's "1.0", and the time is the fake clock's.
           QCOMPARE(state.recentUpdates[0], (RecentUpdate{"a", "Foo", "1", "2", rig.clock.seconds()}));
           // The batch keeps names, not ids, ready for the text of the notice.
           QCOMPARE(state.pendingQuietUpdates, std::vector<std::string>{"Foo"});
           // Memory and disk agree, so an update is not lost from the list if the program ends
           // right after the event.
           QCOMPARE(rig.store().load(), state);
           QVERIFY(refreshed(rig, before));
         }},
        {"update the user started: recent entry, no batch entry",
         [](ModelRig& rig) { rig.model->perform(PrimaryAction::of(PrimaryAction::Kind::update), "a"); },
         {ev::updated{"a", "1", "2"}},
         [](ModelRig& rig) { return !rig.model->interfaceState().recentUpdates.empty(); },
         [&](ModelRig& rig, int before) {
           // The setup row marked "a" as started by the user. That mark keeps the update out of
           // the batch, and the event then uses it up, so a later automatic update of the same app
           // is announced again.
           QVERIFY(rig.model->interfaceState().pendingQuietUpdates.empty());
           QVERIFY(!rig.model->userInitiated().contains("a"));
           QCOMPARE(rig.store().load(), rig.model->interfaceState());
           QVERIFY(refreshed(rig, before));
         }},
        {"the manager's own update: neither, but cleared, saved, refreshed",
         [](ModelRig& rig) { rig.model->restartToUpdate("pello"); },
         {ev::updated{"pello", "0.1", "0.2"}},
         [](ModelRig& rig) { return !rig.model->userInitiated().contains("pello"); },
         [&](ModelRig& rig, int before) {
           QVERIFY(rig.model->interfaceState().recentUpdates.empty());
           QVERIFY(rig.model->interfaceState().pendingQuietUpdates.empty());
           // Both lists are empty here, so the contents would say little; that the file exists
           // shows the model saved.
           QVERIFY(std::filesystem::exists(rig.storeFile()));
           QVERIFY(refreshed(rig, before));
         }},
        {"automatic failure rolled back: failed posted with the installed version", {},
         {ev::failed{"a", "install", "broken", true}},
         [](ModelRig& rig) { return !rig.notifier->delivered.empty(); },
         [](ModelRig& rig, int) {
           // The failed event carries no version, so the "1.0" comes from the copy the snapshot
           // has installed.
           QCOMPARE(rig.notifier->delivered[0],
                    PelloNotification(notification::failed{"a", "Foo", "1.0"}));
         }},
        {"a failure the user started posts nothing",
         [](ModelRig& rig) { rig.model->retry("a"); },
         {ev::failed{"a", "install", "broken", true}},
         [&](ModelRig& rig) { return !rig.model->userInitiated().contains("a"); },
         [](ModelRig& rig, int) { QVERIFY(rig.notifier->delivered.empty()); }},
        {"a failure not rolled back posts nothing", {},
         {ev::failed{"a", "install", "broken", false}, ev::installed{"b", "1"}},
         [](ModelRig& rig) { return rig.engine->snapshotCalls() >= 4; },
         [](ModelRig& rig, int) { QVERIFY(rig.notifier->delivered.empty()); }},
        {"automatic roll back: the undone entry goes, failed posted", {},
         {ev::updated{"a", "1", "2"}, ev::updated{"a", "0.9", "1.1"},
          ev::rolledBack{"a", "1", true}},
         [](ModelRig& rig) { return !rig.notifier->delivered.empty(); },
         [](ModelRig& rig, int) {
           // Two updates were recorded, 1 to 2 and then 0.9 to 1.1, and the roll-back went to "1".
           // The entry that started from 1 goes and the one from 0.9 stays, so the entry is picked
           // by its version and not for being the newest.
           const auto& recent = rig.model->interfaceState().recentUpdates;
           QCOMPARE(recent.size(), std::size_t(1));
           QCOMPARE(recent[0].from, "0.9");
           QCOMPARE(rig.store().load(), rig.model->interfaceState());
           // The version is the "1" the roll-back event names, not the "1.0" of the snapshot,
           // unlike the notice for a failed install.
           QCOMPARE(rig.notifier->delivered[0],
                    PelloNotification(notification::failed{"a", "Foo", "1"}));
         }},
        {"quit request in a sandbox: quit asked, no refresh", {},
         {ev::quitRequested{"a", "/apps/Foo"}},
         [](ModelRig& rig) { return !rig.quits.empty(); },
         [](ModelRig& rig, int before) {
           // The path passes through exactly as the engine sent it, and the flag tells the quit
           // service that it acts inside a sandbox.
           QCOMPARE(rig.quits, (std::vector<std::pair<std::string, bool>>{{"/apps/Foo", true}}));
           QCOMPARE(rig.engine->snapshotCalls(), before);
         },
         true},
        {"the manager's update ready: property, quiet moment, no refresh", {},
         {ev::pelloUpdateReady{"3"}},
         [](ModelRig& rig) { return rig.model->pelloUpdateReady().has_value(); },
         [](ModelRig& rig, int before) {
           QCOMPARE(*rig.model->pelloUpdateReady(), "3");
           // The same value read as a Qt property, the way a QML binding reads it, along with the
           // C++ getter above.
           QCOMPARE(rig.model->property("pelloUpdateReady").toString(), "3");
           QCOMPARE(rig.quietMoments, 1);  // Foo downloads, so only the event
           QCOMPARE(rig.engine->snapshotCalls(), before);
         }},
    };
    for (const auto& row : rows) {
      ModelRig rig;
      rig.engine->setSnapshot(fooSnapshot());
      // Foo is downloading, so only the event itself makes a quiet moment.
      auto snapshot = fooSnapshot();
      snapshot.apps[0].activity = pello::activity::downloading{10, 100};
      rig.engine->setSnapshot(snapshot);
      // Has to come before make(), which hands the environment to the model.
      if (row.sandboxed) rig.environment.sandboxRoot = "/tmp/sandbox";
      rig.make().start();
      if (row.setup) row.setup(rig);
      // Read after setup, so reads setup has already caused do not count as the event's.
      const int before = rig.engine->snapshotCalls();
      for (const auto& event : row.events) rig.engine->push(event);
      // Polls while running the event loop, which the pump's queued hand-off to this thread needs
      // in order to arrive.
      QTRY_VERIFY2(row.applied(rig), row.name);
      // The last event is applied, but work it gave to the worker may still run; the checks wait
      // for that too.
      rig.settle();
      row.check(rig, before);
      rig.model->stop();
      // A QCOMPARE that fails inside a check returns from that lambda only, and the loop would go
      // on. Asking here ends the test and names the row, after the row's model has been stopped.
      if (QTest::currentTestFailed()) QFAIL(row.name);
    }
  }

  // A notice waiting to go out is dropped when a later event makes it untrue: an app
  // rolled back was not updated after all, whoever asked for the roll-back. An update after
  // the roll-back is news again; other apps' names stay.
  void aWaitingNoticeGoesWhenALaterEventMakesItUntrue() {
    // Each row is a sequence of events, with the names that the updated notice should hold once
    // the waiting time has passed.
    struct Row {
      const char* name;
      std::vector<pello::PelloEvent> events;
      // The names of the updated notice; none: no such notice.
      std::vector<std::string> announced;
    };
    const Row rows[] = {
        {"rolled back by the engine", {ev::updated{"a", "1.0", "2"}, ev::rolledBack{"a", "1.0", true}},
         {}},
        {"rolled back by the user", {ev::updated{"a", "1.0", "2"}, ev::rolledBack{"a", "1.0", false}},
         {}},
        {"one of two rolled back",
         {ev::updated{"a", "1.0", "2"}, ev::updated{"b", "0.9", "1"}, ev::rolledBack{"a", "1.0", true}},
         {"Bar"}},
        {"updated again after the roll-back",
         {ev::updated{"a", "1.0", "2"}, ev::rolledBack{"a", "1.0", true}, ev::updated{"a", "1.0", "2"}},
         {"Foo"}},
        {"another app rolled back", {ev::updated{"a", "1.0", "2"}, ev::rolledBack{"b", "0.9", false}},
         {"Foo"}},
    };
    for (const Row& row : rows) {
      ModelRig rig;
      rig.engine->setSnapshot(fooSnapshot());
      auto& model = rig.make();
      // Handled directly and without start(), so no timer can post in between. The notice goes out
      // at the refresh below, once the fake clock is past the minute.
      for (const auto& event : row.events) model.handle(event);
      rig.clock.advance(61s);
      model.refresh();
      std::vector<std::vector<std::string>> announced;
      // Picks out the updated notices only: an automatic roll-back also delivers a failed notice,
      // which is not what these rows are about.
      for (const PelloNotification& notice : rig.notifier->delivered)
        if (auto updated = std::get_if<notification::updated>(&notice))
          announced.push_back(updated->names);
      // No names means no notice at all, not a notice with an empty list. With names, one notice
      // holds them together: after Foo and Bar were updated and Foo rolled back, {{"Bar"}} is
      // expected.
      std::vector<std::vector<std::string>> expected;
      if (!row.announced.empty()) expected.push_back(row.announced);
      QVERIFY2(announced == expected, row.name);
      // Nor does it wait in the stored state for a later run.
      QVERIFY2(rig.model->interfaceState().pendingQuietUpdates.empty(), row.name);
      rig.settle();
    }
  }

  // Two separate matters: opening an app from a notification leads to its page under Updates, and
  // a restart the engine refuses is logged and refreshed without losing the user's mark.
  void notificationAnswersAndRestart() {
    ModelRig rig;
    rig.engine->setSnapshot(fooSnapshot());
    auto& model = rig.make();
    model.start();
    // Plays the user opening the notification of "a", through the hook that the model has set on
    // the notifier.
    rig.notifier->onResponse(notification::response::open{"a"});
    QCOMPARE(model.section(), SidebarSection::updates);
    QCOMPARE(model.path(), std::vector<AppRoute>{AppRoute{"a"}});
    QCOMPARE(rig.windowShows, 1);

    // Placed right before the refusal, so the line searched for below belongs to this restart.
    TestLogSink log;
    rig.engine->failWith("restartToUpdate", pello::PelloError::install("nothing staged"));
    const int before = rig.engine->snapshotCalls();
    model.restartToUpdate("a");
    // The mark is there as soon as the call returns, before the outcome from the worker has been
    // delivered. An event that arrives early is thus already known to be the user's.
    QVERIFY(model.userInitiated().contains("a"));
    // The engine is asked from the model's worker; the refusal comes back to be logged and
    // shown.
    rig.settle();
    QVERIFY(contains(log.lines(), "Restart to update: "));
    QCOMPARE(rig.engine->snapshotCalls(), before + 1);
    // The refusal does not take the mark away again.
    QVERIFY(model.userInitiated().contains("a"));
    model.stop();
  }

  // Each row is a run of progress events for one model, with the full list of texts it should
  // announce. The text gives the actual percentage, while the quarter reached decides whether
  // anything is said.
  void announceProgress_data() {
    using Steps = ProgressSteps;
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<QStringList>("expected");
    // 10% is still in quarter 0 and stays silent. 80% is in quarter 3, so the quarters it jumped
    // over are not made up for and the text says 80, not 75.
    QTest::newRow("10% then 80%: once, at 80")
        << Steps{{"a", 10, 100}, {"a", 80, 100}} << QStringList{"Foo, 80% downloaded"};
    // 30% is in the same quarter as 25% and adds nothing. Reaching 100% sets the remembered
    // quarter back to 0, so the second 100% counts as new and is spoken again.
    QTest::newRow("each quarter once, and again after 100")
        << Steps{{"a", 25, 100}, {"a", 30, 100}, {"a", 50, 100}, {"a", 75, 100},
                 {"a", 100, 100}, {"a", 100, 100}}
        << QStringList{"Foo, 25% downloaded", "Foo, 50% downloaded", "Foo, 75% downloaded",
                       "Foo, 100% downloaded", "Foo, 100% downloaded"};
    // 60% leaves quarter 2 remembered. After the restart, 10, 30 and 55% are in quarters 0, 1 and
    // 2, none above it; 75% is the first to reach quarter 3.
    QTest::newRow("stopped at 60, started again: from 75 only")
        << Steps{{"a", 60, 100}, {"a", 10, 100}, {"a", 30, 100}, {"a", 55, 100}, {"a", 75, 100}}
        << QStringList{"Foo, 60% downloaded", "Foo, 75% downloaded"};
    // With a total of 0 there is no percentage to work out, and "zz" is not in the snapshot, so
    // there is no app name to speak.
    QTest::newRow("total 0 or an unknown app: nothing")
        << Steps{{"a", 50, 0}, {"zz", 50, 100}} << QStringList{};
    // 300 of 200 would be 150%; the figure is capped at 100.
    QTest::newRow("more than the total reads 100%")
        << Steps{{"a", 300, 200}} << QStringList{"Foo, 100% downloaded"};
  }

  void announceProgress() {
    using Steps = ProgressSteps;
    QFETCH(Steps, steps);
    QFETCH(QStringList, expected);
    ModelRig rig;
    rig.engine->setSnapshot(fooSnapshot());
    auto& model = rig.make();
    // Direct calls on a model that was not started, so the texts are complete when the loop ends
    // and no wait is needed.
    for (const auto& [id, received, total] : steps) model.handle(ev::progress{id, received, total});
    QCOMPARE(rig.announcer->texts, expected);
    // After 100% the entry for "a" is still present and holds 0; at() would throw if the model had
    // removed it instead.
    if (QTest::currentDataTag() == QByteArray("each quarter once, and again after 100"))
      QCOMPARE(model.announcedQuarter().at("a"), 0);
  }

  // A change of settings goes to the engine even when it alters nothing, and one refresh follows.
  // The login item is touched only when its own setting changes.
  void updateSettingsAlwaysPushesAndRefreshes() {
    ModelRig rig;
    rig.engine->setSnapshot(fooSnapshot());
    auto& model = rig.make();
    const int before = rig.engine->snapshotCalls();
    model.updateSettings([](SettingsDraft&) {});
    rig.settle();
    QCOMPARE(rig.count("setSettings"), 1);
    QCOMPARE(rig.engine->snapshotCalls(), before + 1);
    // The empty edit left launchAtLogin as it was, so the login item service must not be called.
    QVERIFY(rig.loginApplies.empty());

    // The engine refuses; the login item still follows the wish, the screens the engine.
    TestLogSink log;
    // Brings engine and model to "off" first, so that turning the setting on below is a real
    // change.
    auto snapshot = fooSnapshot();
    snapshot.settings.launchAtLogin = false;
    rig.engine->setSnapshot(snapshot);
    model.refresh();
    rig.engine->failWith("setSettings", pello::PelloError::storage("disk full"));
    model.setSetting("launchAtLogin", true);
    rig.settle();
    QVERIFY(contains(log.lines(), "Couldn't save settings: "));
    QCOMPARE(rig.loginApplies, (std::vector<std::pair<bool, bool>>{{true, false}}));
    QCOMPARE(model.snapshot().settings.launchAtLogin, false);
  }

  // The short word in each row picks the preparation and the checks in syncLoginItem.
  void syncLoginItem_data() {
    QTest::addColumn<QString>("case_");
    QTest::newRow("a sandbox: nothing") << "sandbox";
    QTest::newRow("registered, then removed by the user: the setting turns off") << "removed";
    QTest::newRow("registered and waiting for approval: left alone") << "waiting";
    QTest::newRow("registered, then the program moved: the entry is rewritten, the setting stays")
        << "moved";
    QTest::newRow("first start after the welcome: applied and recorded") << "first";
    QTest::newRow("no store: nothing written, every refresh is a quiet moment") << "no-store";
  }

  // Prepares the saved state and the system's login status, starts the model once, and looks at
  // which side gave way: the setting, the login item or neither.
  void syncLoginItem() {
    QFETCH(QString, case_);
    ModelRig rig;
    auto snapshot = fooSnapshot();
    // With no apps, no download can hold back the quiet moments counted in the last case.
    snapshot.apps.clear();
    snapshot.settings.launchAtLogin = true;
    rig.engine->setSnapshot(snapshot);
    InterfaceState saved;
    saved.hasCompletedWelcome = true;
    // Says that the model registered the item in an earlier run. This separates "removed by the
    // user" from "never registered": only with the flag set may a missing item turn the setting
    // off.
    saved.hasRegisteredLoginItem = case_ == "removed" || case_ == "waiting" || case_ == "moved";
    // Saved before make(), so the model finds it when it is built.
    rig.store().save(saved);
    if (case_ == "sandbox") rig.environment.sandboxRoot = "/tmp/sandbox";
    if (case_ == "removed") rig.loginStatus = LaunchAtLogin::Status::notRegistered;
    if (case_ == "moved") rig.loginStatus = LaunchAtLogin::Status::stale;
    if (case_ == "no-store") {
      rig.withStore = false;
      // Removes the state saved just above; otherwise the check that no file exists would find the
      // test's own.
      std::filesystem::remove(rig.storeFile());
    }
    auto& model = rig.make();
    model.start();
    rig.settle();
    if (case_ == "sandbox" || case_ == "waiting") {
      QVERIFY(rig.loginApplies.empty());
      QCOMPARE(rig.count("setSettings"), 0);
    } else if (case_ == "removed") {
      // The system wins here: the setting is switched off through the engine, rather than the item
      // being put back against the user's wish.
      QCOMPARE(rig.count("setSettings"), 1);
      QCOMPARE(model.snapshot().settings.launchAtLogin, false);
    } else if (case_ == "moved") {
      // A stale entry still expresses the user's wish, so the item is registered again and the
      // setting is not sent to the engine.
      QCOMPARE(rig.loginApplies, (std::vector<std::pair<bool, bool>>{{true, false}}));
      QCOMPARE(rig.count("setSettings"), 0);
      QCOMPARE(model.snapshot().settings.launchAtLogin, true);
    } else if (case_ == "first") {
      // The flag goes to disk together with the registration, so the next start can recognise an
      // item that has since been removed.
      QCOMPARE(rig.loginApplies, (std::vector<std::pair<bool, bool>>{{true, false}}));
      QVERIFY(rig.store().load().hasRegisteredLoginItem);
    } else {
      // Without a store the model starts from the defaults, so the login item waits for the
      // welcome, and nothing reaches the disk.
      model.handle(ev::updated{"x", "1", "2"});
      // An app update and an onboarding step each save when there is a store; without one, neither
      // may create the file.
      model.saveOnboardingStep(OnboardingStep::move);
      QVERIFY(!std::filesystem::exists(rig.storeFile()));
      // Counted from here, so quiet moments during start do not matter: two refreshes must add
      // exactly two.
      const int quiet = rig.quietMoments;
      model.refresh();
      model.refresh();
      QCOMPARE(rig.quietMoments, quiet + 2);
    }
    model.stop();
  }

  void intents() {
    // setup runs before make(), so it may change the engine, the environment and the permissions
    // but has no model yet. act then works on a model that was built but not started, and check
    // runs once the worker has finished.
    struct Row {
      const char* name;
      std::function<void(ModelRig&)> setup;
      std::function<void(ModelRig&)> act;
      std::function<void(ModelRig&)> check;
    };
    // The model was not started, so the log holds only what the intent itself caused and can be
    // compared as a whole.
    auto commands = [](ModelRig& rig) { return rig.engine->commands(); };
    auto appSettings = [](ModelRig& rig) { return rig.engine->appSettingsCalls().at(0); };
    const std::vector<Row> rows{
        {"perform(get): marked before install", {},
         [](ModelRig& rig) {
           // The engine refuses the install. The catch keeps a refusal that is thrown to the
           // caller from ending the case before the mark is checked.
           rig.engine->failWith("install", pello::PelloError::install("probe"));
           try {
             rig.model->perform(PrimaryAction::of(PrimaryAction::Kind::get), *rig.model->app("b"));
           } catch (const pello::PelloError&) {
           }
         },
         [&](ModelRig& rig) {
           // The mark outlives the refused call, and the command shows that the engine was really
           // asked.
           QVERIFY(rig.model->userInitiated().contains("b"));
           QCOMPARE(commands(rig), std::vector<std::string>{"install b"});
         }},
        {"perform(progress/comingSoon/unavailable): no call", {},
         [](ModelRig& rig) {
           using K = PrimaryAction::Kind;
           auto app = *rig.model->app("a");
           rig.model->perform(PrimaryAction::progress(0.5), app);
           rig.model->perform(PrimaryAction::of(K::comingSoon), app);
           rig.model->perform(PrimaryAction::of(K::unavailable), app);
         },
         [&](ModelRig& rig) {
           // These three kinds offer nothing to do, so there is neither an engine call nor a mark
           // that could later silence a notice.
           QVERIFY(commands(rig).empty());
           QVERIFY(rig.model->userInitiated().empty());
         }},
        {"updateAll with one app only downloading: only released apps marked",
         [](ModelRig& rig) {
           // Three apps: "a" has a release waiting, "b" has none, and "c" is a copy of "a" without
           // the release but with a download running.
           auto snapshot = fooSnapshot();
           snapshot.apps[0].available = pello::ReleaseView{"2"};
           snapshot.apps.push_back(snapshot.apps[0]);
           snapshot.apps[2].id = "c";
           snapshot.apps[2].available.reset();
           snapshot.apps[2].activity = pello::activity::downloading{1, 2};
           rig.engine->setSnapshot(snapshot);
         },
         [](ModelRig& rig) { rig.model->updateAll(); },
         [&](ModelRig& rig) {
           // Only "a" is marked. Marking "c" as well would wrongly treat what comes of its own
           // download as started by the user.
           QCOMPARE(rig.model->userInitiated(), std::set<std::string>{"a"});
           QCOMPARE(commands(rig), std::vector<std::string>{"updateAll"});
         }},
        {"retry without / with an installed copy: install / update", {},
         [](ModelRig& rig) {
           rig.model->retry("b");
           rig.model->retry("a");
         },
         [&](ModelRig& rig) {
           // "b" has no installed copy and is installed; "a" has version 1.0 and is updated. The
           // order also shows that each retry leads to one command.
           QCOMPARE(commands(rig), (std::vector<std::string>{"install b", "update a"}));
         }},
        {"setAutomaticUpdates(a, true), global on: the beta override kept",
         [](ModelRig& rig) {
           auto snapshot = fooSnapshot();
           snapshot.settings.automaticUpdates = true;
           // The entry reads: app "a", automatic updates off, beta on.
           snapshot.settings.apps.push_back({"a", false, true});
           rig.engine->setSnapshot(snapshot);
         },
         [](ModelRig& rig) { rig.model->setAutomaticUpdates("a", true); },
         [&](ModelRig& rig) {
           // The wish now equals the global setting, so the app's own value is dropped instead of
           // stored as true, and "a" follows later changes of the global one. The beta value is a
           // separate field and survives.
           QCOMPARE(appSettings(rig), (pello::AppSettings{"a", std::nullopt, true}));
         }},
        {"setBeta(b, true), no entry, global off", {},
         [](ModelRig& rig) { rig.model->setBeta("b", true); },
         [&](ModelRig& rig) {
           // A new entry holds only the value that was set; automatic updates stay unset and keep
           // following the global setting.
           QCOMPARE(appSettings(rig), (pello::AppSettings{"b", std::nullopt, true}));
         }},
        {"reportProblem: subjects encoded, no address does nothing",
         [](ModelRig& rig) {
           auto snapshot = fooSnapshot();
           // A space and an ampersand both need encoding in a link's query. A bare & would end the
           // subject after "A" and begin another field.
           snapshot.apps[0].name = "My App";
           snapshot.apps[1].name = "A&B";
           rig.engine->setSnapshot(snapshot);
         },
         [](ModelRig& rig) {
           rig.model->reportProblem("a");
           rig.model->reportProblem("b");
         },
         [](ModelRig& rig) {
           QCOMPARE(rig.opener->opened,
                    (QStringList{"mailto:s@x?subject=My%20App", "mailto:s@x?subject=A%26B"}));
         }},
        {"openWebsite: only absolute http(s)",
         [](ModelRig& rig) {
           auto snapshot = fooSnapshot();
           snapshot.apps[0].website = "file:///etc/passwd";
           snapshot.apps[1].website = "javascript:x";
           // Copied while it still holds the file URL, then given its own id and an https address,
           // the one that may be opened.
           snapshot.apps.push_back(snapshot.apps[0]);
           snapshot.apps[2].id = "c";
           snapshot.apps[2].website = "https://x.example";
           rig.engine->setSnapshot(snapshot);
         },
         [](ModelRig& rig) {
           rig.model->openWebsite("a");
           rig.model->openWebsite("b");
           rig.model->openWebsite("c");
         },
         [](ModelRig& rig) { QCOMPARE(rig.opener->opened, QStringList{"https://x.example"}); }},
        {"showsInMenuBar set to its current value: no save", {},
         [](ModelRig& rig) {
           // Watched inside act, because the signal would have come and gone by the time check
           // runs.
           QSignalSpy changed(rig.model.get(), &PelloModel::interfaceChanged);
           rig.model->setShowsInMenuBar(true);
           QCOMPARE(changed.count(), 0);
         },
         [](ModelRig& rig) { QVERIFY(!std::filesystem::exists(rig.storeFile())); }},
        {"completeWelcome sandboxed: only the welcome and the step saved",
         [](ModelRig& rig) {
           rig.environment.sandboxRoot = "/tmp/sandbox";
           rig.permissions->loginItem_ = LaunchAtLogin::State::off;
         },
         [](ModelRig& rig) {
           rig.model->saveOnboardingStep(OnboardingStep::account);
           rig.model->completeWelcome();
         },
         [&](ModelRig& rig) {
           // The whole state is compared, so any other field that was written, such as
           // hasRegisteredLoginItem, would fail the row.
           InterfaceState expected;
           expected.hasCompletedWelcome = true;
           QCOMPARE(rig.store().load(), expected);
           QVERIFY(commands(rig).empty());
         }},
        {"completeWelcome, login item unavailable: registered, settings untouched",
         [](ModelRig& rig) { rig.permissions->loginItem_ = LaunchAtLogin::State::unavailable; },
         [](ModelRig& rig) { rig.model->completeWelcome(); },
         [&](ModelRig& rig) {
           QVERIFY(rig.store().load().hasRegisteredLoginItem);
           QVERIFY(commands(rig).empty());
         }},
        {"completeWelcome: a login item that is on raises the setting; discover, empty path",
         [](ModelRig& rig) {
           // The setting is off while the system's item is on, so the two disagree when the
           // welcome ends.
           auto snapshot = fooSnapshot();
           snapshot.settings.launchAtLogin = false;
           rig.engine->setSnapshot(snapshot);
           rig.permissions->loginItem_ = LaunchAtLogin::State::on;
         },
         [](ModelRig& rig) {
           rig.model->setSection(SidebarSection::library);
           rig.model->setPath({AppRoute{"a"}});
           // Any object will do, as the row only checks that completeWelcome() clears the pointer.
           // The section and path are likewise moved away from their expected end values first.
           rig.model->setOnboardingModel(rig.model.get());
           rig.model->completeWelcome();
         },
         [&](ModelRig& rig) {
           // One setSettings brings the setting up to the item's state, and nothing else is sent.
           QCOMPARE(commands(rig), std::vector<std::string>{"setSettings"});
           QCOMPARE(rig.model->snapshot().settings.launchAtLogin, true);
           QCOMPARE(rig.loginApplies, (std::vector<std::pair<bool, bool>>{{true, false}}));
           auto saved = rig.store().load();
           QVERIFY(saved.hasCompletedWelcome && saved.hasRegisteredLoginItem);
           QCOMPARE(rig.model->section(), SidebarSection::discover);
           QVERIFY(rig.model->path().empty());
           QVERIFY(!rig.model->onboardingModel());
         }},
        {"completeWelcome on a fresh install: the item follows the setting, never the reverse",
         [](ModelRig& rig) {
           auto snapshot = fooSnapshot();
           snapshot.settings.launchAtLogin = true;
           rig.engine->setSnapshot(snapshot);
           rig.permissions->loginItem_ = LaunchAtLogin::State::off;
         },
         [](ModelRig& rig) { rig.model->completeWelcome(); },
         [&](ModelRig& rig) {
           // With the setting on and the item off, the item is enabled through the permissions and
           // the engine hears nothing. Were the item to win, a fresh install would turn its own
           // default off.
           QVERIFY(commands(rig).empty());
           QCOMPARE(rig.model->snapshot().settings.launchAtLogin, true);
           QCOMPARE(rig.permissions->calls, std::vector<std::string>{"enableLoginItem"});
           QVERIFY(rig.store().load().hasRegisteredLoginItem);
         }},
        {"completeWelcome with the setting off and no item: nothing changes",
         [](ModelRig& rig) {
           auto snapshot = fooSnapshot();
           snapshot.settings.launchAtLogin = false;
           rig.engine->setSnapshot(snapshot);
           rig.permissions->loginItem_ = LaunchAtLogin::State::off;
         },
         [](ModelRig& rig) { rig.model->completeWelcome(); },
         [&](ModelRig& rig) {
           // Setting and item already agree, so neither the engine, the permissions nor the login
           // item service is called.
           QVERIFY(commands(rig).empty());
           QVERIFY(rig.permissions->calls.empty());
           QVERIFY(rig.loginApplies.empty());
         }},
        {"completeWelcome after the first run turned the login item off: the setting follows",
         [](ModelRig& rig) {
           auto snapshot = fooSnapshot();
           snapshot.settings.launchAtLogin = true;
           rig.engine->setSnapshot(snapshot);
           rig.permissions->location_ = AppLocation::applications;
           rig.permissions->loginItem_ = LaunchAtLogin::State::on;
         },
         [](ModelRig& rig) {
           // The choice has to be made in the flow before the welcome ends: switch the item off,
           // then confirm that step.
           Onboarding* flow = rig.model->onboarding();
           flow->next();
           flow->setOpenAtLogin(false);
           flow->confirmPlace();
           rig.model->completeWelcome();
         },
         [&](ModelRig& rig) {
           // The setting was on and the item ends up off, as in the fresh-install row, but here
           // the user chose it during the flow. So the setting gives way instead of the item being
           // enabled again.
           QCOMPARE(commands(rig), std::vector<std::string>{"setSettings"});
           QCOMPARE(rig.model->snapshot().settings.launchAtLogin, false);
           QCOMPARE(rig.permissions->calls, std::vector<std::string>{"disableLoginItem"});
         }},
        {"signOut: the engine told, then a refresh", {},
         [](ModelRig& rig) { rig.model->signOut(); },
         [&](ModelRig& rig) {
           // Signing out finishes after the intent has returned, so the command is waited for.
           QTRY_COMPARE(commands(rig), std::vector<std::string>{"accountChanged"});
           // The initializer's read, then the sign-out's refresh.
           QTRY_COMPARE(rig.engine->snapshotCalls(), 2);
         }},
        {"signIn succeeding: awaiting, accountChanged, the name for 2.5 s", {},
         [](ModelRig& rig) { rig.model->signIn(); },
         [&](ModelRig& rig) {
           QTRY_VERIFY(rig.model->awaitingSignedInName());
           QCOMPARE(commands(rig), std::vector<std::string>{"accountChanged"});
           // The name comes with a snapshot that holds an account. Until then a refresh must leave
           // the waiting state alone.
           rig.model->refresh();  // no account yet: still waiting
           QVERIFY(rig.model->awaitingSignedInName());
           auto snapshot = fooSnapshot();
           snapshot.account = pello::AccountView{pello::Account{"u", "Ann", "ann@x", false}};
           rig.engine->setSnapshot(snapshot);
           // Started before the refresh that shows the name, so the measured time can only be
           // longer than the name was visible, never shorter.
           QElapsedTimer shown;
           shown.start();
           rig.model->refresh();
           QCOMPARE(rig.model->signedInName(), std::optional<std::string>("Ann"));
           QVERIFY(!rig.model->awaitingSignedInName());
           // Gone again, and not before its two and a half seconds (a coarse timer may fire
           // 5 % early): a busy machine can only make the name stay longer.
           QTRY_COMPARE_WITH_TIMEOUT(rig.model->signedInName(), std::nullopt, 15000);
           // 5% off 2500 ms is 2375 ms; the limit of 2300 leaves a little room below that.
           QVERIFY2(shown.elapsed() >= 2300, qPrintable(QString::number(shown.elapsed())));
         }},
    };
    for (const auto& row : rows) {
      ModelRig rig;
      rig.engine->setSnapshot(fooSnapshot());
      // Before make(), because the model reads the snapshot and the environment when it is built.
      if (row.setup) row.setup(rig);
      rig.make();
      row.act(rig);
      rig.settle();
      row.check(rig);
      if (QTest::currentTestFailed()) QFAIL(row.name);
    }
  }

  // Views keep their delegates: rows change one by one, by id, never through a reset.
  void appListModelDiffsById() {
    // The four numbers are counts of signals. Each row fills a model with before, then sets after
    // and compares the signals that second call sent.
    struct Row {
      const char* name;
      QStringList before;
      QStringList after;
      QString renamed;  // an id whose name differs after
      int inserts, removes, moves, changes;
    };
    // The row with everything at once, step by step: a and c go in two removals, leaving b and d;
    // d moves ahead of b; e is inserted between them; b changes its name. That makes 1 insert, 2
    // removes, 1 move and 1 change.
    const std::vector<Row> rows{
        {"the same list: no signal", {"a", "b", "c"}, {"a", "b", "c"}, {}, 0, 0, 0, 0},
        {"one name changed: one row changed", {"a", "b"}, {"a", "b"}, "b", 0, 0, 0, 1},
        {"an app added in the middle", {"a", "c"}, {"a", "b", "c"}, {}, 1, 0, 0, 0},
        {"an app gone", {"a", "b", "c"}, {"a", "c"}, {}, 0, 1, 0, 0},
        {"reordered: moves only", {"a", "b", "c"}, {"c", "a", "b"}, {}, 0, 0, 1, 0},
        {"everything at once", {"a", "b", "c", "d"}, {"d", "e", "b"}, "b", 1, 2, 1, 1},
        {"from empty and a repeated id kept once", {}, {"a", "a", "b"}, {}, 2, 0, 0, 0},
    };
    // Makes the maps the model takes. Only the renamed id gets a different name, so its row is the
    // only one with changed data.
    auto values = [](const QStringList& ids, const QString& renamed) {
      QVariantList list;
      for (const auto& id : ids)
        list.push_back(QVariantMap{{"id", id}, {"name", id == renamed ? "New " + id : id}});
      return list;
    };
    for (const auto& row : rows) {
      AppListModel model;
      // Attached while the model is empty, so it checks the rules for row signals during both
      // calls of setApps() and reports a breach as a test failure.
      QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
      // Comes before the spies, so the rows of the first filling are not counted.
      model.setApps(values(row.before, {}));
      QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
      QSignalSpy removes(&model, &QAbstractItemModel::rowsRemoved);
      QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);
      QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
      QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
      model.setApps(values(row.after, row.renamed));
      QStringList ids;
      for (int i = 0; i < model.rowCount(); ++i) ids.push_back(model.index(i).data(Qt::UserRole + 1).toString());
      QStringList expected = row.after;
      // Keeps the first of each repeated id, in order, just as the model should: {"a", "a", "b"}
      // becomes a, b.
      expected.removeDuplicates();
      QVERIFY2(ids == expected, row.name);
      QVERIFY2(inserts.count() == row.inserts && removes.count() == row.removes &&
                   moves.count() == row.moves && changes.count() == row.changes &&
                   resets.count() == 0,
               row.name);
      if (!row.renamed.isEmpty()) {
        QCOMPARE(model.index(ids.indexOf(row.renamed)).data(Qt::DisplayRole).toString(),
                 "New " + row.renamed);
        // Only the name's role and the whole row changed: bindings to the rest stay quiet.
        QStringList roles;
        // The third argument of dataChanged lists the changed roles. An empty list would mean "all
        // of them" and make views read the whole row again.
        for (int role : changes.at(0).at(2).value<QList<int>>())
          roles << QString::fromLatin1(model.roleNames().value(role));
        // The order in which the roles are listed does not matter, so they are sorted before the
        // comparison.
        roles.sort();
        QCOMPARE(roles, (QStringList{"app", "name"}));
      }
    }
  }

  // Tests the pure list functions on hand-made snapshots, without a model or an engine.
  void lists() {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Listed and released unless a case takes that away, so each exception below stands out.
    auto app = [](std::string id, std::string name, std::string category) {
      pello::AppView view;
      view.id = id;
      view.name = name;
      view.category = category;
      view.listed = true;
      view.latestVersion = "1";
      return view;
    };
    // Adds an installed copy; where it came from and whether it is managed decide which library
    // lists the app belongs to.
    auto installed = [](pello::AppView view, pello::InstallSource source, bool managed = false) {
      view.installed = pello::InstalledView{"1", "/apps/x", source, managed};
      return view;
    };
    auto ids = [](const AppLists::Apps& apps) {
      std::vector<std::string> result;
      for (const auto& view : apps) result.push_back(view.id);
      return result;
    };
    using Ids = std::vector<std::string>;

    // "1" is found by its name, "2" also by its tagline. "3" is unlisted, and "4" has no release
    // and so counts as coming soon.
    pello::Snapshot search;
    search.apps = {app("1", "Café", "photo"), app("2", "Notes", "audio"),
                   app("3", "Hidden", "photo"), app("4", "Later", "photo")};
    search.apps[1].tagline = "A calm place for words";
    search.apps[2].listed = false;
    search.apps[3].latestVersion.reset();

    pello::Snapshot featured;
    // f0 to f2 have a screenshot, f3 to f7 have none. The featured list then takes the three and
    // adds f3, the first without one.
    for (int i = 0; i < 8; ++i) {
      auto view = app("f" + std::to_string(i), "F", "c");
      if (i < 3) view.screenshots.push_back({"https://x/s.png", 1, 1, std::nullopt});
      featured.apps.push_back(view);
    }
    // Put first and given a screenshot, so it would lead the featured list if store copies were
    // not left out.
    featured.apps.insert(featured.apps.begin(),
                         installed(app("store", "S", "c"), pello::InstallSource::store));
    featured.apps[0].screenshots.push_back({"https://x/s.png", 1, 1, std::nullopt});

    pello::Snapshot library;
    // Listed out of order on purpose: compared as plain text, "App 10" would come before "App 9"
    // and "Beta" before "alpha".
    library.apps = {installed(app("10", "App 10", "c"), pello::InstallSource::pello),
                    installed(app("9", "App 9", "c"), pello::InstallSource::pello),
                    installed(app("B", "Beta", "c"), pello::InstallSource::direct, true),
                    installed(app("al", "alpha", "c"), pello::InstallSource::direct),
                    installed(app("st", "Store", "c"), pello::InstallSource::store)};
    library.apps[0].activity = pello::activity::downloading{5, 10};  // updating
    // The store copy has an update waiting, yet the updates filter must still drop it; only the
    // downloading "10" remains.
    library.apps[4].available = pello::ReleaseView{"2"};
    std::map<std::string, DownloadProgress> live{{"10", {5, 10}}};
    auto collator = AppLists::libraryCollator(QLocale(QLocale::English, QLocale::UnitedStates));

    // The same apps, except that "4" has been queued, which moves it from coming soon to the grid.
    pello::Snapshot queued = search;
    queued.apps[3].activity = pello::activity::queued{};

    struct Row {
      const char* name;
      Ids actual;
      Ids expected;
    };
    const std::vector<Row> rows{
        {"spaces only: every listed app, in order", ids(AppLists::discoverApps(search, "   ")),
         {"1", "2", "4"}},
        {"surrounding tabs are trimmed", ids(AppLists::discoverApps(search, "\tnotes\t")), {"2"}},
        {"a line break is not trimmed", ids(AppLists::discoverApps(search, "notes\n")), {}},
        {"cafe finds Café", ids(AppLists::discoverApps(search, "cafe")), {"1"}},
        {"a tagline match finds the app", ids(AppLists::discoverApps(search, "CALM")), {"2"}},
        {"unlisted apps are never found", ids(AppLists::discoverApps(search, "Hidden")), {}},
        {"categories photo, audio, photo", AppLists::discoverCategories(search), {"photo", "audio"}},
        {"a single category gives none",
         AppLists::discoverCategories(pello::Snapshot{{search.apps[0]}}), {}},
        {"coming soon while idle", ids(AppLists::comingSoonApps(search)), {"4"}},
        {"grid without the coming-soon app", ids(AppLists::discoverGridApps(search, std::nullopt)),
         {"1", "2"}},
        {"a queued coming-soon app moves to the grid",
         ids(AppLists::discoverGridApps(queued, std::nullopt)), {"1", "2", "4"}},
        {"queued: no longer coming soon", ids(AppLists::comingSoonApps(queued)), {}},
        {"a chosen category: exactly that text",
         ids(AppLists::discoverGridApps(search, std::string("audio"))), {"2"}},
        {"featured: screenshots first, then the first without, never a store copy",
         ids(AppLists::featuredApps(featured)), {"f0", "f1", "f2", "f3"}},
        {"library by name: App 9 < App 10, alpha < Beta",
         ids(AppLists::libraryApps(library, LibraryFilter::all, live, collator)),
         {"al", "9", "10", "B", "st"}},
        {"the C locale orders by number too",
         ids(AppLists::libraryApps(library, LibraryFilter::all, live,
                                   AppLists::libraryCollator(QLocale::c()))),
         {"al", "9", "10", "B", "st"}},
        {"updates filter: downloading kept, store and up to date dropped",
         ids(AppLists::libraryApps(library, LibraryFilter::updates, live, collator)), {"10"}},
        {"adopted: installed, direct and managed", ids(AppLists::adoptedApps(library)), {"B"}},
    };
    for (const auto& row : rows) QVERIFY2(row.actual == row.expected, row.name);
  }

  // Runs every row's app through one model, then checks that a category filter goes away once no
  // app offers that category.
  void discoverListsAndTheStuckCategory() {
    using Activity = pello::Activity;
    // The flags describe the app; grid and comingSoon say where it should appear. No row is in
    // both lists.
    struct Row {
      const char* id;
      bool listed, installed, latest;
      Activity activity;
      const char* category;
      bool grid, comingSoon;
    };
    const Activity idle = pello::activity::idle{}, queued = pello::activity::queued{},
                   downloading = pello::activity::downloading{4, 10},
                   waiting = pello::activity::waitingForQuit{};
    // Unlisted apps appear in neither list. A listed app with no copy and no release is coming
    // soon, and being queued or downloading moves it to the grid, while waiting for a quit does
    // not. Listed apps with a copy or a release are in the grid whatever they are doing.
    const std::vector<Row> rows{
        {"unlisted installed", false, true, true, idle, "media", false, false},
        {"unlisted coming soon", false, false, false, idle, "media", false, false},
        {"unlisted busy", false, false, false, downloading, "media", false, false},
        {"coming soon", true, false, false, idle, "media", false, true},
        {"coming soon, waiting", true, false, false, waiting, "Media", false, true},
        {"coming soon, queued", true, false, false, queued, "media", true, false},
        {"coming soon, downloading", true, false, false, downloading, "Media", true, false},
        {"released", true, false, true, idle, "Media", true, false},
        {"installed without release", true, true, false, idle, "media", true, false},
        {"installed, waiting", true, true, true, waiting, "tools", true, false},
    };
    ModelRig rig;
    pello::Snapshot snapshot;
    for (const auto& row : rows) {
      pello::AppView view;
      view.id = row.id;
      view.listed = row.listed;
      if (row.installed) view.installed = pello::InstalledView{"1", "/apps/x"};
      if (row.latest) view.latestVersion = "2";
      view.activity = row.activity;
      view.category = row.category;
      snapshot.apps.push_back(view);
    }
    rig.engine->setSnapshot(snapshot);
    auto& model = rig.make();
    auto ids = [](const AppLists::Apps& apps) {
      std::vector<std::string> result;
      for (const auto& view : apps) result.push_back(view.id);
      return result;
    };
    // Built from the rows in snapshot order, so the comparisons check the order as well as the
    // members.
    std::vector<std::string> grid, comingSoon, media;
    for (const auto& row : rows) {
      if (row.grid) grid.push_back(row.id);
      if (row.comingSoon) comingSoon.push_back(row.id);
      // The category is compared exactly, so rows with "Media" are not part of "media".
      if (row.grid && std::string(row.category) == "media") media.push_back(row.id);
    }
    QVERIFY(ids(model.discoverGridApps()) == grid);
    QVERIFY(ids(model.comingSoonApps()) == comingSoon);

    model.setDiscoverCategory("media");
    QVERIFY(ids(model.discoverGridApps()) == media);
    // The category narrows the grid only; the coming-soon list still shows apps of other
    // categories.
    QVERIFY(ids(model.comingSoonApps()) == comingSoon);
    // A refresh alone must not clear the filter while apps of that category are still there.
    model.refresh();
    QCOMPARE(model.discoverCategory(), std::optional<std::string>("media"));

    // The media apps leave: the chips no longer offer "media", so the filter goes too.
    std::erase_if(snapshot.apps, [](const pello::AppView& view) { return view.category == "media"; });
    rig.engine->setSnapshot(snapshot);
    // Created after the category was set, so the single signal counted is the one for clearing it.
    QSignalSpy cleared(&model, &PelloModel::discoverCategoryChanged);
    model.refresh();
    QCOMPARE(model.discoverCategory(), std::nullopt);
    QCOMPARE(cleared.count(), 1);
    // Apps of other categories remain. With the filter stuck on "media" the grid would be empty,
    // and there would be no chip left to undo it.
    QVERIFY(!model.discoverGridApps().empty());
  }

  // Triggers the menu's commands by name on a second model that shares the engine, the URL opener
  // and the worker with the rig, then reads the menu's titles from the first.
  void appMenuCommands() {
    ModelRig rig;
    auto snapshot = fooSnapshot();
    snapshot.apps[0].installed->previousVersion = "0.9";
    // A space and a # would be altered or cut off if the path were treated as a URL; it has to
    // reach the file manager service unchanged.
    snapshot.apps[0].installed->path = "/tmp/x/My App #1.AppImage";
    // "b" gets an address with a script scheme and its copy "c" one with no scheme at all. Neither
    // may be opened.
    snapshot.apps[1].website = "javascript:alert(1)";
    snapshot.apps.push_back(snapshot.apps[1]);
    snapshot.apps.back().id = "c";
    snapshot.apps.back().website = "example.com";
    rig.engine->setSnapshot(snapshot);
    QStringList shown;
    auto& model = rig.make();
    // The rig's services can't be reached after make(); the model copies them, so a second
    // model takes the file manager fake.
    ModelServices services;
    services.urlOpener = rig.opener;
    services.showInFiles = [&](const QString& path) { shown << path; };
    // The shared worker lets the rig's settle() wait for this model's calls too.
    services.worker = rig.worker;
    PelloModel withFiles(rig.engine, nullptr, rig.environment, std::nullopt, nullptr,
                         rig.permissions, services);

    bool markedFirst = false;
    // Runs at the moment the command reaches the engine. Looking at the mark afterwards could not
    // tell whether it was set before the call or after it.
    rig.engine->onCommand = [&](const std::string& line) {
      if (line == "rollback a") markedFirst = withFiles.userInitiated().contains("a");
    };
    withFiles.triggerAppMenu("a", "rollBack", false);
    // The hook refers to local variables that are destroyed before the rig's engine, so it is
    // taken away once it has done its work.
    rig.engine->onCommand = nullptr;
    QVERIFY(markedFirst);
    QCOMPARE(rig.count("rollback a"), 1);

    withFiles.triggerAppMenu("a", "showInFiles", false);
    QCOMPARE(shown, QStringList{"/tmp/x/My App #1.AppImage"});
    withFiles.triggerAppMenu("b", "showInFiles", false);  // not installed: nothing to show
    QCOMPARE(shown.size(), 1);

    withFiles.triggerAppMenu("b", "website", false);
    withFiles.triggerAppMenu("c", "website", false);
    QCOMPARE(rig.opener->opened, QStringList{});
    withFiles.triggerAppMenu("a", "website", false);
    QCOMPARE(rig.opener->opened, QStringList{"https://x.example"});

    withFiles.triggerAppMenu("a", "open", false);
    QCOMPARE(rig.count("open a"), 1);
    // Taken as a starting point, so only the two toggles below are counted.
    const auto calls = rig.engine->appSettingsCalls().size();
    withFiles.triggerAppMenu("a", "beta", true);
    withFiles.triggerAppMenu("a", "automaticUpdates", false);
    // The settings calls go through the worker, so they are counted only after it has finished.
    rig.settle();
    QCOMPARE(rig.engine->appSettingsCalls().size(), calls + 2);

    // What QML is given: the visible items only, with their titles.
    const auto menu = model.appMenu("a");
    QStringList titles;
    for (const auto& item : menu) titles << item.toMap().value("title").toString();
    QCOMPARE(titles, (QStringList{"Open", "Open Website", "Show in Files", "Roll Back to 0.9",
                                  "Automatic Updates", "Beta Versions"}));
    // An id that is not in the snapshot gives an empty menu, not an error.
    QVERIFY(model.appMenu("nobody").isEmpty());
  }
};

PELLO_TEST_GUILESS_MAIN(PelloModelTest)
#include "model_test.moc"

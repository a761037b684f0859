// The engine object's interface: construction, tasks that return at once, caller
// operations that throw, and the events they leave.

#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <stdexcept>

#include "test_engine.h"

namespace pello {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;
using testing::thrown_by;
using Events = std::vector<PelloEvent>;

// Each test gets its own folder and its own fake services. An engine made inside a test body is
// destroyed before these members, so it never outlives the folder or the fakes.
class InterfaceTest : public ::testing::Test {
 protected:
  std::unique_ptr<PelloEngine> engine(PelloConfig config) {
    return testing::make_engine(config, fakes);
  }
  std::unique_ptr<PelloEngine> engine() { return engine(testing::test_config(dir.path())); }

  // Events until none comes for a while.
  static Events settle(PelloEngine& e) {
    // Every event starts a new wait, and the first wait that brings nothing ends the loop. An
    // engine that kept sending events would keep it running.
    Events out;
    while (auto event = e.nextEvent(300)) out.push_back(std::move(*event));
    return out;
  }

  // The failure, then the `changed` of its recording and of the claim's release; the
  // queue may merge the two when the reader is slower than the engine.
  static void expect_failure_then_changes(const Events& events, const event::failed& failure) {
    // A failed assertion leaves only this helper, not the test that called it. It also guards
    // front() below against an empty list.
    ASSERT_GE(events.size(), 2u);
    EXPECT_LE(events.size(), 3u);
    EXPECT_EQ(events.front(), PelloEvent(failure));
    for (std::size_t i = 1; i < events.size(); ++i) EXPECT_EQ(events[i], PelloEvent(event::changed{}));
  }

  TempDir dir;
  testing::TestServices fakes;
};

TEST_F(InterfaceTest, ConstructionDoesNoWorkBeyondTheDataDirectory) {
  // Two missing levels, so the constructor has to create the parent folder as well.
  auto data = dir.path() / "nested" / "data";
  auto e = engine(testing::test_config(data));
  EXPECT_TRUE(std::filesystem::is_directory(data));
  // The library with its new installation identifier is the only file written.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(data))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"library.json"});
  // A wait of 0 only looks at what is already queued.
  EXPECT_EQ(e->nextEvent(0), std::nullopt);
  EXPECT_TRUE(fakes.installer->calls().empty());
}

TEST_F(InterfaceTest, TasksReturnBeforeDoingAnything) {
  auto e = engine();
  // Hold both workers so that no task can start before the operations return.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Counts the workers that are really held. Without waiting for it, a task queued below could run
  // on a worker that had not reached its blocking wait.
  std::latch holding(2);
  for (int i = 0; i < 2; ++i)
    ffi::Access::runtime(*e).spawn([&holding, released]() -> boost::asio::awaitable<void> {
      holding.count_down();
      // Blocks the thread itself on purpose. Suspending the coroutine instead would free the
      // worker for the tasks that must stay queued.
      released.wait();
      co_return;
    });
  holding.wait();

  e->start();
  e->accountChanged();
  e->checkForUpdates();
  e->updateAll();
  e->install("nope");
  EXPECT_EQ(e->nextEvent(0), std::nullopt);
  EXPECT_TRUE(fakes.installer->calls().empty());
  // A second sign that none of the five queued tasks has run: no settings file has been written
  // yet.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "settings.json"));

  release.set_value();
  // The checks tell of their progress with `changed` alone; the install fails.
  Events told = settle(*e);
  std::erase_if(told, [](const PelloEvent& event) { return std::holds_alternative<event::changed>(event); });
  // The whole list is compared, so the account change, the check and the update of all apps must
  // leave no failure of their own.
  EXPECT_EQ(told, (Events{event::failed{"nope", "unknown_app", "unknown app nope", false}}));
  EXPECT_TRUE(fakes.installer->calls().empty());
}

TEST_F(InterfaceTest, UpdateAndRollbackOfAnUnknownAppFailAsEvents) {
  auto e = engine();
  for (auto op : {&PelloEngine::update, &PelloEngine::rollback}) {
    ((*e).*op)("ghost");
    // Reads until the queue is quiet, so the rollback round starts without leftovers from the
    // update round. The second failure must be announced although its text equals the first.
    expect_failure_then_changes(settle(*e), event::failed{"ghost", "unknown_app", "unknown app ghost", false});
  }
  // The failure is the product's last error.
  engine::Inner& inner = ffi::Access::engine(*e).inner();
  // The engine's threads share this state, so it is read under its lock. at() throws, and so fails
  // the test, if no error was recorded.
  std::lock_guard hold(inner.state_lock);
  EXPECT_EQ(inner.state.errors.at("ghost").message, "unknown app ghost");
}

TEST_F(InterfaceTest, CallerOperationsThrowTheirErrors) {
  auto e = engine();
  EXPECT_EQ(thrown_by<PelloError::UnknownApp>([&] { e->openApp("notes"); }).productId, "notes");
  // The same unknown product gives a different error here than openApp does: this operation
  // reports that there is nothing to roll back.
  EXPECT_EQ(thrown_by<PelloError::NothingToRollBack>([&] { e->restartToUpdate("notes"); }).productId,
            "notes");
  EXPECT_EQ(thrown_by<PelloError::UnknownApp>([&] { e->applyPelloUpdate(); }).productId, "pello");
  // These errors reach the caller as exceptions only; none is repeated as an event.
  EXPECT_EQ(e->nextEvent(0), std::nullopt);
}

TEST_F(InterfaceTest, ApplyPelloUpdateFromAnEngineThreadIsRefused) {
  auto e = engine();
  // Carries the result from the engine's thread to the test. The exception is caught inside the
  // coroutine, since it would not reach the test thread by itself.
  std::promise<std::string> outcome;
  ffi::Access::runtime(*e).spawn([&]() -> boost::asio::awaitable<void> {
    try {
      e->applyPelloUpdate();
      outcome.set_value("returned");
    } catch (const std::logic_error&) {
      outcome.set_value("logic_error");
    } catch (...) {
      outcome.set_value("something else");
    }
    co_return;
  });
  auto result = outcome.get_future();
  // The wait is bounded, so a call still blocked after five seconds counts as a failure.
  ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(result.get(), "logic_error");
}

TEST_F(InterfaceTest, ADataDirectoryBelowAFileCannotBeCreated) {
  // A plain file in the place of a parent folder makes the creation fail with the system's "not a
  // directory" error, number 20 on Linux.
  testing::write_text(dir.path() / "file", "x");
  // Taken before the constructor runs. Equal identifiers afterwards show that the failed
  // construction left no thread behind.
  std::vector<int> baseline = testing::thread_ids();
  auto message = thrown_by<PelloError::Storage>(
      [&] { engine(testing::test_config(dir.path() / "file" / "data")); });
  EXPECT_EQ(message.message, "Not a directory (os error 20)");
  EXPECT_EQ(testing::thread_ids(), baseline);  // the runtime was shut down
}

// An empty data directory would put library.json in whatever folder the process runs in.
TEST_F(InterfaceTest, AnEmptyDataDirectoryIsAConfigurationError) {
  auto working = dir.path() / "working";
  std::filesystem::create_directories(working);
  std::filesystem::path previous = std::filesystem::current_path();
  // The working folder belongs to the whole process, so it is put back before the first check.
  std::filesystem::current_path(working);
  std::vector<int> baseline = testing::thread_ids();
  auto error = thrown_by<PelloError::Config>([&] { engine(testing::test_config("")); });
  std::filesystem::current_path(previous);
  EXPECT_EQ(error.message, "the data directory must be given");
  EXPECT_EQ(testing::thread_ids(), baseline);
  EXPECT_TRUE(std::filesystem::is_empty(working));
}

TEST_F(InterfaceTest, OutsideSandboxExactlyWhenNoSandboxRoot) {
  PelloConfig config = testing::test_config(dir.path());
  // The temporary engine lives until the end of this statement: long enough to read the flag, and
  // gone before the next engine opens the same folder.
  EXPECT_TRUE(ffi::Access::engine(*engine(config)).inner().config.outside_sandbox);
  config.sandboxRoot = (dir.path() / "sandbox").string();
  EXPECT_FALSE(ffi::Access::engine(*engine(config)).inner().config.outside_sandbox);
  config.sandboxRoot = "";
  EXPECT_FALSE(ffi::Access::engine(*engine(config)).inner().config.outside_sandbox);
}

TEST_F(InterfaceTest, PlatformServicesThatCannotBeBuiltStopConstruction) {
  std::vector<int> baseline = testing::thread_ids();
  PelloConfig config = testing::test_config(dir.path() / "data");
  config.apiUrl = "http://example.com";
  // Calls the public constructor without the fakes, so the real platform services are built and
  // the address is checked.
  auto error = thrown_by<PelloError::Config>([&] { PelloEngine e(config); });
  EXPECT_EQ(error.message, "the API URL must be https (or http on localhost)");
  EXPECT_EQ(testing::thread_ids(), baseline);
  // The services come before the data folder: had the order been the other way round, the folder
  // would exist by now.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "data"));  // no engine state was built
}

TEST_F(InterfaceTest, OutOfRangeConfigurationIsRefusedBeforeAnyWork) {
  auto data = dir.path() / "data";
  PelloConfig bad_platform = testing::test_config(data);
  // A cast can hold a number that no enumerator has. Such a value must be caught at construction,
  // before anything acts on it.
  bad_platform.platform = static_cast<Platform>(3);
  PelloConfig bad_scheme = testing::test_config(data);
  bad_scheme.trustedKeys = {UpdateKey{"notes", static_cast<SignatureScheme>(2), "key"}};
  for (const PelloConfig& config : {bad_platform, bad_scheme}) {
    // Both ways to build an engine are tried, with the fakes and without. The error is a
    // std::invalid_argument, not a PelloError, and the four attempts must leave no data folder.
    EXPECT_THROW(engine(config), std::invalid_argument);
    EXPECT_THROW(PelloEngine{config}, std::invalid_argument);
  }
  EXPECT_FALSE(std::filesystem::exists(data));
}

TEST_F(InterfaceTest, ConditionsAreStoredWholeAndAnnounced) {
  auto e = engine();
  e->setConditions(SystemConditions{true, false, 80, std::nullopt});
  // Leaves out values the first call gave, such as the 80. They must be gone afterwards: a call
  // replaces the conditions and does not merge them.
  e->setConditions(SystemConditions{std::nullopt, true, std::nullopt, std::nullopt});
  EXPECT_EQ(testing::drain(*e), Events{event::changed{}});  // the two changed coalesce
  engine::Inner& inner = ffi::Access::engine(*e).inner();
  std::lock_guard hold(inner.state_lock);
  EXPECT_EQ(inner.state.conditions, (SystemConditions{std::nullopt, true, std::nullopt, std::nullopt}));
}

// Answers with constants: the token request is completed within the call itself, and the fixed
// device identifier makes the rollout bucket predictable.
class RecordingProvider : public AccountProvider {
 public:
  void accessToken(std::shared_ptr<TokenRequest> request) override { request->complete("t"); }
  std::optional<std::string> deviceId() override { return "abc"; }
};

TEST_F(InterfaceTest, SetAccountKeepsOneProviderAndSaysNothing) {
  auto e = engine();
  auto first = std::make_shared<RecordingProvider>();
  std::weak_ptr<RecordingProvider> first_weak = first;
  // Gives away the test's only strong reference. From here on the weak pointer tells whether the
  // engine still holds the provider.
  e->setAccount(std::move(first));
  EXPECT_FALSE(first_weak.expired());
  auto second = std::make_shared<RecordingProvider>();
  e->setAccount(second);
  EXPECT_TRUE(first_weak.expired());
  EXPECT_EQ(ffi::Access::engine(*e).inner().account(), second);
  // Null is refused and leaves the second provider in place: the bucket read below is still the
  // one for "abc".
  EXPECT_THROW(e->setAccount(nullptr), std::invalid_argument);
  EXPECT_EQ(e->nextEvent(20), std::nullopt);
  EXPECT_EQ(e->rolloutBucket(), 36);  // the second provider's device identifier "abc"
}

TEST_F(InterfaceTest, SnapshotCarriesTheSettings) {
  auto e = engine();
  PelloSettings s;
  s.launchAtLogin = false;
  e->setSettings(s);
  Snapshot snapshot = e->snapshot();
  EXPECT_EQ(snapshot.settings, s);
  EXPECT_TRUE(snapshot.apps.empty());
  EXPECT_EQ(snapshot.pello, std::nullopt);
}

TEST_F(InterfaceTest, FailReplacesTheLastErrorAndAnnouncesIt) {
  auto e = engine();
  engine::Engine& core = ffi::Access::engine(*e);
  // Records events as they are sent, before the queue can merge them. That is why both `changed`
  // events appear separately in the list below.
  core.inner().events.record_emits(true);
  PelloError returned = core.fail("a", PelloError::Busy{"a"});
  EXPECT_EQ(returned, PelloError(PelloError::Busy{"a"}));
  // Same product, so this error takes the place of the busy one: the map keeps one entry, with the
  // code "install". The true given here comes out as the last field of the event.
  core.fail("a", PelloError::Install{"disk full", true});
  EXPECT_EQ(core.inner().events.recorded(),
            (Events{event::failed{"a", "busy", "a is busy", false}, event::changed{},
                    event::failed{"a", "install", "install failed: disk full", true},
                    event::changed{}}));
  std::lock_guard hold(core.inner().state_lock);
  EXPECT_EQ(core.inner().state.errors.size(), 1u);
  EXPECT_EQ(core.inner().state.errors.at("a").code, "install");
  EXPECT_TRUE(core.inner().state.activities.empty());  // fail leaves the activity alone
}

TEST_F(InterfaceTest, SetActivityRecordsAndAnnounces) {
  auto e = engine();
  engine::Inner& inner = ffi::Access::engine(*e).inner();
  inner.set_activity("a", activity::verifying{});
  inner.set_activity("a", activity::verifying{});
  // Two calls, but the reader finds a single `changed`.
  EXPECT_EQ(testing::drain(*e), Events{event::changed{}});
  inner.set_activity("a", activity::idle{});
  std::lock_guard hold(inner.state_lock);
  // Idle is stored as an entry like any other activity; if it removed the product instead, at()
  // would throw here.
  EXPECT_EQ(inner.state.activities.at("a"), Activity(activity::idle{}));
}

}  // namespace
}  // namespace pello

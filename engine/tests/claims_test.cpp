// Operations on one product exclude each other; a failure becomes the product's last
// error; blocking work runs off the workers and its crashes become errors.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "engine/blocking.h"
#include "engine/claims.h"
#include "fixture_catalog.h"
#include "state_hook.h"
#include "test_engine.h"

namespace pello {
namespace {

using engine::Inner;

// The directory and the fakes are fixture members, so they outlive an engine held by a test body.
// Each test builds its own engine, because some need a cached catalog and others must destroy the
// engine midway.
class ClaimsTest : public ::testing::Test {
 protected:
  // A given catalog goes into the data directory before the engine is built, so it is in use
  // without a check. Calls within one test share the same directories.
  std::unique_ptr<PelloEngine> engine_on(std::optional<catalog::Catalog> catalog = std::nullopt) {
    PelloConfig config = testing::test_config(dir.path() / "data");
    config.handshakeDir = (dir.path() / "handshake").string();
    if (catalog) testing::write_cached_catalog(config.dataDir, *catalog);
    return testing::make_engine(config, fakes);
  }
  static Inner& inner(PelloEngine& e) { return ffi::Access::engine(e).inner(); }
  // A missing entry reads as idle, so the tests hold whether a release erases the entry or writes
  // idle into it.
  static Activity activity_of(Inner& inner, const std::string& id) {
    std::lock_guard hold(inner.state_lock);
    auto found = inner.state.activities.find(id);
    return found == inner.state.activities.end() ? Activity(activity::idle{}) : found->second;
  }
  // Claims have a lock of their own, apart from the state lock, so this can be asked independently
  // of the activity.
  static bool claimed(Inner& inner, const std::string& id) {
    std::lock_guard hold(inner.claims_lock);
    return inner.claims.contains(id);
  }

  testing::TempDir dir;
  testing::TestServices fakes;
};

TEST_F(ClaimsTest, SecondClaimIsBusyAndChangesNothing) {
  auto e = engine_on();
  Inner& in = inner(*e);
  auto first = in.claim("app");
  ASSERT_TRUE(first);
  in.set_activity("app", activity::downloading{1, 2});
  ErrorView earlier{"offline", "offline: gone", false, 3};
  // The activity and this error are planted so that a refused claim that reset either one would
  // show.
  testing::set_state(*e, [&](engine::State& state) { state.errors["app"] = earlier; });
  (void)testing::drain(*e);

  auto second = in.claim("app");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), PelloError(PelloError::Busy{"app"}));
  EXPECT_EQ(second.error().code(), "busy");
  EXPECT_EQ(second.error().message(), "app is busy");
  EXPECT_EQ(activity_of(in, "app"), Activity(activity::downloading{1, 2}));
  {
    std::lock_guard hold(in.state_lock);
    EXPECT_EQ(in.state.errors.at("app"), earlier);
  }
  // The queue was drained after the setup, so an event found here could only come from the refused
  // claim.
  EXPECT_EQ(e->nextEvent(0), std::nullopt);
  // Other products are not held up.
  EXPECT_TRUE(in.claim("other"));
}

TEST_F(ClaimsTest, ReleaseLeavesIdleOneChangedAndNoClaim) {
  auto e = engine_on();
  Inner& in = inner(*e);
  {
    auto claim = in.claim("app");
    ASSERT_TRUE(claim);
    in.set_activity("app", activity::installing{});
    // Moving the claim hands it over without releasing it.
    engine::Claim moved = std::move(*claim);
    EXPECT_TRUE(claimed(in, "app"));
    // Recording starts only now, which keeps events of the setup out of the list compared below.
    in.events.record_emits(true);
  }
  // Two claim objects die at the brace above, first the one moved to and then the emptied one.
  // Exactly one event shows that the emptied one releases nothing.
  EXPECT_EQ(in.events.recorded(), std::vector<PelloEvent>{event::changed{}});
  in.events.record_emits(false);
  EXPECT_EQ(activity_of(in, "app"), Activity(activity::idle{}));
  EXPECT_FALSE(claimed(in, "app"));
  EXPECT_TRUE(in.claim("app"));
}

// The release writes idle and lets go of the id as one step: while it waits for the
// state lock the product stays claimed, so a new claimant's activity can never be
// overwritten by the earlier release's idle.
TEST_F(ClaimsTest, AReleaseNeverOverwritesTheNextClaimantsActivity) {
  using namespace std::chrono_literals;
  auto e = engine_on();
  Inner& in = inner(*e);
  auto first = in.claim("app");
  ASSERT_TRUE(first);
  in.set_activity("app", activity::installing{});
  std::optional<engine::Claim> early;
  {
    // Holding the state lock stops the release at the point where it has to write idle, which
    // stretches the moment under test.
    std::unique_lock state(in.state_lock);
    std::thread releaser([claim = std::move(*first)]() mutable {
      engine::Claim dropped = std::move(claim);
    });
    // Fifty tries 2 ms apart give the releaser about 100 ms to start and reach the lock. A release
    // that let go of the id first would let one of these claims through.
    for (int attempt = 0; attempt < 50 && !early; ++attempt) {
      if (auto again = in.claim("app")) early.emplace(std::move(*again));
      else std::this_thread::sleep_for(2ms);
    }
    // The lock has to go before the join: the releaser is waiting for it and would never finish.
    state.unlock();
    releaser.join();
  }
  EXPECT_FALSE(early.has_value()) << "claimed again before the release had written idle";
  // The expectation above doesn't end the test, so a claim won too early is dropped here to keep
  // it from blocking the next one.
  early.reset();

  auto next = in.claim("app");
  ASSERT_TRUE(next);
  in.set_activity("app", activity::downloading{1, 2});
  EXPECT_EQ(activity_of(in, "app"), Activity(activity::downloading{1, 2}));
}

TEST_F(ClaimsTest, FailRecordsTheLastErrorThenReports) {
  auto e = engine_on();
  engine::Engine& engine = ffi::Access::engine(*e);
  Inner& in = engine.inner();
  in.set_activity("app", activity::verifying{});
  (void)engine.fail("app", PelloError::verification("first"));
  in.events.record_emits(true);
  PelloError error = PelloError(PelloError::Install{"the disk is full", true});
  // The error comes back unchanged, so a caller can record and return it in one statement.
  EXPECT_EQ(engine.fail("app", error), error);
  // The failure is announced before the general change, and the vector comparison checks that
  // order too.
  EXPECT_EQ(in.events.recorded(),
            (std::vector<PelloEvent>{
                event::failed{"app", "install", "install failed: the disk is full", true},
                event::changed{}}));
  in.events.record_emits(false);
  {
    std::lock_guard hold(in.state_lock);
    // The earlier "first" failure was recorded for the same product, so this also shows that a
    // later error replaces it.
    const ErrorView& view = in.state.errors.at("app");
    EXPECT_EQ(view.code, "install");
    EXPECT_EQ(view.message, "install failed: the disk is full");
    EXPECT_TRUE(view.rolledBack);
  }
  // The activity is the claim release's to reset.
  EXPECT_EQ(activity_of(in, "app"), Activity(activity::verifying{}));
}

// Starts the task on the engine's runtime and blocks the test thread until it ends. An exception
// that escapes the task is thrown again by the future's get.
template <class T>
T run_on(PelloEngine& e, engine::Task<T> task) {
  return boost::asio::co_spawn(ffi::Access::runtime(e).executor(), std::move(task),
                               boost::asio::use_future)
      .get();
}

TEST_F(ClaimsTest, BlockingRunsOnThePoolAndTurnsCrashesIntoErrors) {
  auto e = engine_on();
  auto pool = ffi::Access::runtime(*e).pool_executor();

  // The captured pool lives in the lambda object, not in the coroutine's frame, so the lambda
  // needs a name that lasts until run_on returns.
  auto threads = [pool]() -> engine::Task<std::pair<std::thread::id, std::thread::id>> {
    auto job_thread = co_await engine::blocking(pool, [] {
      return std::expected<std::thread::id, PelloError>(std::this_thread::get_id());
    });
    // The second id is read after the await, so it names the thread on which the routine resumed.
    co_return std::pair(*job_thread, std::this_thread::get_id());
  };
  auto [job, resumed] = run_on(*e, threads());
  EXPECT_NE(job, resumed);  // the job ran on a pool thread, the routine went on on a worker

  auto boom = run_on(*e, engine::blocking(pool, []() -> std::expected<int, PelloError> {
                       throw std::runtime_error("boom");
                     }));
  ASSERT_FALSE(boom);
  const auto* install = boom.error().as<PelloError::Install>();
  ASSERT_NE(install, nullptr);
  EXPECT_FALSE(install->rolledBack);
  EXPECT_EQ(boom.error().message(), "install failed: a background task failed: boom");

  // A job's own error passes through unchanged.
  auto refused = run_on(*e, engine::blocking(pool, []() -> std::expected<void, PelloError> {
                          return std::unexpected(PelloError::storage("no room"));
                        }));
  EXPECT_EQ(refused.error(), PelloError::storage("no room"));
}

TEST_F(ClaimsTest, DroppedTaskReleasesItsClaim) {
  auto e = engine_on();
  // This share keeps the claims and activities readable after the engine object is gone.
  std::shared_ptr<Inner> kept = ffi::Access::engine(*e).shared();
  std::promise<void> holding;
  ffi::Access::runtime(*e).spawn([inner = kept, &holding]() -> boost::asio::awaitable<void> {
    auto claim = inner->claim("app");
    inner->set_activity("app", activity::installing{});
    // Signalled only after both the claim and the activity are set, so the wait below can't return
    // with the task half prepared.
    holding.set_value();
    // A day-long timer keeps the task suspended with its claim in the frame, so only the
    // destruction of that frame can release it.
    boost::asio::steady_timer never(co_await boost::asio::this_coro::executor,
                                    std::chrono::hours(24));
    co_await never.async_wait(boost::asio::use_awaitable);
  });
  holding.get_future().wait();
  ASSERT_TRUE(claimed(*kept, "app"));

  // Letting go of the engine object tears the runtime down; the suspended task dies and
  // its claim is released against the state it kept alive.
  e.reset();
  // Checked at once, without polling: the suspended task must already be destroyed when the reset
  // returns.
  EXPECT_FALSE(claimed(*kept, "app"));
  EXPECT_EQ(activity_of(*kept, "app"), Activity(activity::idle{}));
}

TEST_F(ClaimsTest, ListingCopiesFromTheCurrentCatalog) {
  auto none = engine_on();
  EXPECT_EQ(inner(*none).listing("pello"), std::nullopt);
  // The first engine goes before the second is built on the same data directory.
  none.reset();

  catalog::Listing pello = testing::make_listing("pello", {testing::make_release("1.0.0")});
  auto e = engine_on(testing::make_catalog({testing::make_listing("app")}, pello));
  // The manager's listing is handed to the catalog apart from the apps, yet the same lookup by id
  // finds both.
  EXPECT_EQ(inner(*e).listing("pello"), pello);
  EXPECT_EQ(inner(*e).listing("app")->id, "app");
  EXPECT_EQ(inner(*e).listing("missing"), std::nullopt);
}

}  // namespace
}  // namespace pello

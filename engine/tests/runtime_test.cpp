// The engine's runtime: which threads it adds, where routines run, and that letting the
// engine go ends everything promptly.

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "test_engine.h"

namespace pello {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

// Both lists must be in ascending order, as set_difference requires. Ids found only in the first
// list are dropped: before {1, 2} and after {1, 3} gives {3}.
std::vector<int> added(const std::vector<int>& before, const std::vector<int>& after) {
  std::vector<int> out;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                      std::back_inserter(out));
  return out;
}

TEST(Runtime, EveryAddedThreadIsNamedAndAllGoOnRelease) {
  TempDir dir;
  testing::TestServices fakes;
  // Taken after the fakes exist and before the engine does, so that the difference holds only
  // threads started by making the engine.
  std::vector<int> baseline = testing::thread_ids();

  auto engine = testing::make_engine(testing::test_config(dir.path()), fakes);
  std::vector<int> mine = added(baseline, testing::thread_ids());
  // Two workers plus a blocking pool of twice the cores.
  EXPECT_EQ(mine.size(), 2 + ffi::Access::runtime(*engine).pool_threads());
  for (int tid : mine) EXPECT_EQ(testing::thread_name(tid), "zembrot-pello") << tid;

  engine.reset();
  // The lists are compared at once, with no wait or retry, so the release has to have ended its
  // threads by the time it returns.
  EXPECT_EQ(testing::thread_ids(), baseline);
}

TEST(Runtime, RoutinesRunOnExactlyTwoThreads) {
  TempDir dir;
  testing::TestServices fakes;
  auto engine = testing::make_engine(testing::test_config(dir.path()), fakes);
  auto& runtime = ffi::Access::runtime(*engine);

  std::mutex lock;
  std::set<std::thread::id> seen;
  constexpr int kRoutines = 24;
  std::promise<void> all_done;
  int remaining = kRoutines;
  for (int i = 0; i < kRoutines; ++i) {
    runtime.spawn([&]() -> boost::asio::awaitable<void> {
      // Blocking briefly keeps one worker busy so that the other has to take the next.
      std::this_thread::sleep_for(3ms);
      // Locked only after the sleep. Sleeping under the lock would make the routines take turns.
      std::lock_guard hold(lock);
      seen.insert(std::this_thread::get_id());
      // The count changes only under the lock, so a single routine sees it reach zero. A second
      // set_value would throw.
      if (--remaining == 0) all_done.set_value();
      co_return;
    });
  }
  ASSERT_EQ(all_done.get_future().wait_for(10s), std::future_status::ready);
  // The last routine fulfils the promise while it still holds the lock, so taking it here waits
  // until that routine is done with the shared set.
  std::lock_guard hold(lock);
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_FALSE(seen.contains(std::this_thread::get_id()));
}

TEST(Runtime, ReleaseEndsARoutineAwaitingALongTimerAndFreesTheState) {
  TempDir dir;
  testing::TestServices fakes;
  std::vector<int> baseline = testing::thread_ids();
  auto engine = testing::make_engine(testing::test_config(dir.path()), fakes);
  // A weak pointer watches the state without keeping it alive.
  std::weak_ptr<engine::Inner> inner = ffi::Access::engine(*engine).shared();

  auto waiting = std::make_shared<std::promise<void>>();
  auto waiting_future = waiting->get_future();
  ffi::Access::runtime(*engine).spawn(
      [held = ffi::Access::engine(*engine), waiting]() -> boost::asio::awaitable<void> {
        boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, 60s);
        // Tells the test that the routine has started and owns its copy of the engine. Releasing
        // earlier might end it before it ever ran.
        waiting->set_value();
        co_await timer.async_wait(boost::asio::use_awaitable);
        // Never reached: the engine is let go long before.
        held.inner().events.emit(event::changed{});
      });
  ASSERT_EQ(waiting_future.wait_for(5s), std::future_status::ready);
  ASSERT_FALSE(inner.expired());  // the routine's copy keeps the state

  auto begin = std::chrono::steady_clock::now();
  engine.reset();
  auto took = std::chrono::steady_clock::now() - begin;

  // The timer has 60 seconds to run, so staying under one second shows that the wait was cut short
  // and not sat out.
  EXPECT_LT(took, 1s);
  // The state can only expire once the routine's captured copy is destroyed too, not merely left
  // suspended.
  EXPECT_TRUE(inner.expired());
  EXPECT_EQ(testing::thread_ids(), baseline);
}

}  // namespace
}  // namespace pello

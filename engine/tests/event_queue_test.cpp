// The event queue: coalescing, the bound, and prompt delivery to a waiting reader.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "events/event_queue.h"
#include "test_engine.h"

namespace pello {
namespace {

using namespace std::chrono_literals;
using events::EventQueue;
using Events = std::vector<PelloEvent>;

event::progress progress(std::string id, std::uint64_t received, std::uint64_t total) {
  return event::progress{std::move(id), received, total};
}
event::failed failed(std::string id) { return event::failed{std::move(id), "busy", "x is busy", false}; }

struct QueueCase {
  const char* what;
  Events queued;
  PelloEvent emitted;
  Events expected;
};

TEST(EventQueue, CoalescesOnlyChangedAndProgressOfOneProduct) {
  const QueueCase cases[] = {
      {"a new changed goes behind what came before it",
       {event::changed{}, event::installed{"a", "1.0"}},
       event::changed{},
       {event::installed{"a", "1.0"}, event::changed{}}},
      {"a new progress replaces the same product's and goes last",
       {progress("a", 10, 100), progress("b", 5, 50)},
       progress("a", 20, 100),
       {progress("b", 5, 50), progress("a", 20, 100)}},
      {"progress of another product stays",
       {progress("a", 10, 100)},
       progress("ab", 1, 2),
       {progress("a", 10, 100), progress("ab", 1, 2)}},
      {"two failed events for one product both stay",
       {failed("a")},
       failed("a"),
       {failed("a"), failed("a")}},
      {"installed is never merged",
       {event::installed{"a", "1"}},
       event::installed{"a", "1"},
       {event::installed{"a", "1"}, event::installed{"a", "1"}}},
      {"changed does not replace progress",
       {progress("a", 1, 2)},
       event::changed{},
       {progress("a", 1, 2), event::changed{}}},
  };
  for (const QueueCase& c : cases) {
    EventQueue queue;
    for (const PelloEvent& e : c.queued) queue.emit(e);
    queue.emit(c.emitted);
    EXPECT_EQ(testing::drain(queue), c.expected) << c.what;
  }
}

TEST(EventQueue, FullQueueDropsTheOldestUnlessTheNewEventReplacesOne) {
  {
    EventQueue queue;
    for (std::uint64_t i = 0; i < EventQueue::capacity; ++i)
      queue.emit(event::installed{"a", std::to_string(i)});
    queue.emit(event::installed{"a", "new"});
    Events all = testing::drain(queue);
    ASSERT_EQ(all.size(), EventQueue::capacity);
    EXPECT_EQ(all.front(), PelloEvent(event::installed{"a", "1"}));  // "0" was dropped
    EXPECT_EQ(all.back(), PelloEvent(event::installed{"a", "new"}));
  }
  {
    EventQueue queue;
    queue.emit(event::installed{"a", "first"});
    queue.emit(event::changed{});
    for (std::uint64_t i = 2; i < EventQueue::capacity; ++i)
      queue.emit(event::installed{"a", std::to_string(i)});
    queue.emit(event::changed{});
    Events all = testing::drain(queue);
    ASSERT_EQ(all.size(), EventQueue::capacity);
    // Removing the queued changed made room: nothing else was dropped.
    EXPECT_EQ(all.front(), PelloEvent(event::installed{"a", "first"}));
    EXPECT_EQ(all.back(), PelloEvent(event::changed{}));
    EXPECT_EQ(std::count(all.begin(), all.end(), PelloEvent(event::changed{})), 1);
  }
}

TEST(EventQueue, ZeroTimeoutReturnsAtOnce) {
  EventQueue queue;
  // Read on a thread of its own: a zero taken for "wait until something comes" would block,
  // and the event emitted below after the wait is given up then frees it.
  auto empty = std::async(std::launch::async, [&] { return queue.next(0); });
  const bool returned = empty.wait_for(10s) == std::future_status::ready;
  if (!returned) queue.emit(event::changed{});
  EXPECT_TRUE(returned) << "next(0) waited for an event";
  EXPECT_EQ(empty.get(), std::nullopt);
  queue.emit(event::changed{});
  queue.emit(event::pelloUpdateReady{"2.0"});
  EXPECT_EQ(queue.next(0), PelloEvent(event::changed{}));
}

TEST(EventQueue, AWaitingReaderGetsAnEventAsSoonAsItIsEmitted) {
  EventQueue queue;
  std::promise<std::chrono::steady_clock::time_point> emitted_at;
  std::thread producer([&] {
    // Most likely the reader is waiting by now; if it isn't, it finds the event queued.
    std::this_thread::sleep_for(100ms);
    emitted_at.set_value(std::chrono::steady_clock::now());
    queue.emit(event::staged{"a", "2.0"});
  });
  std::optional<PelloEvent> got = queue.next(60'000);
  auto returned_at = std::chrono::steady_clock::now();
  producer.join();
  EXPECT_EQ(got, PelloEvent(event::staged{"a", "2.0"}));
  // Woken by the event, not by the end of its minute.
  EXPECT_LT(returned_at - emitted_at.get_future().get(), 6s);
}

TEST(EventQueue, TimesOutWithNothing) {
  EventQueue queue;
  auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(queue.next(30), std::nullopt);
  auto took = std::chrono::steady_clock::now() - begin;
  EXPECT_GE(took, 30ms);
  // Milliseconds, not seconds.
  EXPECT_LT(took, 10s);
}

TEST(EventQueue, CloseEndsAWaitWithoutLimitAndEveryLaterOne) {
  EventQueue queue;
  // Read on a thread of its own: a close that doesn't wake the reader leaves it in its wait
  // for good, and the event emitted below then frees it so the test can end.
  auto waiting = std::async(std::launch::async, [&] { return queue.next(UINT32_MAX); });
  queue.close();
  const bool returned = waiting.wait_for(10s) == std::future_status::ready;
  if (!returned) queue.emit(event::changed{});
  EXPECT_TRUE(returned) << "close left the reader waiting";
  EXPECT_EQ(waiting.get(), std::nullopt);

  // What is queued still goes out, then none at once however long the wait asked.
  queue.emit(event::installed{"a", "1"});
  EXPECT_EQ(queue.next(UINT32_MAX), PelloEvent(event::installed{"a", "1"}));
  auto later = std::async(std::launch::async, [&] { return queue.next(UINT32_MAX); });
  const bool answered = later.wait_for(10s) == std::future_status::ready;
  if (!answered) queue.emit(event::changed{});
  EXPECT_TRUE(answered) << "a wait after close was not ended";
  EXPECT_EQ(later.get(), std::nullopt);
}

TEST(EventQueue, RecorderKeepsEveryEmitInOrder) {
  EventQueue queue;
  queue.record_emits(true);
  queue.emit(event::changed{});
  queue.emit(progress("a", 1, 2));
  queue.emit(event::changed{});
  EXPECT_EQ(queue.recorded(), (Events{event::changed{}, progress("a", 1, 2), event::changed{}}));
  EXPECT_EQ(testing::drain(queue).size(), 2u);
}

}  // namespace
}  // namespace pello

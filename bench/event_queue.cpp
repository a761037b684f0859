// The event queue against the plainest structures that could stand in for it. `emit`
// into a full 512-event queue whose only replaceable event sits at the back (a full
// scan on every emit, the worst case of progress coalescing) against std::deque
// push_back/pop_front; and the latency from `emit` to a waiting `next` returning,
// against a bare condition-variable ping-pong. No target: the ratios guard against
// regressions.

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "bench_support.h"
#include "events/event_queue.h"

namespace {

const char* const kUsage =
    "usage: bench_event_queue [--benchmark_filter=REGEX] [other --benchmark_... flags]\n";

using namespace pello;

void BM_EmitIntoFullQueue(benchmark::State& state) {
  events::EventQueue queue;
  for (std::size_t i = 0; i + 1 < events::EventQueue::capacity; ++i)
    queue.emit(event::progress{"app-" + std::to_string(i), i, 1000});
  queue.emit(event::progress{"busy", 0, 1000});
  std::uint64_t received = 0;
  for (auto _ : state) queue.emit(event::progress{"busy", ++received, 1000});
}
BENCHMARK(BM_EmitIntoFullQueue);

void BM_DequeBaseline(benchmark::State& state) {
  std::deque<PelloEvent> queue;
  for (std::size_t i = 0; i < events::EventQueue::capacity; ++i)
    queue.push_back(event::progress{"app-" + std::to_string(i), i, 1000});
  std::uint64_t received = 0;
  for (auto _ : state) {
    queue.push_back(event::progress{"busy", ++received, 1000});
    queue.pop_front();
  }
}
BENCHMARK(BM_DequeBaseline);

// One round trip: this thread emits, the partner's waiting `next` returns and emits
// back, this thread's waiting `next` returns.
void BM_EmitToWake(benchmark::State& state) {
  events::EventQueue there, back;
  std::thread partner([&] {
    while (true) {
      auto event = there.next(10'000);
      if (!event || std::holds_alternative<event::signInFailed>(*event)) return;
      back.emit(event::changed{});
    }
  });
  for (auto _ : state) {
    there.emit(event::changed{});
    benchmark::DoNotOptimize(back.next(10'000));
  }
  there.emit(event::signInFailed{"stop"});
  partner.join();
}
BENCHMARK(BM_EmitToWake)->UseRealTime();

struct Ping {
  std::mutex lock;
  std::condition_variable ready;
  bool full = false;
  void put() {
    {
      std::lock_guard hold(lock);
      full = true;
    }
    ready.notify_all();
  }
  void take() {
    std::unique_lock hold(lock);
    ready.wait(hold, [&] { return full; });
    full = false;
  }
};

void BM_ConditionVariablePingPong(benchmark::State& state) {
  Ping there, back;
  bool stop = false;
  std::thread partner([&] {
    while (true) {
      there.take();
      if (stop) return;
      back.put();
    }
  });
  for (auto _ : state) {
    there.put();
    back.take();
  }
  stop = true;
  there.put();
  partner.join();
}
BENCHMARK(BM_ConditionVariablePingPong)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  bench_support::initialize(&argc, argv, kUsage);
  bench_support::Recorder recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);
  recorder.print_ratio("emit into full coalescing queue / deque push+pop", "BM_EmitIntoFullQueue",
                       "BM_DequeBaseline", 2, "no target");
  recorder.print_ratio("emit-to-wake round trip / condition-variable ping-pong", "BM_EmitToWake/real_time",
                       "BM_ConditionVariablePingPong/real_time", 2, "no target");
  benchmark::Shutdown();
}

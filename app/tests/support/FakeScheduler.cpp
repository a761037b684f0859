/*
 * Keeps a list of weak references to waits and a clock that moves only in `advance`, which ends
 * the due waits one by one on the caller's thread. The caller of `after` owns the wait: dropping
 * it takes the wait out of play without calling its completion.
 */
#include "FakeScheduler.h"

#include <algorithm>
#include <utility>

class FakeScheduler::FakeWait final : public SingleShotScheduler::Wait {
 public:
  FakeWait(ms due, Done done) : due(due), done_(std::move(done)) {}
  void cancel() override { finish(true); }
  bool finished() const override { return !done_; }
  void finish(bool cancelled) {
    // The completion is taken out before it runs, so it runs once at most, and a cancel from
    // inside it does nothing.
    if (auto done = std::exchange(done_, nullptr)) done(cancelled);
  }
  const ms due;

 private:
  Done done_;
};

std::shared_ptr<SingleShotScheduler::Wait> FakeScheduler::after(ms delay, Done done) {
  auto wait = std::make_shared<FakeWait>(now_ + delay, std::move(done));
  waits_.push_back(wait);
  delays_.push_back(delay);
  return wait;
}

// With waits due at 100 and 300, `advance(250)` from 0 ends the first with the clock at 100. If
// its completion asks for another 100, that one is due at 200 and ends too; the clock stops at 250
// and one wait stays pending.
void FakeScheduler::advance(ms by) {
  const ms target = now_ + by;
  for (;;) {
    std::shared_ptr<FakeWait> next;
    // Searched afresh each round because a completion may add or cancel waits. The strict
    // comparison lets the wait added first win a tie.
    for (const auto& weak : waits_)
      if (auto wait = weak.lock(); wait && !wait->finished() && wait->due <= target)
        if (!next || wait->due < next->due) next = wait;
    if (!next) break;
    now_ = std::max(now_, next->due);
    next->finish(false);
  }
  std::erase_if(waits_, [](const auto& weak) {
    auto wait = weak.lock();
    return !wait || wait->finished();
  });
  now_ = target;
}

std::size_t FakeScheduler::pending() const {
  return std::ranges::count_if(waits_, [](const auto& weak) {
    auto wait = weak.lock();
    return wait && !wait->finished();
  });
}

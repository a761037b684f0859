#pragma once
// A scheduler on a clock the test moves: waits end when `advance` passes their time, in
// the order they are due, each at its own moment; a completion may start new waits, which
// the same advance ends when they fall within it.

#include <chrono>
#include <memory>
#include <vector>

#include "SingleShotScheduler.h"

class FakeScheduler final : public SingleShotScheduler {
 public:
  using ms = std::chrono::milliseconds;

  std::shared_ptr<Wait> after(ms delay, Done done) override;

  // Moves the clock on by `by`, ending every wait due by then.
  void advance(ms by);
  ms now() const { return now_; }
  // Waits that are neither finished nor dropped by their owner.
  std::size_t pending() const;
  // The delays asked for, in order.
  const std::vector<ms>& delays() const { return delays_; }

 private:
  class FakeWait;
  ms now_{0};
  std::vector<std::weak_ptr<FakeWait>> waits_;
  std::vector<ms> delays_;
};

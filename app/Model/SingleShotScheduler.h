#pragma once
// Waits that end once, on the main thread: the first run's short pauses before it moves on
// by itself and its pictures' loops. Tests put a scheduler in whose clock they move.

#include <chrono>
#include <functional>
#include <memory>

class SingleShotScheduler {
 public:
  using Done = std::function<void(bool cancelled)>;

  // A pending wait. `cancel` ends it at once, its completion told it was cancelled; a
  // wait that has ended ignores it. Dropping the last handle drops the completion
  // unheard, so whoever owns the handles decides how long a wait may outlive them.
  class Wait {
   public:
    virtual ~Wait() = default;
    virtual void cancel() = 0;
    virtual bool finished() const = 0;
  };

  virtual ~SingleShotScheduler() = default;
  // `done` runs once: after `delay`, or when the wait is cancelled.
  virtual std::shared_ptr<Wait> after(std::chrono::milliseconds delay, Done done) = 0;

  // On the main thread's event loop, by a monotonic timer.
  static std::shared_ptr<SingleShotScheduler> main();
};

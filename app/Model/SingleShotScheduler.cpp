#include "SingleShotScheduler.h"

#include <utility>

namespace {

class TimerWait final : public QObject, public SingleShotScheduler::Wait {
 public:
  TimerWait(std::chrono::milliseconds delay, SingleShotScheduler::Done done)
      : done_(std::move(done)) {
    timer_.setSingleShot(true);
    // Precise: a pause of 0.9 s should not drift by the coarse timer's 5 %.
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { finish(false); });
    timer_.start(delay);
  }

  void cancel() override { finish(true); }
  bool finished() const override { return !done_; }

 private:
  void finish(bool cancelled) {
    if (!done_) return;
    timer_.stop();
    // The completion may drop the last handle: nothing of this object is touched after.
    auto done = std::exchange(done_, nullptr);
    done(cancelled);
  }

  QTimer timer_;
  SingleShotScheduler::Done done_;
};

class MainScheduler final : public SingleShotScheduler {
 public:
  std::shared_ptr<Wait> after(std::chrono::milliseconds delay, Done done) override {
    return std::make_shared<TimerWait>(delay, std::move(done));
  }
};

}  // namespace

std::shared_ptr<SingleShotScheduler> SingleShotScheduler::main() {
  static const auto scheduler = std::make_shared<MainScheduler>();
  return scheduler;
}

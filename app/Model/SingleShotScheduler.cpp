#include "SingleShotScheduler.h"

#include <QTimerEvent>
#include <map>
#include <utility>

namespace {

class MainScheduler;

class TimerWait final : public SingleShotScheduler::Wait {
 public:
  TimerWait(MainScheduler& scheduler, SingleShotScheduler::Done done)
      : scheduler_(scheduler), done_(std::move(done)) {}
  ~TimerWait() override;

  void cancel() override { finish(true); }
  bool finished() const override { return !done_; }

  void finish(bool cancelled) {
    if (!done_) return;
    stop();
    // The completion may drop the last handle: nothing of this object is touched after.
    auto done = std::exchange(done_, nullptr);
    done(cancelled);
  }
  void stop();

  int timerId = 0;

 private:
  MainScheduler& scheduler_;
  SingleShotScheduler::Done done_;
};

// One object's timers serve every wait, so a wait can be dropped from inside its own
// completion without deleting a timer under its signal.
class MainScheduler final : public QObject, public SingleShotScheduler {
 public:
  std::shared_ptr<Wait> after(std::chrono::milliseconds delay, Done done) override {
    auto wait = std::make_shared<TimerWait>(*this, std::move(done));
    // Precise: a pause of 0.9 s should not drift by the coarse timer's 5 %.
    wait->timerId = startTimer(delay, Qt::PreciseTimer);
    waits_[wait->timerId] = wait;
    return wait;
  }

  void stop(int id) {
    if (id == 0) return;
    killTimer(id);
    waits_.erase(id);
  }

 protected:
  void timerEvent(QTimerEvent* event) override {
    auto found = waits_.find(event->timerId());
    if (found == waits_.end()) return;
    auto wait = found->second.lock();
    stop(event->timerId());
    if (wait) wait->finish(false);
  }

 private:
  std::map<int, std::weak_ptr<TimerWait>> waits_;
};

TimerWait::~TimerWait() { stop(); }

void TimerWait::stop() {
  scheduler_.stop(std::exchange(timerId, 0));
}

}  // namespace

std::shared_ptr<SingleShotScheduler> SingleShotScheduler::main() {
  // Made on the main thread by the first caller, and kept: waits outlive any one owner.
  static const auto scheduler = std::make_shared<MainScheduler>();
  return scheduler;
}

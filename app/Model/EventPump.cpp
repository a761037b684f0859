#include "EventPump.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include <zembrot/thread_name.h>

namespace {

using Clock = std::chrono::steady_clock;

// Without progress held back the pump has nothing to do until the engine speaks.
constexpr std::uint32_t withoutLimit = std::numeric_limits<std::uint32_t>::max();

// The latest numbers of each product, in the order the products first reported.
class HeldProgress {
 public:
  void keep(pello::event::progress progress) {
    auto same = std::ranges::find(held_, progress.productId, &pello::event::progress::productId);
    if (same != held_.end())
      *same = std::move(progress);
    else
      held_.push_back(std::move(progress));
  }
  bool empty() const { return held_.empty(); }
  std::vector<pello::PelloEvent> take() {
    std::vector<pello::PelloEvent> batch(std::make_move_iterator(held_.begin()),
                                         std::make_move_iterator(held_.end()));
    held_.clear();
    return batch;
  }

 private:
  std::vector<pello::event::progress> held_;
};

}  // namespace

EventPump::EventPump(std::shared_ptr<pello::PelloEngineProtocol> engine,
                     std::chrono::milliseconds progressInterval)
    : engine_(std::move(engine)), progressInterval_(progressInterval) {}

EventPump::~EventPump() { stop(); }

void EventPump::start(Deliver deliver) {
  if (thread_.joinable()) return;
  // The body holds the flag, the engine and `deliver`, never the pump, so it needs nothing
  // of this object while it runs.
  thread_ = std::thread([flag = flag_, engine = engine_, deliver = std::move(deliver),
                         interval = progressInterval_] {
    // "<bundle id>.events" is longer than the 15 bytes Linux keeps.
    zembrot::set_thread_name("pello-events");
    // Background work: a niceness of 10 for this thread only.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
    auto running = [&flag] {
      std::lock_guard guard(flag->lock);
      return flag->running;
    };
    HeldProgress held;
    // The first progress after a quiet spell goes out at once.
    Clock::time_point nextProgress{};
    while (running()) {
      std::uint32_t wait = withoutLimit;
      if (!held.empty()) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(nextProgress - Clock::now());
        wait = static_cast<std::uint32_t>(std::max<std::int64_t>(0, left.count()));
      }
      std::optional<pello::PelloEvent> event = engine->nextEvent(wait);
      if (event) {
        if (auto* progress = std::get_if<pello::event::progress>(&*event)) {
          held.keep(std::move(*progress));
        } else {
          // Progress that came before the event is applied before it.
          const bool withProgress = !held.empty();
          std::vector<pello::PelloEvent> batch = held.take();
          batch.push_back(std::move(*event));
          deliver(std::move(batch));
          if (withProgress) nextProgress = Clock::now() + interval;
          continue;
        }
      }
      if (!held.empty() && Clock::now() >= nextProgress) {
        deliver(held.take());
        nextProgress = Clock::now() + interval;
      }
    }
  });
}

void EventPump::stop() {
  {
    std::lock_guard guard(flag_->lock);
    flag_->running = false;
  }
  if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id()) return;
  engine_->closeEvents();
  thread_.join();
}

#include "EventPump.h"

#include <sys/resource.h>
#include <unistd.h>

#include <zembrot/thread_name.h>

namespace {

// How long one wait for an event lasts; it bounds how long `stop` takes.
constexpr std::uint32_t waitMs = 500;

}  // namespace

EventPump::EventPump(std::shared_ptr<pello::PelloEngineProtocol> engine)
    : engine_(std::move(engine)) {}

EventPump::~EventPump() { stop(); }

void EventPump::start(Deliver deliver) {
  if (thread_.joinable()) return;
  // The body holds the flag, the engine and `deliver`, never the pump, so it needs nothing
  // of this object while it runs.
  thread_ = std::thread([flag = flag_, engine = engine_, deliver = std::move(deliver)] {
    // "<bundle id>.events" is longer than the 15 bytes Linux keeps.
    zembrot::set_thread_name("pello-events");
    // Background work: a niceness of 10 for this thread only.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
    auto running = [&flag] {
      std::lock_guard guard(flag->lock);
      return flag->running;
    };
    while (running()) {
      if (auto event = engine->nextEvent(waitMs)) deliver(std::move(*event));
    }
  });
}

void EventPump::stop() {
  {
    std::lock_guard guard(flag_->lock);
    flag_->running = false;
  }
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

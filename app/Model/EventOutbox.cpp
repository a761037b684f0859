#include "EventOutbox.h"

bool EventOutbox::post(std::vector<pello::PelloEvent> batch) {
  std::lock_guard guard(lock_);
  for (auto& event : batch) add(std::move(event));
  return !std::exchange(called_, true);
}

std::vector<pello::PelloEvent> EventOutbox::take() {
  std::lock_guard guard(lock_);
  called_ = false;
  return std::exchange(waiting_, {});
}

void EventOutbox::add(pello::PelloEvent event) {
  if (const auto* fresh = std::get_if<pello::event::progress>(&event)) {
    // Only the run of progress at the end may be merged into: progress before another
    // event must still be applied before it.
    for (auto it = waiting_.rbegin(); it != waiting_.rend(); ++it) {
      auto* held = std::get_if<pello::event::progress>(&*it);
      if (!held) break;
      if (held->productId == fresh->productId) {
        *held = *fresh;
        return;
      }
    }
  }
  waiting_.push_back(std::move(event));
}

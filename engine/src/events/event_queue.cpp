/*
 * Passes events from emitting threads to a reader through one locked, bounded queue. Emitting
 * drops the queued event that the new one supersedes, makes room and appends; reading waits on the
 * condition variable and takes the front. Closing only ends the waiting.
 */
#include "events/event_queue.h"

#include <algorithm>
#include <chrono>

namespace pello::events {
namespace {

// Whether a queued event is the one `incoming` supersedes.
bool replaces(const PelloEvent& incoming, const PelloEvent& queued) {
  if (std::holds_alternative<event::changed>(incoming))
    return std::holds_alternative<event::changed>(queued);
  if (const auto* fresh = std::get_if<event::progress>(&incoming)) {
    const auto* old = std::get_if<event::progress>(&queued);
    return old != nullptr && old->productId == fresh->productId;
  }
  return false;
}

}  // namespace

void EventQueue::emit(PelloEvent event) {
  {
    std::lock_guard hold(lock_);
    if (recording_) recorded_.push_back(event);
    // One match is enough: each emit removes the event it supersedes, so two can't be queued.
    auto stale = std::find_if(queue_.begin(), queue_.end(),
                              [&](const PelloEvent& queued) { return replaces(event, queued); });
    if (stale != queue_.end()) queue_.erase(stale);
    // Checked after the removal above: with 512 queued, a superseding event leaves 511 and the
    // oldest stays.
    if (queue_.size() >= capacity) queue_.pop_front();
    queue_.push_back(std::move(event));
  }
  ready_.notify_all();
}

std::optional<PelloEvent> EventQueue::next(std::uint32_t timeout_ms) {
  std::unique_lock hold(lock_);
  // A wake-up without an event waits again only for what remains of the time-out.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  ready_.wait_until(hold, deadline, [&] { return !queue_.empty() || closed_; });
  // Tests the queue and not closed_, so a closed queue still hands out what it holds.
  if (queue_.empty()) return std::nullopt;
  PelloEvent front = std::move(queue_.front());
  queue_.pop_front();
  return front;
}

void EventQueue::close() {
  {
    std::lock_guard hold(lock_);
    closed_ = true;
  }
  ready_.notify_all();
}

void EventQueue::record_emits(bool on) {
  std::lock_guard hold(lock_);
  recording_ = on;
  if (!on) recorded_.clear();
}

std::vector<PelloEvent> EventQueue::recorded() const {
  std::lock_guard hold(lock_);
  return recorded_;
}

}  // namespace pello::events

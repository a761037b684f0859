#pragma once
// The bounded queue through which the engine reports what happened after an operation
// returned. A slow reader can neither block the engine nor make the queue grow: at most
// one `changed` and one `progress` per product wait at any time, and past 512 events
// the oldest goes.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "pello/engine.h"

namespace pello::events {

class EventQueue {
 public:
  static constexpr std::size_t capacity = 512;

  // Appends the event behind everything emitted before it; a queued `changed` (or a
  // queued `progress` of the same product) is removed rather than updated in place.
  void emit(PelloEvent event);

  // The oldest event, waiting up to `timeout_ms` for one; none when none came. Once the
  // queue is closed it never waits.
  std::optional<PelloEvent> next(std::uint32_t timeout_ms);

  // Ends every wait of `next`, now and later. Events still come in and go out.
  void close();

  // For tests: keeps every emitted event, in emit order, coalesced or not.
  void record_emits(bool on);
  std::vector<PelloEvent> recorded() const;

 private:
  // The queue lock is the innermost lock: nothing else is taken or called under it.
  mutable std::mutex lock_;
  std::condition_variable ready_;
  std::deque<PelloEvent> queue_;
  bool closed_ = false;
  bool recording_ = false;
  std::vector<PelloEvent> recorded_;
};

}  // namespace pello::events

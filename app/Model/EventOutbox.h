#pragma once
// The hand-over of engine events from the pump's thread to the main thread. Batches wait
// here in the engine's order until the main thread takes them all at once, so however
// busy the main thread is, one queued call at a time fetches what waits. While the main
// thread hasn't come yet, newer progress of a product replaces its waiting progress when
// no other event stands between them: the screens only ever show the latest numbers.

#include <pello/engine.h>

#include <mutex>
#include <vector>

class EventOutbox {
 public:
  // Any thread. True when nothing was waiting: the caller then asks the main thread to
  // come and take it; otherwise a call to take is already on its way.
  bool post(std::vector<pello::PelloEvent> batch);
  // Main thread: everything that waits, oldest first.
  std::vector<pello::PelloEvent> take();

 private:
  void add(pello::PelloEvent event);

  std::mutex lock_;
  std::vector<pello::PelloEvent> waiting_;
  bool called_ = false;
};

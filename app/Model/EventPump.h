#pragma once
// The thread that drains the engine's event queue. Each event goes to `deliver` on the
// pump's thread; the model's `deliver` posts it to the main thread.

#include <pello/engine.h>

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class EventPump {
 public:
  using Deliver = std::function<void(pello::PelloEvent)>;

  explicit EventPump(std::shared_ptr<pello::PelloEngineProtocol> engine);
  ~EventPump();
  EventPump(const EventPump&) = delete;
  EventPump& operator=(const EventPump&) = delete;

  // Starts the thread and returns at once. A pump runs once.
  void start(Deliver deliver);
  // Clears the running flag and waits for the thread, which ends after the wait in
  // progress (at most 500 ms); an event received in that wait is still delivered. Once it
  // returns no `nextEvent` is in flight, so the engine's last handle may go.
  void stop();

 private:
  struct Flag {
    std::mutex lock;
    bool running = true;
  };

  std::shared_ptr<pello::PelloEngineProtocol> engine_;
  std::shared_ptr<Flag> flag_ = std::make_shared<Flag>();
  std::thread thread_;
};

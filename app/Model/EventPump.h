#pragma once
// The thread that drains the engine's event queue. It sleeps in the engine's `nextEvent`
// until an event comes or the pump stops, so an idle application never wakes for it.
//
// The engine reports a download about every 16 KiB; only the latest numbers of each product
// matter, and no screen draws faster than a frame. So `progress` events are held back and
// handed over together at most once per `frame`, the latest of each product; any other
// event goes out at once, after the progress held before it, so the engine's order stays.

#include <pello/engine.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class EventPump {
 public:
  // What to apply next, in the engine's order; called on the pump's thread.
  using Deliver = std::function<void(std::vector<pello::PelloEvent>)>;

  static constexpr std::chrono::milliseconds frame{16};

  explicit EventPump(std::shared_ptr<pello::PelloEngineProtocol> engine,
                     std::chrono::milliseconds progressInterval = frame);
  ~EventPump();
  EventPump(const EventPump&) = delete;
  EventPump& operator=(const EventPump&) = delete;

  // Starts the thread and returns at once. A pump runs once.
  void start(Deliver deliver);
  // Clears the running flag, closes the engine's events so the wait in progress ends, and
  // waits for the thread; an event received in that wait is still delivered, progress held
  // back is dropped. Once it returns no `nextEvent` is in flight, so the engine's last
  // handle may go.
  void stop();

 private:
  struct Flag {
    std::mutex lock;
    bool running = true;
  };

  std::shared_ptr<pello::PelloEngineProtocol> engine_;
  std::chrono::milliseconds progressInterval_;
  std::shared_ptr<Flag> flag_ = std::make_shared<Flag>();
  std::thread thread_;
};

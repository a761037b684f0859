#pragma once
// Waits for something another thread or process brings about, checking every 10 ms.

#include <chrono>
#include <functional>
#include <thread>

namespace pello::testing {

// True as soon as `done` holds; false when it still doesn't after `limit`.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace pello::testing

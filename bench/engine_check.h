#pragma once
// Driving a check through the engine's public header, for the benchmarks that measure
// around one.

#include <chrono>

#include "pello/engine.h"

namespace bench_support {

// Asks for a check and waits until the engine has heard of it and says it is over; false
// when that takes longer than `limit`.
inline bool check_to_end(pello::PelloEngine& engine, std::chrono::seconds limit) {
  engine.checkForUpdates();
  auto until = std::chrono::steady_clock::now() + limit;
  bool heard = false;
  while (std::chrono::steady_clock::now() < until) {
    if (engine.nextEvent(200)) {
      heard = true;
      continue;
    }
    if (heard && !engine.snapshot().updates.checking) return true;
  }
  return false;
}

}  // namespace bench_support

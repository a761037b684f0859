/*
 * Gives the time in whole Unix seconds, from the system clock unless a value set for tests
 * overrides it across the process.
 */
#include <time.h>

#include <atomic>
#include <climits>

#include "zembrot/handshake.h"

namespace zembrot {
namespace {
std::atomic<bool> test_clock_set{false};
std::atomic<std::int64_t> test_clock_value{0};
}  // namespace

std::int64_t now() {
  if (test_clock_set.load(std::memory_order_acquire)) return test_clock_value.load();
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  if (ts.tv_sec < 0) return 0;
  return static_cast<std::int64_t>(ts.tv_sec);
}

void set_test_clock(std::optional<std::int64_t> seconds) {
  if (seconds) {
    // Stored before the flag, so a reader that sees the flag set also sees this value.
    test_clock_value.store(*seconds);
    test_clock_set.store(true, std::memory_order_release);
  } else {
    test_clock_set.store(false, std::memory_order_release);
  }
}

}  // namespace zembrot

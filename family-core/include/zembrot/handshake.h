#pragma once
// The file handshake between the manager and the family's apps, and the one clock every
// handshake timestamp and engine time comes from.

#include <cstdint>
#include <optional>

namespace zembrot {

// Whole seconds since the Unix epoch from the real-time clock, clamped to
// 0..INT64_MAX; the test clock when one is set.
std::int64_t now();

// Sets (or, with none, clears) a process-wide clock that `now` answers instead of the
// system's. For tests.
void set_test_clock(std::optional<std::int64_t> seconds);

}  // namespace zembrot

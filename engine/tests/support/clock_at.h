#pragma once
// Sets the clock the engine and the handshake files read for as long as it lives.

#include <cstdint>
#include <optional>

#include "zembrot/handshake.h"

namespace pello::testing {

class ClockAt {
 public:
  explicit ClockAt(std::int64_t seconds) { set(seconds); }
  ~ClockAt() { zembrot::set_test_clock(std::nullopt); }
  ClockAt(const ClockAt&) = delete;
  ClockAt& operator=(const ClockAt&) = delete;
  void set(std::int64_t seconds) { zembrot::set_test_clock(seconds); }
};

}  // namespace pello::testing

#pragma once
// The installation identifier: "ins_" and 32 lower-case hex digits, made once per data
// directory and kept in "library.json". It spreads installations over roll-out buckets
// and check times, so it must differ between machines but never needs to be secret.

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace pello::engine {

using IdBytes = std::array<std::uint8_t, 16>;

// Whether an identifier read from the library is kept: at least "ins_".
bool is_installation_id(std::string_view id);

// "ins_" followed by the bytes in order, each as two lower-case hex digits.
std::string format_installation_id(const IdBytes& bytes);

// The stand-in for random bytes when the system's source fails: the time as
// nanoseconds since 1970, a 128-bit number stored least significant byte first (zero
// for a clock before 1970).
IdBytes time_bytes(std::chrono::system_clock::time_point now);

// A new identifier from the system's secure random source, or from the time.
std::string new_installation_id();

}  // namespace pello::engine

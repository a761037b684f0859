#pragma once
// The plain value types the kit's records are made of.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zembrot::kit {

// Binary data.
using Bytes = std::vector<std::uint8_t>;

// A moment in time with sub-second precision: seconds since the Unix epoch as a double.
using Date = std::chrono::time_point<std::chrono::system_clock, std::chrono::duration<double>>;

// 2001-01-01 00:00:00 UTC in Unix seconds: the epoch the kit's stored JSON counts dates
// from.
inline constexpr double referenceDateUnixSeconds = 978307200.0;

inline double timeIntervalSinceReferenceDate(Date date) {
  return date.time_since_epoch().count() - referenceDateUnixSeconds;
}

inline Date dateFromReferenceInterval(double seconds) {
  return Date(std::chrono::duration<double>(seconds + referenceDateUnixSeconds));
}

inline Date currentDate() {
  return std::chrono::time_point_cast<std::chrono::duration<double>>(
      std::chrono::system_clock::now());
}

inline Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

inline std::string_view textOf(std::span<const std::uint8_t> bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace zembrot::kit

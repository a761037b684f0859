/*
 * Makes installation identifiers from 16 bytes, written as hex after a fixed prefix. The bytes
 * come from the kernel's random source, with the clock as fallback, so making one doesn't fail for
 * lack of randomness.
 */
#include "engine/installation_id.h"

#include <errno.h>
#include <sys/random.h>

#include <cstddef>

namespace pello::engine {
namespace {

// Fills `bytes` from getrandom(2); false when the source fails.
bool random_bytes(IdBytes& bytes) {
  // One call may return fewer bytes than asked: after 10 of 16, the next asks for 6 at offset 10.
  // An interrupted call is simply repeated.
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    filled += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool is_installation_id(std::string_view id) { return id.starts_with("ins_"); }

std::string format_installation_id(const IdBytes& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string id = "ins_";
  id.reserve(4 + 2 * bytes.size());
  for (std::uint8_t byte : bytes) {
    id.push_back(digits[byte >> 4]);
    id.push_back(digits[byte & 0x0f]);
  }
  return id;
}

IdBytes time_bytes(std::chrono::system_clock::time_point now) {
  IdBytes bytes{};
  auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch());
  // A negative count would turn into a huge number in the unsigned cast below.
  if (since_epoch.count() <= 0) return bytes;
  // A 64-bit count of nanoseconds fills only the low half of the 128-bit number.
  auto value = static_cast<std::uint64_t>(since_epoch.count());
  // A value of 0x0102 gives bytes 02, 01, then zeros.
  for (std::size_t i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  return bytes;
}

std::string new_installation_id() {
  IdBytes bytes{};
  // The time replaces the whole array, including bytes filled before the failure.
  if (!random_bytes(bytes)) bytes = time_bytes(std::chrono::system_clock::now());
  return format_installation_id(bytes);
}

}  // namespace pello::engine

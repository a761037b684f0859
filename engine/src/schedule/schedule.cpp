/*
 * Computes when the next check is due, in seconds. Without a last check the start time decides;
 * after a success the regular interval plus the installation's jitter applies, after failures a
 * capped backoff without jitter. Sums go through saturating_add, since a stored time may be any
 * 64-bit value.
 */
#include "schedule/schedule.h"

#include <algorithm>
#include <limits>

namespace pello::schedule {
namespace {

constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();

std::int64_t saturating_mul(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  // Neither factor is zero on overflow, so differing signs mean a negative product.
  if (__builtin_mul_overflow(a, b, &out)) return (a < 0) != (b < 0) ? min : max;
  return out;
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  // Overflow needs operands of one sign, so b alone gives the direction.
  if (__builtin_add_overflow(a, b, &out)) return b < 0 ? min : max;
  return out;
}

}  // namespace

std::uint64_t fnv1a_64(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char byte : bytes) {
    hash ^= byte;
    hash *= 0x100000001b3ULL;  // wraps modulo 2^64, as the hash wants
  }
  return hash;
}

std::int64_t jitter(std::string_view installation_id) {
  return static_cast<std::int64_t>(fnv1a_64(installation_id) %
                                   static_cast<std::uint64_t>(jitter_range));
}

std::int64_t backoff(std::uint32_t failures) {
  // Testing for less than 2 also keeps failures - 1 from wrapping at 0. One failure gives 300, two
  // 900, four 8100; five give 24300, cut to 21600.
  std::uint32_t exponent = failures < 2 ? 0 : std::min(failures - 1, backoff_exponent_cap);
  std::int64_t delay = backoff_base;
  for (std::uint32_t i = 0; i < exponent; ++i) delay = saturating_mul(delay, backoff_factor);
  return std::min(delay, backoff_ceiling);
}

std::int64_t next_check(std::optional<std::int64_t> last_check, std::uint32_t failures,
                        std::string_view installation_id, std::int64_t started) {
  if (!last_check) return saturating_add(started, first_check_delay);
  if (failures == 0)
    return saturating_add(saturating_add(*last_check, regular_interval),
                          jitter(installation_id));
  return saturating_add(*last_check, backoff(failures));
}

}  // namespace pello::schedule

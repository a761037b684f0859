/*
 * Charges each permitted request one token from its client's bucket, after refilling it for the
 * time passed, and turns a shortfall into a wait. One mutex guards the bucket map for both checks
 * and removals.
 */
#include "limits/rate_limiter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zembrot::local_server {

namespace rate_limit {

std::chrono::nanoseconds wait_duration(double seconds) {
  // 2^63 nanoseconds, exactly representable; anything at or above it can't be converted.
  constexpr double kLimit = 9223372036854775808.0;
  double nanoseconds = std::ceil(seconds * 1e9);
  // Negated so that NaN, which fails every comparison, also gives the longest duration.
  if (!(nanoseconds < kLimit)) return std::chrono::nanoseconds::max();
  if (nanoseconds <= 0) return std::chrono::nanoseconds(0);
  return std::chrono::nanoseconds(static_cast<std::int64_t>(nanoseconds));
}

}  // namespace rate_limit

std::optional<std::chrono::nanoseconds> RateLimiter::check(const std::string& client_id, Clock::time_point now) {
  std::lock_guard hold(lock_);
  // An unknown client starts with a full bucket; an existing one is left untouched.
  auto [at, inserted] = buckets_.try_emplace(client_id, Bucket{static_cast<double>(burst_), now});
  Bucket& bucket = at->second;
  double elapsed = 0;
  if (now > bucket.updated) elapsed = std::chrono::duration<double>(now - bucket.updated).count();
  bucket.tokens = std::min(static_cast<double>(burst_), bucket.tokens + elapsed * per_second_);
  bucket.updated = now;
  if (bucket.tokens >= 1) {
    bucket.tokens -= 1;
    return std::nullopt;
  }
  // With 0.5 tokens left at 2 per second, the wait is 0.25 seconds.
  return rate_limit::wait_duration((1 - bucket.tokens) / per_second_);
}

void RateLimiter::remove(std::string_view client_id) {
  std::lock_guard hold(lock_);
  buckets_.erase(std::string(client_id));
}

}  // namespace zembrot::local_server

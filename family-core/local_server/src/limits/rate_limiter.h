#pragma once
// One token bucket per client: a burst of requests at once, then a steady rate. Buckets
// are refilled lazily from the time passed, so nothing runs between requests.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zembrot::local_server {

class RateLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  RateLimiter(double per_second, std::uint32_t burst) : per_second_(per_second), burst_(burst) {}

  // Nothing when the request may go on, or how long until one whole token is back. A
  // refusal keeps the refill, so retrying loses nothing. A wait too long for a duration
  // (a vanishingly small rate) is the longest duration.
  std::optional<std::chrono::nanoseconds> check(const std::string& client_id, Clock::time_point now);

  // Forgets the client's bucket (its revocation).
  void remove(std::string_view client_id);

 private:
  struct Bucket {
    double tokens = 0;
    Clock::time_point updated;
  };

  const double per_second_;
  const std::uint32_t burst_;
  std::mutex lock_;
  std::unordered_map<std::string, Bucket> buckets_;
};

namespace rate_limit {
// `seconds` as a duration, rounded up to whole nanoseconds and clamped to the longest
// duration (also for infinity).
std::chrono::nanoseconds wait_duration(double seconds);
}  // namespace rate_limit

}  // namespace zembrot::local_server

#include "schedule/schedule.h"

#include <gtest/gtest.h>

#include <limits>

namespace pello::schedule {
namespace {

TEST(Schedule, JitterIsFnv1aOfTheIdModuloTheRange) {
  EXPECT_EQ(fnv1a_64(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(fnv1a_64("a"), 0xaf63dc4c8601ec8cULL);  // the published FNV-1a test vector
  EXPECT_EQ(jitter("a"), 1996);
  EXPECT_EQ(jitter(""), 437);
  // Every byte counts, not just the ASCII ones.
  EXPECT_NE(jitter("ins_\xff"), jitter("ins_\x7f"));
  for (const char* id : {"ins_0123456789abcdef0123456789abcdef", "x", "\xc3\xa9"}) {
    EXPECT_GE(jitter(id), 0);
    EXPECT_LT(jitter(id), 3600);
  }
}

TEST(Schedule, BackoffGrowsByThreeUpToSixHours) {
  const struct {
    std::uint32_t failures;
    std::int64_t delay;
  } cases[] = {{0, 300},  {1, 300},   {2, 900},   {3, 2700},  {4, 8100},
               {5, 21600}, {9, 21600}, {10, 21600}, {std::numeric_limits<std::uint32_t>::max(), 21600}};
  for (const auto& c : cases) EXPECT_EQ(backoff(c.failures), c.delay) << c.failures;
}

TEST(Schedule, NextCheck) {
  const std::int64_t T = 1'700'000'000, L = 1'700'100'000;
  // Never checked: shortly after start, whatever the failures say.
  EXPECT_EQ(next_check(std::nullopt, 0, "a", T), T + 45);
  EXPECT_EQ(next_check(std::nullopt, 3, "a", T), T + 45);
  // After a success: the regular interval plus this installation's spread.
  EXPECT_EQ(next_check(L, 0, "a", T), L + 19800 + 1996);
  EXPECT_EQ(next_check(L, 0, "", T), L + 19800 + 437);
  // After failures: the back-off alone, no spread.
  const std::pair<std::uint32_t, std::int64_t> failures[] = {
      {1, 300}, {2, 900}, {3, 2700}, {4, 8100}, {5, 21600}, {9, 21600}};
  for (auto [count, delay] : failures) EXPECT_EQ(next_check(L, count, "a", T), L + delay) << count;
}

TEST(Schedule, DamagedTimesSaturateInsteadOfWrapping) {
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  // Wrapping would put the check in the distant past and make it due at once forever.
  EXPECT_EQ(next_check(max - 10, 0, "a", 0), max);
  EXPECT_EQ(next_check(max - 10, 2, "a", 0), max);
  EXPECT_EQ(next_check(std::nullopt, 0, "a", max), max);
  EXPECT_EQ(next_check(std::numeric_limits<std::int64_t>::min(), 1, "a", 0),
            std::numeric_limits<std::int64_t>::min() + 300);
}

}  // namespace
}  // namespace pello::schedule

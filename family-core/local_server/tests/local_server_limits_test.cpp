// Each client's token bucket, with the clock passed in; and the audit trail's clean texts,
// operation names and events.

#include <gtest/gtest.h>

#include "audit/audit.h"
#include "limits/rate_limiter.h"
#include "rejection.h"
#include "server/shared.h"
#include "support/test_host.h"

namespace zembrot::local_server {
namespace {

using namespace std::chrono_literals;
using Clock = RateLimiter::Clock;
using std::chrono::nanoseconds;

// A fixed instant far enough from the clock's epoch that t0 - 10s is still positive. The limiter
// and the draft take the time as an argument, so these tests neither sleep nor depend on the
// machine's speed.
const Clock::time_point t0 = Clock::time_point(1000s);

// Ten tokens a second with room for 60. All 60 go at one instant, so the 61st check waits for one
// token: 1 / 10 s = 100ms.
TEST(RateLimiter, ABurstThenTheSteadyRate) {
  RateLimiter limiter(10, 60);
  for (int i = 0; i < 60; ++i) ASSERT_EQ(limiter.check("a", t0), std::nullopt) << i;
  auto wait = limiter.check("a", t0);
  ASSERT_TRUE(wait);
  EXPECT_EQ(*wait, 100ms);
  // Retry-After holds whole seconds, rounded up: 100ms becomes 1. Rounding down would give 0 and
  // invite a retry at once.
  EXPECT_EQ(Rejection::rate_limited(*wait).details().headers[0].second, "1");
  EXPECT_EQ(limiter.check("b", t0), std::nullopt) << "each client has a bucket of its own";
  EXPECT_EQ(limiter.check("a", t0 + 100ms), std::nullopt) << "one token is back";
  // The token regained at 100ms was spent by the check above, so 50ms later only half a token is
  // there.
  EXPECT_TRUE(limiter.check("a", t0 + 150ms));
}

// Half a token a second, one at most. After 1200ms the bucket holds 0.6, and the missing 0.4 takes
// 0.8 s. If the refusal dropped that 0.6, the check at 2000ms would find only 0.4 and fail.
TEST(RateLimiter, ARefusalKeepsItsRefill) {
  RateLimiter limiter(0.5, 1);
  ASSERT_EQ(limiter.check("a", t0), std::nullopt);
  auto wait = limiter.check("a", t0 + 1200ms);
  ASSERT_TRUE(wait);
  EXPECT_EQ(*wait, 800ms);
  EXPECT_EQ(limiter.check("a", t0 + 2000ms), std::nullopt) << "the refill up to the refusal was kept";
  // Rapid retries lose nothing: each refusal tells the time left until a whole token.
  EXPECT_EQ(limiter.check("a", t0 + 2500ms), std::optional<nanoseconds>(1500ms));
  // The token was spent at 2000ms. At 2500ms there is 0.25, leaving 0.75 / 0.5 = 1.5 s; at 3000ms
  // there is 0.5, leaving 1 s. Both point to 4000ms, where the next check passes.
  EXPECT_EQ(limiter.check("a", t0 + 3000ms), std::optional<nanoseconds>(1000ms));
  EXPECT_EQ(limiter.check("a", t0 + 4000ms), std::nullopt);
}

// The empty bucket stays at zero and the wait is one full token. Counting the ten seconds as
// negative time would drive the bucket below zero and make the wait 11 s.
TEST(RateLimiter, AClockGoingBackwardsRefillsNothing) {
  RateLimiter limiter(1, 1);
  ASSERT_EQ(limiter.check("a", t0), std::nullopt);
  EXPECT_EQ(limiter.check("a", t0 - 10s), std::optional<nanoseconds>(1s));
}

// A rate the configuration accepts but whose wait no duration can hold: the wait is the
// longest duration, computed without undefined behaviour, and Retry-After is its seconds.
TEST(RateLimiter, VanishinglySmallRatesGiveTheLongestWait) {
  // The waits are about 1 / rate seconds: 1e20 and 1e300 are finite but too large for 64-bit
  // nanoseconds, and for 4.9e-324, the smallest positive double, the division overflows to
  // infinity.
  for (double rate : {1e-20, 4.9e-324, 1e-300}) {
    SCOPED_TRACE(rate);
    RateLimiter limiter(rate, 1);
    ASSERT_EQ(limiter.check("a", t0), std::nullopt);
    auto wait = limiter.check("a", t0 + 1h);
    ASSERT_TRUE(wait);
    EXPECT_EQ(*wait, nanoseconds::max());
    // nanoseconds::max() is 9223372036.854775807 s, which rounds up to this number.
    EXPECT_EQ(Rejection::rate_limited(*wait).details().headers[0].second, "9223372037");
  }
  // wait_duration takes seconds. The limit is near 9.22e9 s, so 9.3e9 is capped while 9.2e9 still
  // converts exactly.
  EXPECT_EQ(rate_limit::wait_duration(std::numeric_limits<double>::infinity()), nanoseconds::max());
  EXPECT_EQ(rate_limit::wait_duration(9.3e9), nanoseconds::max());
  EXPECT_EQ(rate_limit::wait_duration(9.2e9), nanoseconds(9'200'000'000'000'000'000));
}

// Uses the server's own limiter, because revokeClient has to reach into it to drop the bucket.
TEST(RateLimiter, ARevokedClientsBucketIsGoneAndANewClientStartsFull) {
  test_support::TestServer t;
  auto old_client = t.server->createClient("Old", {"read"});
  ASSERT_TRUE(old_client);
  RateLimiter& limiter = t.server->shared()->rate_limiter;
  for (int i = 0; i < 60; ++i) ASSERT_EQ(limiter.check(old_client->id, t0), std::nullopt);
  ASSERT_TRUE(limiter.check(old_client->id, t0));
  ASSERT_TRUE(t.server->revokeClient(old_client->id));
  auto new_client = t.server->createClient("New", {"read"});
  ASSERT_TRUE(new_client);
  for (int i = 0; i < 60; ++i) EXPECT_EQ(limiter.check(new_client->id, t0), std::nullopt) << i;
  // The time is still t0, so no refill can explain this pass: the id simply has no emptied bucket
  // any more.
  EXPECT_EQ(limiter.check(old_client->id, t0), std::nullopt) << "the old bucket was removed";
}

// Limits count characters, not bytes, and the ellipsis comes on top of the limit. Control
// characters and bytes that aren't valid UTF-8 each become U+FFFD, though a cut sequence such as
// E2 82 gives just one.
TEST(Audit, TextsAreCleanedAndCut) {
  const std::string e = "\u00e9";
  auto repeat = [](std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
  };
  // In the DEL case the literal is split before "c", since a hex escape takes in every hex digit
  // that follows and would read \x7fc as one character.
  struct Case {
    const char* why;
    std::string text;
    bool action;  // set_action (256) rather than set_operation (64)
    std::string expected;
  } cases[] = {
      {"an operation of 70 characters", repeat("o", 70), false, repeat("o", 64) + "\u2026"},
      {"an operation of exactly 64", repeat("o", 64), false, repeat("o", 64)},
      {"64 accented letters count as 64", repeat(e, 65), false, repeat(e, 64) + "\u2026"},
      {"a line feed", "tools/call\n", false, "tools/call\uFFFD"},
      {"tab, DEL and a C1 control", "a\tb\x7f" "c\u0085", false, "a\uFFFDb\uFFFDc\uFFFD"},
      {"U+00A0 is no control", "a\u00a0b", false, "a\u00a0b"},
      {"bytes FF FE", "\xff\xfe", false, "\uFFFD\uFFFD"},
      {"a cut sequence", "x\xe2\x82", false, "x\uFFFD"},
      {"an action of 300 characters", repeat("a", 300), true, repeat("a", 256) + "\u2026"},
      {"an action of 256", repeat("a", 256), true, repeat("a", 256)},
      {"an empty action", "", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    AuditDraft draft(Surface::mcp, t0);
    if (c.action) {
      draft.set_action(c.text);
      EXPECT_EQ(draft.action, c.expected);
    } else {
      draft.set_operation(c.text);
      EXPECT_EQ(draft.operation, c.expected);
    }
  }
}

TEST(Audit, RestOperationsComparePathsExactly) {
  // Anything after "/v1/actions/" counts as a call, even an empty name. Case, a trailing slash on
  // the other path and a query all matter, so the path must be passed without its query.
  const std::pair<std::string, std::string> cases[] = {
      {"/v1/actions", "list_actions"}, {"/openapi.json", "openapi"},   {"/v1/actions/", "call_action"},
      {"/v1/actions/add_item", "call_action"}, {"/v1/action", "unknown"}, {"/v1/actions?x", "unknown"},
      {"/V1/actions", "unknown"},      {"/openapi.json/", "unknown"}, {"", "unknown"},
  };
  for (const auto& [path, operation] : cases) EXPECT_EQ(rest::operation(path), operation) << path;
}

TEST(Audit, TheEventCarriesTheDraftAndCrossesAsTheHostsRecord) {
  AuditDraft draft(Surface::rest, t0);
  EXPECT_EQ(draft.operation, "unknown");
  EXPECT_EQ(draft.outcome, "ok");
  draft.set_operation(rest::operation("/v1/actions/add_item"));
  draft.set_action("add_item");
  draft.client_id = "lcl_a";
  draft.outcome = "rate_limited";
  // The arguments are the HTTP status, the end on the same clock as the draft's start, and the
  // wall-clock seconds that become the event's first field.
  auto event = draft.event(429, t0 + 1999us, 1'700'000'000);
  EXPECT_EQ(event.duration_ms, 1u) << "whole milliseconds, rounded down";
  // An end before the start gives zero; in an unsigned field a negative duration would wrap to a
  // huge one.
  EXPECT_EQ(draft.event(200, t0 - 1s, 0).duration_ms, 0u);

  test_support::TestServer t;
  t.server->shared()->audit->record(event);
  auto events = t.audit->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], (LocalAuditEvent{1'700'000'000, "lcl_a", "rest", "call_action", "add_item", "rate_limited", 429, 1}));
}

}  // namespace
}  // namespace zembrot::local_server

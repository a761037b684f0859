#pragma once
// How the last check went, as every screen tells it. The engine records the time of every
// check that ended, failed or not, and keeps the failure as the catalog's error: so "up to
// date" and "Last checked" may only follow a check whose catalog came back, and a failed
// check is told as failed. Why it failed is told from the system's network, not from the
// engine's error code (a refused connection and a missing network look alike to it):
// "offline" only while the system says it has no network; with a network, or before the
// system has said, Zembrot's server can't be reached. The fallback engine's set-up fault
// keeps its own words. Pure: a function of the catalog status and the network.

#include <pello/engine.h>

#include <QString>
#include <cstdint>
#include <optional>

class CheckOutcome {
 public:
  enum class Kind {
    // The last check that ended brought the catalog, or none has ended yet.
    reached,
    // It failed while the system had no network.
    offline,
    // It failed with a network, or before the system said whether there was one.
    unreachable,
    // The engine couldn't start at all.
    notSetUp,
  };

  // `network`: whether the system has a network; none while it hasn't said.
  CheckOutcome(const pello::Snapshot& snapshot, std::optional<bool> network);
  // A failure of a known kind, for its words alone.
  explicit CheckOutcome(Kind kind) : kind_(kind) {}

  Kind kind() const { return kind_; }
  bool failed() const { return kind_ != Kind::reached; }

  // When the last check that brought the catalog ended, when it is known: the engine's last
  // check after a success, else the time of the catalog on screen (none when it came from
  // the cache of an earlier run).
  std::optional<std::int64_t> lastReached() const { return lastReached_; }

  // The symbol of a failure: no network, a server out of reach or a set-up fault; empty
  // when nothing failed.
  QString symbol() const;
  // The sidebar's foot line for a failure: "Offline", or that the server can't be reached.
  QString shortText() const;
  // A failure as a headline, then in a sentence that says what happens next.
  QString title() const;
  QString detail() const;
  // Discover's notice when no catalog was ever fetched.
  QString firstLaunchText() const;
  // Discover's banner over a catalog fetched at `fetchedAt`, relative to `now` (seconds
  // since 1970).
  QString bannerText(std::int64_t fetchedAt, std::int64_t now) const;

 private:
  Kind kind_ = Kind::reached;
  std::optional<std::int64_t> lastReached_;
};

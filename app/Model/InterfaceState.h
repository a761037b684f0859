#pragma once
// The application's own state beside the engine's, kept in "interface.json": the first-run
// flow's progress, interface preferences, recent updates and the notification planner's
// bookkeeping. Dates are seconds since 1970 (UTC), fraction kept.

#include <zembrot/json_reader.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Navigation.h"

using Seconds1970 = double;

struct RecentUpdate {
  std::string productId;
  std::string name;  // the display name at the time of the update
  std::string from;
  std::string to;
  Seconds1970 at = 0;

  // For lists: product id "@" target version.
  std::string id() const { return productId + "@" + to; }
  friend bool operator==(const RecentUpdate&, const RecentUpdate&) = default;
};

struct InterfaceState {
  struct StagedRecord {
    std::string version;
    Seconds1970 since = 0;
    friend bool operator==(const StagedRecord&, const StagedRecord&) = default;
  };

  bool hasCompletedWelcome = false;
  std::optional<OnboardingStep> onboardingStep;
  bool hasDismissedAdoptionNote = false;
  bool hasRegisteredLoginItem = false;
  bool showsInMenuBar = true;
  bool notifiesInstalledUpdates = true;
  std::vector<RecentUpdate> recentUpdates;  // newest first
  std::map<std::string, StagedRecord> stagedSince;
  std::map<std::string, std::string> remindedRestart;
  std::optional<Seconds1970> lastQuietNotificationAt;
  std::vector<std::string> pendingQuietUpdates;
  std::optional<Seconds1970> pendingQuietSince;

  // Recent updates stay this long.
  static constexpr double recentLifetime = 14 * 24 * 60 * 60;

  // Tolerant reading: a missing or null key takes its default and unknown keys are
  // skipped, but a value of the wrong type fails the whole document. "onboardingStep" is
  // the exception: anything but a step's text reads as no step.
  static zembrot::json::Read<InterfaceState> decode(std::string_view text);
  // Compact JSON with sorted keys; the three optional fields only when set.
  std::string encode() const;

  // Drops entries with the same product and target version, then puts the new one first.
  void recordUpdate(RecentUpdate update);
  // Drops entries older than `recentLifetime`; one exactly that old stays.
  void pruneRecent(Seconds1970 now);

  friend bool operator==(const InterfaceState&, const InterfaceState&) = default;
};

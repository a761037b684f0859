#pragma once
// Which notifications are due: quiet batches of automatic updates (at most one notice a
// day, a minute after the first name) and restart reminders (a running app whose staged
// version has waited a day, once per version). Pure: its memory is the interface state it
// is handed, times are seconds since 1970, and every comparison is "at least". A clock set
// back gives negative differences, so it only delays.

#include <pello/engine.h>

#include <string>
#include <vector>

#include "InterfaceState.h"
#include "PelloNotification.h"

namespace NotificationPlanner {

inline constexpr double batchWindow = 60;
inline constexpr double batchSpacing = 86400;
inline constexpr double reminderDelay = 86400;

// An app the engine updated without the user asking: its name joins the open batch, or
// opens one.
void quietUpdate(const std::string& name, Seconds1970 now, InterfaceState& state);
// The app was rolled back: "updated" is no longer true of it, so its name leaves the open
// batch, and a batch left with no name closes without a notice. A later update brings it
// back.
void rolledBack(const std::string& name, InterfaceState& state);

// The notices to post now, in order: the batch first, then reminders in the apps' order.
// `enabled` false (notifications off) returns none and `installedUpdates` false drops the
// batch notice, but the state moves on either way, so nothing filtered comes back later.
std::vector<PelloNotification> due(Seconds1970 now, const std::vector<pello::AppView>& apps,
                                   bool enabled, bool installedUpdates, InterfaceState& state);

}  // namespace NotificationPlanner

/*
 * Turns the saved batch and reminder records into the notices due at a given time. Names enter and
 * leave the open batch through quietUpdate and rolledBack; due closes the batch when its time has
 * come, then goes through the installed apps' staged versions. The caller's switches are applied
 * last, to the result alone.
 */
#include "NotificationPlanner.h"

#include <algorithm>

namespace NotificationPlanner {

void quietUpdate(const std::string& name, Seconds1970 now, InterfaceState& state) {
  if (std::ranges::find(state.pendingQuietUpdates, name) == state.pendingQuietUpdates.end())
    state.pendingQuietUpdates.push_back(name);
  // The time stays that of the first name: names at 100 and 130 seconds make the batch ready at
  // 160, not 190.
  if (!state.pendingQuietSince) state.pendingQuietSince = now;
}

void rolledBack(const std::string& name, InterfaceState& state) {
  std::erase(state.pendingQuietUpdates, name);
  if (state.pendingQuietUpdates.empty()) state.pendingQuietSince.reset();
}

std::vector<PelloNotification> due(Seconds1970 now, const std::vector<pello::AppView>& apps,
                                   bool enabled, bool installedUpdates, InterfaceState& state) {
  std::vector<PelloNotification> result;

  // The open batch, once it is a minute old and a day has passed since the last notice;
  // until then it keeps collecting names.
  if (state.pendingQuietSince && now - *state.pendingQuietSince >= batchWindow &&
      (!state.lastQuietNotificationAt || now - *state.lastQuietNotificationAt >= batchSpacing)) {
    if (!state.pendingQuietUpdates.empty()) {
      result.emplace_back(std::in_place_type<notification::updated>, state.pendingQuietUpdates);
      // Only a batch with names starts the day's wait: after one at 1000, the next is due at 87400
      // at the earliest.
      state.lastQuietNotificationAt = now;
    }
    state.pendingQuietUpdates.clear();
    state.pendingQuietSince.reset();
  }

  for (const pello::AppView& app : apps) {
    if (!app.installed) continue;  // its records wait until it is seen installed again
    const auto& staged = app.installed->stagedVersion;
    if (!staged) {
      // Forgets the waiting time but not remindedRestart, so the same version staged again brings
      // no second reminder.
      state.stagedSince.erase(app.id);
      continue;
    }
    // A newly staged version starts a new day.
    auto [entry, added] = state.stagedSince.try_emplace(app.id, InterfaceState::StagedRecord{*staged, now});
    if (!added && entry->second.version != *staged) entry->second = {*staged, now};
    const InterfaceState::StagedRecord& record = entry->second;
    // The day also counts while the app isn't running, so after two days the reminder comes at the
    // first call that sees it running.
    if (!app.installed->running || now - record.since < reminderDelay) continue;
    auto reminded = state.remindedRestart.find(app.id);
    if (reminded != state.remindedRestart.end() && reminded->second == *staged) continue;
    state.remindedRestart[app.id] = *staged;
    result.emplace_back(std::in_place_type<notification::restart>, app.id, app.name, *staged);
  }

  if (!enabled) return {};
  if (!installedUpdates)
    std::erase_if(result, [](const PelloNotification& n) {
      return std::holds_alternative<notification::updated>(n);
    });
  return result;
}

}  // namespace NotificationPlanner

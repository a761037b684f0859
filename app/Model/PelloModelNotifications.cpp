// The model's side of notification planning: what the planner says is due, and the
// failure notices of the event handling.
#include "PelloModel.h"

#include "NotificationPlanner.h"

void PelloModel::planNotifications() {
  const InterfaceState before = interface_;
  InterfaceState state = interface_;
  auto notices = NotificationPlanner::due(nowSeconds(), snapshot_.apps,
                                          snapshot_.settings.notifications,
                                          state.notifiesInstalledUpdates, state);
  state.pruneRecent(nowSeconds());
  if (state != before) {
    setInterface(std::move(state));
    saveInterface();
  }
  if (notifier_)
    for (const auto& notice : notices) notifier_->deliver(notice);
}

void PelloModel::postFailed(const std::string& productId, const std::string& name,
                            const std::string& version) {
  if (!snapshot_.settings.notifications || !notifier_) return;
  notifier_->deliver(notification::failed{productId, name, version});
}

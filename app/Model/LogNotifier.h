#pragma once
// Notifications for runs that must not reach the desktop (a sandbox, a development copy):
// each one is remembered and written to the log. It never answers.

#include <vector>

#include "Notifier.h"

class LogNotifier final : public Notifier {
 public:
  std::vector<PelloNotification> delivered;

  void deliver(const PelloNotification& notification) override;
};

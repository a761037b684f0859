#pragma once
// The seam the model posts notifications through, and where the user's answers come back.

#include <functional>

#include "PelloNotification.h"

class Notifier {
 public:
  virtual ~Notifier() = default;

  // Returns at once.
  virtual void deliver(const PelloNotification& notification) = 0;

  // Set by the model; called on the main thread with the user's answer.
  std::function<void(const notification::Response&)> onResponse;
};

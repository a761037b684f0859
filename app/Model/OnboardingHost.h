#pragma once
// What the first-run flow asks of the central model.

#include "Navigation.h"

class OnboardingHost {
 public:
  virtual ~OnboardingHost() = default;
  virtual bool showsInMenuBar() const = 0;
  virtual void setShowsInMenuBar(bool value) = 0;
  virtual bool notifiesInstalledUpdates() const = 0;
  virtual void setNotifiesInstalledUpdates(bool value) = 0;
  // Called on every change of step, so a relaunch resumes there.
  virtual void saveOnboardingStep(OnboardingStep step) = 0;
  // From the last step and from the skip button.
  virtual void completeWelcome() = 0;
  // Whether the build has account features: without them the flow has no account step.
  virtual bool signInAvailable() const = 0;
};

#pragma once
// An onboarding host that keeps its two choices and records every call, in order:
// "save:<step>", "completeWelcome", "showsInMenuBar:<value>", "notifies:<value>".

#include <QObject>
#include <QStringList>

#include "OnboardingHost.h"

class RecordingHost final : public QObject, public OnboardingHost {
  Q_OBJECT

 public:
  bool menuBar = true;
  bool notifies = true;
  bool signIn = true;
  QStringList calls;

  bool showsInMenuBar() const override { return menuBar; }
  void setShowsInMenuBar(bool value) override;
  bool notifiesInstalledUpdates() const override { return notifies; }
  void setNotifiesInstalledUpdates(bool value) override;
  void saveOnboardingStep(OnboardingStep step) override;
  void completeWelcome() override { calls << "completeWelcome"; }
  bool signInAvailable() const override { return signIn; }

  // The steps saved, in order.
  QStringList saves() const;
};

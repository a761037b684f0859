#pragma once
// The updates lists and counts of the snapshot's apps, for the Updates screen, the
// sidebar badge and the menu-bar menu. Each list keeps the snapshot's order; every member
// is computed on each read.

#include <pello/engine.h>

#include <optional>
#include <vector>

struct UpdatesPresentation {
  std::vector<pello::AppView> apps;

  // Installed with a staged version, whatever their source and activity.
  std::vector<pello::AppView> ready() const;
  // Installed, not staged, not updated elsewhere, with a release or busy.
  std::vector<pello::AppView> available() const;
  // The first busy app, installed or not.
  std::optional<pello::AppView> updating() const;
  // Running staged apps, plus available apps with a release and automatic updates off.
  int attentionCount() const;
  // Some available app has a release and a quiet activity: its action is update.
  bool canUpdateAll() const;
};

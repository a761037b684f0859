#pragma once
// What every screen shows of one app: its primary action, status chip, state line and
// accessibility label, all decided here from the engine's record and the live download
// numbers. Computed on each read; nothing is cached.

#include <pello/engine.h>

#include <QString>
#include <optional>

#include "Navigation.h"
#include "PrimaryAction.h"

// The short status of an app, in this order.
enum class StatusChip { upToDate, updateAvailable, readyToInstall, updating, store, updatesItself };

// The chip's own text.
QString chipText(StatusChip chip);
// The case's name ("upToDate", …), as QML names a chip to the status line.
QString chipCaseName(StatusChip chip);
inline constexpr StatusChip allStatusChips[] = {
    StatusChip::upToDate, StatusChip::updateAvailable, StatusChip::readyToInstall,
    StatusChip::updating, StatusChip::store,           StatusChip::updatesItself};

// Busy: downloading, queued, verifying, installing or rolling back. Idle and waiting for
// quit are quiet.
bool isBusy(const pello::Activity& activity);
// Installed from a store, a package manager or Flatpak: something else updates the copy.
bool isUpdatedElsewhere(const pello::InstalledView& installed);

struct AppPresentation {
  pello::AppView app;
  // The model's live numbers of this app's download, when it holds any.
  std::optional<DownloadProgress> liveProgress;

  PrimaryAction primaryAction() const;
  StatusChip chip() const;
  QString stateLine() const;
  QString accessibilityLabel() const;

 private:
  // Why a newer release is held back, when it is.
  std::optional<QString> heldBackLine() const;
  // The state of an app that isn't installed and is neither coming soon nor held back.
  QString availabilityLine() const;
  // The download's numbers: the live pair whole when present, else the activity's.
  DownloadProgress downloadNumbers(const pello::activity::downloading& activity) const;
};

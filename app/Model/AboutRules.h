#pragma once
// What the About tab shows of the manager itself: the state of its own update, first case
// that holds, and where its privacy page is. Pure functions of their arguments.

#include <pello/engine.h>

#include <QUrl>
#include <optional>
#include <string>

#include "SystemPermissions.h"

namespace AboutRules {

struct SelfUpdateStatus {
  enum class Kind {
    // It runs from outside Applications and can't replace itself: move it first.
    move,
    // `version` is staged and goes in at the next restart.
    ready,
    checking,
    // `version` is available; `busy` while the manager's own update runs (no button).
    available,
    // Check for Updates, with the up-to-date note when `upToDate`.
    checkForUpdates,
  };
  Kind kind = Kind::checkForUpdates;
  std::string version;
  bool busy = false;
  bool upToDate = false;

  bool operator==(const SelfUpdateStatus&) const = default;
};

SelfUpdateStatus selfUpdateStatus(AppLocation location,
                                  const std::optional<std::string>& pelloPath,
                                  const std::optional<std::string>& pelloUpdateReady,
                                  const pello::Snapshot& snapshot);

// The website with the path segment "privacy" appended; none unless the website is an
// absolute http(s) address with a host, so nothing else is ever handed to the desktop.
std::optional<QUrl> privacyUrl(const std::string& website);

// The available release's notes of the manager; none when absent or empty.
std::optional<std::string> releaseNotes(const pello::Snapshot& snapshot);

}  // namespace AboutRules

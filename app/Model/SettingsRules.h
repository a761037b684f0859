#pragma once
// What the Settings window's General, Updates and Apps tabs decide from the snapshot: who
// counts as a tester, when the login item's approval row shows, what the open-at-login and
// notification switches show where the system can't do what they ask, when the beta
// switches are locked, and which apps get overrides. Pure functions of their arguments.

#include <pello/engine.h>

#include <QCollator>
#include <QString>
#include <filesystem>
#include <optional>

#include "AppLists.h"
#include "LaunchAtLogin.h"
#include "SystemPermissions.h"

namespace SettingsRules {

// A signed-in account marked as a tester; nothing else makes one.
bool isTester(const pello::Snapshot& snapshot);

// Outside a sandbox, with the setting on, while the system waits for the user's approval.
bool approvalRowShown(const std::optional<std::filesystem::path>& sandboxRoot,
                      bool launchAtLogin, LaunchAtLogin::State loginItem);

// A switch as it shows what the system does: the stored wish where the system can do it;
// else off, disabled, with the reason it can't.
struct SwitchState {
  bool on = false;
  bool enabled = true;
  QString reason;
};

// No login item for a copy in a sandbox folder, or one whose program isn't known.
std::optional<QString> loginItemUnavailable(bool sandboxed, LaunchAtLogin::State loginItem);
SwitchState loginItemSwitch(bool sandboxed, bool launchAtLogin, LaunchAtLogin::State loginItem);
// No notices on the desktop without a notification server (the permission reads denied).
SwitchState notificationsSwitch(bool notifications, NotificationPermission permission);
// Installed updates are told only while notices go out: with notifications off, or none to
// be had, the switch is off and disabled; the wish is kept for when they are on again.
SwitchState installedUpdatesSwitch(const SwitchState& notifications, bool installedUpdates);

// A tester on the alpha channel follows alpha everywhere, so beta can't be chosen.
bool betaDisabled(const pello::Snapshot& snapshot);

// The installed apps the manager can update (not a store's, a package manager's or a
// Flatpak's), by name with `collator`, equal names in snapshot order.
AppLists::Apps appsTabList(const pello::Snapshot& snapshot, const QCollator& collator);

}  // namespace SettingsRules

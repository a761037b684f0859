#pragma once
// What the Settings window's General, Updates and Apps tabs decide from the snapshot: who
// counts as a tester, when the login item's approval row shows, when the beta switches are
// locked, and which apps get overrides. Pure functions of their arguments.

#include <pello/engine.h>

#include <QCollator>
#include <filesystem>
#include <optional>

#include "AppLists.h"
#include "LaunchAtLogin.h"

namespace SettingsRules {

// A signed-in account marked as a tester; nothing else makes one.
bool isTester(const pello::Snapshot& snapshot);

// Outside a sandbox, with the setting on, while the system waits for the user's approval.
bool approvalRowShown(const std::optional<std::filesystem::path>& sandboxRoot,
                      bool launchAtLogin, LaunchAtLogin::State loginItem);

// A tester on the alpha channel follows alpha everywhere, so beta can't be chosen.
bool betaDisabled(const pello::Snapshot& snapshot);

// The installed apps the manager can update (not a store's, a package manager's or a
// Flatpak's), by name with `collator`, equal names in snapshot order.
AppLists::Apps appsTabList(const pello::Snapshot& snapshot, const QCollator& collator);

}  // namespace SettingsRules

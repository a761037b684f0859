/*
 * Derives what the settings tabs show from the snapshot and the system's state, and stores
 * nothing. The switch functions return the wish they are given when it can be carried out, and
 * otherwise a switch that is off and disabled. installedUpdatesSwitch takes a finished
 * notifications switch, so it follows what that switch shows and not the stored setting.
 */
#include "SettingsRules.h"

#include "Strings.generated.h"

namespace SettingsRules {

bool isTester(const pello::Snapshot& snapshot) {
  return snapshot.account && snapshot.account->account.tester;
}

bool approvalRowShown(const std::optional<std::filesystem::path>& sandboxRoot,
                      bool launchAtLogin, LaunchAtLogin::State loginItem) {
  return !sandboxRoot && launchAtLogin && loginItem == LaunchAtLogin::State::needsApproval;
}

std::optional<QString> loginItemUnavailable(bool sandboxed, LaunchAtLogin::State loginItem) {
  // The sandbox is tested first, so its reason wins when both apply.
  if (sandboxed) return L10n::settingsLaunchAtLoginSandbox();
  if (loginItem == LaunchAtLogin::State::unavailable) return L10n::settingsLaunchAtLoginUnavailable();
  return std::nullopt;
}

SwitchState loginItemSwitch(bool sandboxed, bool launchAtLogin, LaunchAtLogin::State loginItem) {
  if (auto reason = loginItemUnavailable(sandboxed, loginItem)) return {false, false, *reason};
  return {launchAtLogin, true, {}};
}

SwitchState notificationsSwitch(bool notifications, NotificationPermission permission) {
  if (permission == NotificationPermission::denied)
    return {false, false, L10n::settingsNotificationsUnavailable()};
  return {notifications, true, {}};
}

SwitchState installedUpdatesSwitch(const SwitchState& notifications, bool installedUpdates) {
  // With the permission denied, a stored wish for notifications still arrives here as off.
  if (!notifications.on) return {false, false, {}};
  return {installedUpdates, true, {}};
}

bool betaDisabled(const pello::Snapshot& snapshot) {
  return isTester(snapshot) && snapshot.settings.alphaChannel;
}

AppLists::Apps appsTabList(const pello::Snapshot& snapshot, const QCollator& collator) {
  AppLists::Apps kept;
  for (const auto& app : snapshot.apps) {
    if (!app.installed) continue;
    switch (app.installed->source) {
      case pello::InstallSource::store:
      case pello::InstallSource::packageManager:
      case pello::InstallSource::flatpak:
        // This moves the loop on to the next app, while the break below only leaves the switch.
        continue;
      case pello::InstallSource::pello:
      case pello::InstallSource::direct:
        kept.push_back(app);
        break;
    }
  }
  return AppLists::sortedByName(std::move(kept), collator);
}

}  // namespace SettingsRules

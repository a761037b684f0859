#include "SettingsRules.h"

namespace SettingsRules {

bool isTester(const pello::Snapshot& snapshot) {
  return snapshot.account && snapshot.account->account.tester;
}

bool approvalRowShown(const std::optional<std::filesystem::path>& sandboxRoot,
                      bool launchAtLogin, LaunchAtLogin::State loginItem) {
  return !sandboxRoot && launchAtLogin && loginItem == LaunchAtLogin::State::needsApproval;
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

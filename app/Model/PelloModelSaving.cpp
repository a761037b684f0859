// What the model hands to its worker so that the main thread never waits on a disk: the
// settings into the engine (which saves them with fsync), "interface.json", the login item
// and the quit requests with their scan of the processes. The new values show at once;
// the engine's own come back with the refresh after each call.
#include "PelloModel.h"

#include <QCoreApplication>

#include "Log.h"

struct PelloModel::InterfaceSave {
  std::mutex lock;
  std::optional<InterfaceState> next;
};

void PelloModel::saveInterface() {
  if (!store_) return;
  if (!interfaceSave_) interfaceSave_ = std::make_shared<InterfaceSave>();
  {
    std::lock_guard guard(interfaceSave_->lock);
    // A write already waiting takes the newer state instead.
    if (std::exchange(interfaceSave_->next, interface_)) return;
  }
  worker_->post([save = interfaceSave_, store = *store_] {
    std::optional<InterfaceState> state;
    {
      std::lock_guard guard(save->lock);
      state = std::exchange(save->next, std::nullopt);
    }
    if (state) store.save(*state);
  });
}

void PelloModel::applyLoginItem(bool enabled) {
  if (!services_.applyLoginItem) return;
  worker_->post([apply = services_.applyLoginItem, enabled, sandboxed = sandboxed()] {
    apply(enabled, sandboxed);
  });
}

void PelloModel::sendSettings(pello::PelloSettings shown,
                              std::function<void(pello::PelloEngineProtocol&)> call) {
  settingsOnTheWay_ = shown;
  ++settingsCallsOnTheWay_;
  if (shown != snapshot_.settings) {
    snapshot_.settings = std::move(shown);
    Q_EMIT snapshotChanged();
    Q_EMIT listsChanged();
  }
  worker_->post([engine = engine_, call = std::move(call), guard = guard_] {
    call(*engine);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [guard] {
          if (auto model = *guard) model->settingsCallEnded();
        },
        Qt::QueuedConnection);
  });
}

void PelloModel::settingsCallEnded() {
  if (--settingsCallsOnTheWay_ == 0) settingsOnTheWay_.reset();
  refresh();
}

void PelloModel::updateSettings(const std::function<void(SettingsDraft&)>& edit) {
  SettingsDraft draft = snapshot_.settings;
  const bool oldLaunchAtLogin = snapshot_.settings.launchAtLogin;
  if (edit) edit(draft);
  // The login item follows the wish even when the engine refused to store it.
  std::function<void(bool, bool)> applyLoginItem;
  if (draft.launchAtLogin != oldLaunchAtLogin) applyLoginItem = services_.applyLoginItem;
  sendSettings(draft, [draft, applyLoginItem, sandboxed = sandboxed()](
                          pello::PelloEngineProtocol& engine) {
    try {
      engine.setSettings(draft);
    } catch (const std::exception& error) {
      Log::pello().error(std::string("Couldn't save settings: ") + error.what());
    }
    if (applyLoginItem) applyLoginItem(draft.launchAtLogin, sandboxed);
  });
}

void PelloModel::setOverrides(const std::string& productId, std::optional<bool> automaticUpdates,
                              std::optional<bool> betaChannel) {
  pello::PelloSettings shown = snapshot_.settings;
  shown.set_app(productId, automaticUpdates, betaChannel);
  sendSettings(std::move(shown), [productId, automaticUpdates,
                                  betaChannel](pello::PelloEngineProtocol& engine) {
    try {
      engine.setAppSettings(productId, automaticUpdates, betaChannel);
    } catch (const std::exception& error) {
      Log::pello().error("Couldn't save " + productId + "'s settings: " + error.what());
    }
  });
}

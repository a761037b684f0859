#pragma once
// The application's object graph, built once in order: start-up configuration, engine
// (or the fallback engine), account model, notifier, interface store, central model, main
// window, Settings window, self-update and tray item. It starts the model, decides whether the window opens
// at launch, and shuts down in order at quit. Main thread only.

#include <pello/engine.h>

#include <QObject>
#include <memory>
#include <string>
#include <vector>

#include "PelloEnvironment.h"

namespace zembrot::kit {
class CallbackSource;
}

class AccountKit;
class LivePermissions;
class AccountModel;
class ActivationPolicy;
class Bundle;
class MainWindowController;
class PelloModel;
class SelfUpdater;
class SettingsWindowController;
class TrayItem;
class WindowObservers;

class AppDelegate final : public QObject {
  Q_OBJECT

 public:
  // Sign-in callbacks the single-instance channel hands over arrive at `callbacks`.
  AppDelegate(PelloEnvironment environment, const Bundle& bundle,
              std::vector<std::string> arguments,
              std::shared_ptr<zembrot::kit::CallbackSource> callbacks, QObject* parent = nullptr);
  ~AppDelegate() override;

  // Shows the window unless this is a relaunch or a login launch after the welcome, and
  // starts the model (the engine's work) and the tray item: at once without a window,
  // else once the window has drawn its first frame, so that neither the engine nor the
  // session bus stands between the launch and that frame.
  void finishLaunching(bool withTray);
  // Stops the model, puts a staged self-update in place without a new copy, and ends the
  // account kit's thread.
  void terminate();

  void showWindow();
  // Shows the Settings window on the model's `settingsTab`, or brings it to the front.
  void openSettings();

  PelloModel& model() { return *model_; }
  MainWindowController& windows() { return *windows_; }
  SettingsWindowController& settings() { return *settings_; }

 private:
  PelloEnvironment environment_;
  std::vector<std::string> arguments_;
  std::shared_ptr<pello::PelloEngineProtocol> engine_;
  std::shared_ptr<AccountKit> kit_;
  std::unique_ptr<AccountModel> account_;
  std::shared_ptr<LivePermissions> permissions_;
  std::unique_ptr<PelloModel> model_;
  std::shared_ptr<ActivationPolicy> policy_;
  std::unique_ptr<MainWindowController> windows_;
  std::unique_ptr<SettingsWindowController> settings_;
  std::unique_ptr<WindowObservers> observers_;
  std::unique_ptr<SelfUpdater> updater_;
  std::unique_ptr<TrayItem> tray_;
  bool servicesStarted_ = false;
  bool terminated_ = false;

  void startServices(bool withTray);
};

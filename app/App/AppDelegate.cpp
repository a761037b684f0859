/*
 * Builds the application's objects, ties them together through callbacks and runs launch and quit.
 * The constructor creates all of them except the tray item and the window observers.
 * finishLaunching connects the model's callbacks and opens the window if this launch wants one;
 * startServices then starts the model, directly or after the first frame. terminate stops the
 * running work, and the destructor takes the objects apart. Callbacks that reach back to this
 * object hold a QPointer, so one that outlives it does nothing.
 */
#include "AppDelegate.h"

#include <QCoreApplication>
#include <QLocale>
#include <QQuickWindow>
#include <QTimer>

#include "AccountModel.h"
#include "ActivationPolicy.h"
#include "Bundle.h"
#include "AfterFirstFrame.h"
#include "EngineStartup.h"
#include "InterfaceStore.h"
#include "LaunchAtLogin.h"
#include "LogNotifier.h"
#include "MainWindowController.h"
#include "PelloModel.h"
#include "SelfUpdater.h"
#include "SettingsWindowController.h"
#include "SystemNotifier.h"
#include "SystemPermissions.h"
#include "TrayItem.h"
#include "WindowObservers.h"

AppDelegate::AppDelegate(PelloEnvironment environment, const Bundle& bundle,
                         std::vector<std::string> arguments,
                         std::shared_ptr<zembrot::kit::CallbackSource> callbacks, QObject* parent)
    : QObject(parent), environment_(std::move(environment)), arguments_(std::move(arguments)) {
  // Later objects are built from earlier ones, so the order is fixed: the model takes the engine,
  // account and permissions, and both window controllers and the updater take the model.
  engine_ = startEngine(environment_.engineConfig(QLocale()));
  kit_ = environment_.makeAccountKit(bundle, std::move(callbacks));
  account_ = std::make_unique<AccountModel>(kit_, environment_.accountsURL);
  // A sandbox or a run from the build tree gets the log notifier; both conditions must be clear
  // before the system one is used.
  std::shared_ptr<Notifier> notifier;
  if (environment_.sandboxRoot || !bundle.isAppBundle())
    notifier = std::make_shared<LogNotifier>();
  else
    notifier = std::make_shared<SystemNotifier>();
  permissions_ = std::make_shared<LivePermissions>(
      environment_.sandboxRoot, RunningCopy{bundle.path(), bundle.isAppBundle()});
  model_ = std::make_unique<PelloModel>(engine_, account_.get(), environment_,
                                        InterfaceStore(environment_.dataDirectory), notifier,
                                        permissions_);
  policy_ = ActivationPolicy::system();
  windows_ = std::make_unique<MainWindowController>(*model_, !environment_.sandboxRoot);
  settings_ = std::make_unique<SettingsWindowController>(*model_, windows_->engine());
  updater_ = std::make_unique<SelfUpdater>(*model_, engine_);
}

AppDelegate::~AppDelegate() {
  // Users go before what they use: the tray, both window controllers and the updater were given
  // the model, and the model a plain pointer to the account, so those two go last.
  observers_.reset();
  tray_.reset();
  // The Settings window lives in the main window controller's engine.
  settings_.reset();
  windows_.reset();
  updater_.reset();
  model_.reset();
  account_.reset();
}

void AppDelegate::finishLaunching(bool withTray) {
  QPointer<AppDelegate> self(this);
  model_->onShowWindow = [self] {
    if (self) self->showWindow();
  };
  model_->onQuietMoment = [self] {
    if (self) self->updater_->applyIfQuiet();
  };
  model_->onOpenSettings = [self] {
    if (self) self->openSettings();
  };
  // The last titled window closed: a quiet moment, once the close has been handled.
  observers_ = std::make_unique<WindowObservers>(policy_, [self] {
    if (self) self->updater_->applyIfQuiet();
  });
  // A relaunch stays without a window. A login launch does so only once the welcome is completed;
  // before that it opens the window like a manual launch.
  const bool showsWindow =
      !environment_.relaunched &&
      !(LaunchAtLogin::launchedAtLogin(arguments_) && model_->interfaceState().hasCompletedWelcome);
  if (!showsWindow) {
    startServices(withTray);
    return;
  }
  showWindow();
  QQuickWindow* window = windows_->window();
  if (!window) {
    startServices(withTray);
    return;
  }
  afterFirstFrame(*window, this, [self, withTray] {
    if (self) self->startServices(withTray);
  });
}

void AppDelegate::startServices(bool withTray) {
  // The first-frame callback can arrive after terminate and must not start the model then;
  // servicesStarted_ limits the rest to one run.
  if (terminated_ || std::exchange(servicesStarted_, true)) return;
  QPointer<AppDelegate> self(this);
  model_->start();
  permissions_->removeMoveLeftovers();
  if (withTray) {
    TrayItem::Actions actions;
    actions.showWindow = [self] {
      if (self) self->showWindow();
    };
    actions.openSettings = [self] {
      // From the tray the application may have no window yet: it becomes a regular one
      // first, so the window comes up in front.
      if (!self) return;
      self->policy_->set(ActivationPolicy::Policy::regular);
      self->openSettings();
    };
    actions.quit = [] { QCoreApplication::quit(); };
    tray_ = std::make_unique<TrayItem>(*model_, engine_, actions);
  }
}

void AppDelegate::terminate() {
  if (std::exchange(terminated_, true)) return;
  model_->stop();
  updater_->applyAtQuit();
  // Last: the engine may still have asked for a token until the model stopped. A stopped
  // kit answers such calls at once.
  if (kit_) kit_->stop();
}

void AppDelegate::showWindow() {
  policy_->set(ActivationPolicy::Policy::regular);
  windows_->show();
}

void AppDelegate::openSettings() { settings_->show(); }

#pragma once
// The application's one central model: starts the engine, applies its events on the main
// thread, keeps the interface state, derives the app lists and carries every user intent
// to the engine and "interface.json". Main thread only. Its work is spread by concern:
// PelloModel.cpp (start, stop, refresh, settings, plain state), PelloModelEvents.cpp,
// PelloModelIntents.cpp, PelloModelNotifications.cpp, PelloModelLists.cpp,
// PelloModelSaving.cpp (what runs on the worker) and PelloModelValues.cpp (what QML reads).

#include <pello/engine.h>

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "AccountModel.h"
#include "AppLists.h"
#include "AppValues.h"
#include "InterfaceStore.h"
#include "ListModels.h"
#include "ModelServices.h"
#include "Navigation.h"
#include "Notifier.h"
#include "OnboardingHost.h"
#include "PelloEnvironment.h"
#include "PrimaryAction.h"
#include "SystemPermissions.h"

class ConditionsMonitor;
class EventOutbox;
class EventPump;
class Onboarding;

// Every settings change is an edit of a draft pushed whole to the engine.
using SettingsDraft = pello::PelloSettings;

class PelloModel final : public QObject, public OnboardingHost {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The application makes the one model")

  // The snapshot's own facts (account, check, catalog, count of updates); its apps reach
  // QML through `lists` and the shell.
  Q_PROPERTY(QVariantMap snapshot READ snapshotValue NOTIFY snapshotChanged)
  Q_PROPERTY(QVariantMap liveProgress READ liveProgressValue NOTIFY liveProgressChanged)
  Q_PROPERTY(QVariantMap interface READ interfaceValue NOTIFY interfaceChanged)
  Q_PROPERTY(QString pelloUpdateReady READ pelloUpdateReadyValue NOTIFY pelloUpdateReadyChanged)
  Q_PROPERTY(SidebarSection section READ section WRITE setSection NOTIFY sectionChanged)
  Q_PROPERTY(QStringList path READ pathValue WRITE setPathValue NOTIFY pathChanged)
  Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
  Q_PROPERTY(QString discoverCategory READ discoverCategoryValue WRITE setDiscoverCategoryValue
                 NOTIFY discoverCategoryChanged)
  Q_PROPERTY(LibraryFilter libraryFilter READ libraryFilter WRITE setLibraryFilter NOTIFY
                 libraryFilterChanged)
  Q_PROPERTY(SettingsTab settingsTab READ settingsTab WRITE setSettingsTab NOTIFY
                 settingsTabChanged)
  Q_PROPERTY(QString signedInName READ signedInNameValue NOTIFY signedInNameChanged)
  Q_PROPERTY(qint64 searchRequests READ searchRequests NOTIFY searchRequestsChanged)
  // The account model's: false in a build without account features.
  Q_PROPERTY(bool signInAvailable READ signInAvailable CONSTANT)

  // The lists as the screens' views show them, kept by id (ListModels.h).
  Q_PROPERTY(ListModels* lists READ lists CONSTANT)
  // The same lists as plain arrays, for readers that neither show progress nor keep
  // delegates: made afresh on each read, announced on each refresh but never on progress.
  Q_PROPERTY(QVariantList discoverApps READ discoverAppsValue NOTIFY listsChanged)
  Q_PROPERTY(QStringList discoverCategories READ discoverCategoriesValue NOTIFY listsChanged)
  Q_PROPERTY(QVariantList discoverGridApps READ discoverGridAppsValue NOTIFY listsChanged)
  Q_PROPERTY(QVariantList comingSoonApps READ comingSoonAppsValue NOTIFY listsChanged)
  Q_PROPERTY(QVariantList featuredApps READ featuredAppsValue NOTIFY listsChanged)
  Q_PROPERTY(QVariantList libraryApps READ libraryAppsValue NOTIFY listsChanged)
  Q_PROPERTY(QVariantList adoptedApps READ adoptedAppsValue NOTIFY listsChanged)

  Q_PROPERTY(bool showsInMenuBar READ showsInMenuBar WRITE setShowsInMenuBar NOTIFY
                 interfaceChanged)
  Q_PROPERTY(bool notifiesInstalledUpdates READ notifiesInstalledUpdates WRITE
                 setNotifiesInstalledUpdates NOTIFY interfaceChanged)
  Q_PROPERTY(QObject* onboardingModel READ onboardingModel WRITE setOnboardingModel NOTIFY
                 onboardingModelChanged)

 public:
  // The settings window's tabs, in order.
  enum class SettingsTab { general, updates, apps, about };
  Q_ENUM(SettingsTab)

  // `permissions` are the system's (`LivePermissions`) in the application; `store` none
  // means the interface state is never written.
  PelloModel(std::shared_ptr<pello::PelloEngineProtocol> engine, AccountModel* account,
             PelloEnvironment environment, std::optional<InterfaceStore> store,
             std::shared_ptr<Notifier> notifier, std::shared_ptr<SystemPermissions> permissions,
             ModelServices services = ModelServices::system(), QObject* parent = nullptr);
  ~PelloModel() override;

  void start();
  // Whether `start` has run: the engine runs and its events reach the model.
  bool started() const { return pump_ != nullptr; }
  // Ends the pump, the monitor and the timer, and waits for the writes already handed to
  // the worker, so the files hold the last values.
  void stop();
  void refresh();
  void handle(const pello::PelloEvent& event);
  void respond(const notification::Response& response);

  // The app with this id, else the manager's own record with it, else none.
  std::optional<pello::AppView> app(const std::string& productId) const;
  void updateSettings(const std::function<void(SettingsDraft&)>& edit);

  // Intents.
  void perform(const PrimaryAction& action, const pello::AppView& app);
  Q_INVOKABLE void perform(const PrimaryAction& action, const QString& productId);
  Q_INVOKABLE void open(const QString& productId);
  Q_INVOKABLE void updateAll();
  void retry(const pello::AppView& app);
  Q_INVOKABLE void retry(const QString& productId);
  void reportProblem(const pello::AppView& app);
  Q_INVOKABLE void reportProblem(const QString& productId);
  void openWebsite(const pello::AppView& app);
  Q_INVOKABLE void openWebsite(const QString& productId);
  Q_INVOKABLE void requestSearch();
  // Opens the Settings window, or brings it to the front, on the current `settingsTab`.
  Q_INVOKABLE void openSettings();
  void setOverrides(const std::string& productId, std::optional<bool> automaticUpdates,
                    std::optional<bool> betaChannel);
  Q_INVOKABLE void setAutomaticUpdates(const QString& productId, bool value);
  Q_INVOKABLE void setBeta(const QString& productId, bool value);
  Q_INVOKABLE void restartToUpdate(const QString& productId);
  // Marks the roll-back as the user's own before the engine starts it, so its outcome is
  // announced.
  Q_INVOKABLE void rollback(const QString& productId);
  Q_INVOKABLE void showInFiles(const QString& productId);
  // The app's menu as QML shows it: the visible items of `appMenuItems`, made afresh.
  Q_INVOKABLE QVariantList appMenu(const QString& productId) const;
  // What a menu item does; a switch passes the value it was switched to.
  Q_INVOKABLE void triggerAppMenu(const QString& productId, const QString& itemId, bool checked);
  Q_INVOKABLE void dismissAdoptionNote();
  Q_INVOKABLE void signIn();
  // `done` gets whether the account kit holds a session once the sign-in has ended.
  void signIn(std::function<void(bool signedIn)> done);
  Q_INVOKABLE void signOut();
  // The About tab's links and the account's web page, through the URL opener.
  Q_INVOKABLE void openPrivacyPage();
  Q_INVOKABLE void openLicences();
  Q_INVOKABLE void openAccountPage();
  // The manager's own update, marked as the user's before the engine starts it.
  Q_INVOKABLE void updateSelf();
  // The settings screen's switches, by field name ("automaticUpdates", "notifications", …),
  // and its install location picker; each goes through `updateSettings`.
  Q_INVOKABLE void setSetting(const QString& field, bool value);
  Q_INVOKABLE void setInstallLocation(int location);
  // The live numbers of one download, {received, total}; empty when none.
  Q_INVOKABLE QVariantMap progressFor(const QString& productId) const;

  // OnboardingHost.
  bool showsInMenuBar() const override { return interface_.showsInMenuBar; }
  void setShowsInMenuBar(bool value) override;
  bool notifiesInstalledUpdates() const override { return interface_.notifiesInstalledUpdates; }
  void setNotifiesInstalledUpdates(bool value) override;
  void saveOnboardingStep(OnboardingStep step) override;
  Q_INVOKABLE void saveOnboardingStep(int step) { saveOnboardingStep(OnboardingStep(step)); }
  Q_INVOKABLE void completeWelcome() override;

  // State, for C++ readers.
  const PelloEnvironment& environment() const { return environment_; }
  const std::shared_ptr<pello::PelloEngineProtocol>& engine() const { return engine_; }
  const pello::Snapshot& snapshot() const { return snapshot_; }
  const std::map<std::string, DownloadProgress>& liveProgress() const { return liveProgress_; }
  const InterfaceState& interfaceState() const { return interface_; }
  const std::optional<std::string>& pelloUpdateReady() const { return pelloUpdateReady_; }
  // The staged self-update is gone (its put-in-place failed for good).
  void clearPelloUpdateReady();
  SidebarSection section() const { return section_; }
  void setSection(SidebarSection section);
  const std::vector<AppRoute>& path() const { return path_; }
  void setPath(std::vector<AppRoute> path);
  QString searchText() const { return searchText_; }
  void setSearchText(const QString& text);
  const std::optional<std::string>& discoverCategory() const { return discoverCategory_; }
  void setDiscoverCategory(std::optional<std::string> category);
  LibraryFilter libraryFilter() const { return libraryFilter_; }
  void setLibraryFilter(LibraryFilter filter);
  SettingsTab settingsTab() const { return settingsTab_; }
  void setSettingsTab(SettingsTab tab);
  const std::optional<std::string>& signedInName() const { return signedInName_; }
  qint64 searchRequests() const { return searchRequests_; }
  const std::set<std::string>& userInitiated() const { return userInitiated_; }
  const std::map<std::string, int>& announcedQuarter() const { return announcedQuarter_; }
  // Whether the system has a network, as the conditions monitor last said; none until it
  // has said, and in a model that runs no monitor.
  std::optional<bool> network() const { return network_; }
  void setNetwork(std::optional<bool> network);
  bool awaitingSignedInName() const { return awaitingSignedInName_; }
  // The model's clock (the services' `now`), in seconds since 1970.
  Seconds1970 nowSeconds() const;
  QObject* onboardingModel() const { return onboardingModel_; }
  void setOnboardingModel(QObject* model);
  // The first-run flow, made once from the permissions and the saved step, with this
  // model as its host; kept in `onboardingModel` until the welcome is completed.
  Q_INVOKABLE Onboarding* onboarding();
  std::shared_ptr<SystemPermissions> permissions() const { return permissions_; }
  // The account session the window's sign-in sheet follows; none without accounts.
  AccountModel* accountModel() const { return account_; }
  bool signInAvailable() const override { return account_ && account_->signInAvailable(); }

  ListModels* lists() const { return lists_; }
  // The derived lists, computed on each read.
  AppLists::Apps discoverApps() const;
  std::vector<std::string> discoverCategories() const;
  AppLists::Apps discoverGridApps() const;
  AppLists::Apps comingSoonApps() const;
  AppLists::Apps featuredApps() const;
  AppLists::Apps libraryApps() const;
  AppLists::Apps adoptedApps() const;

  // Set by the application: put a staged self-update in place now; show the main window;
  // show the Settings window.
  std::function<void()> onQuietMoment;
  std::function<void()> onShowWindow;
  std::function<void()> onOpenSettings;

 Q_SIGNALS:
  void snapshotChanged();
  void liveProgressChanged();
  void interfaceChanged();
  void pelloUpdateReadyChanged();
  void sectionChanged();
  void pathChanged();
  void searchTextChanged();
  void discoverCategoryChanged();
  void libraryFilterChanged();
  void settingsTabChanged();
  void signedInNameChanged();
  void searchRequestsChanged();
  void listsChanged();
  void onboardingModelChanged();
  void networkChanged();

 private:
  // Applies what the pump handed over, in order.
  void handleAll(std::vector<pello::PelloEvent> events);
  void handleProgress(const pello::event::progress& event);
  void handleUpdated(const pello::event::updated& event);
  void handleFailed(const pello::event::failed& event);
  void handleRolledBack(const pello::event::rolledBack& event);
  void announceProgress(const std::string& productId, std::uint64_t received,
                        std::uint64_t total);
  void syncLoginItem();
  void planNotifications();
  void postFailed(const std::string& productId, const std::string& name,
                  const std::string& version);
  void setInterface(InterfaceState state);
  // Writes `interface` on the worker; saves that pile up while one runs become one.
  void saveInterface();
  // Shows `shown` as the settings at once and hands `call` to the worker. Until every such
  // call has ended, refreshes keep showing the settings last sent; then the engine's own.
  void sendSettings(pello::PelloSettings shown,
                    std::function<void(pello::PelloEngineProtocol&)> call);
  void settingsCallEnded();
  // Brings the login item in line on the worker: it writes the autostart entry.
  void applyLoginItem(bool enabled);
  void setSignedInName(std::optional<std::string> name);
  // Empties `onboardingModel`, deleting the flow this model made.
  void releaseOnboarding();
  // Whether the first run has put the user's open-at-login choice into effect.
  bool firstRunChoseLoginItem() const;
  bool sandboxed() const { return environment_.sandboxRoot.has_value(); }
  std::optional<pello::AppView> appFor(const QString& productId) const;

  QVariantMap snapshotValue() const;
  QVariantMap liveProgressValue() const;
  QVariantMap interfaceValue() const;
  QString pelloUpdateReadyValue() const;
  QStringList pathValue() const;
  void setPathValue(const QStringList& ids);
  QString discoverCategoryValue() const;
  void setDiscoverCategoryValue(const QString& category);
  QString signedInNameValue() const;
  QVariantList discoverAppsValue() const;
  QStringList discoverCategoriesValue() const;
  QVariantList discoverGridAppsValue() const;
  QVariantList comingSoonAppsValue() const;
  QVariantList featuredAppsValue() const;
  QVariantList libraryAppsValue() const;
  QVariantList adoptedAppsValue() const;

  std::shared_ptr<pello::PelloEngineProtocol> engine_;
  QPointer<AccountModel> account_;
  PelloEnvironment environment_;
  std::optional<InterfaceStore> store_;
  std::shared_ptr<Notifier> notifier_;
  std::shared_ptr<SystemPermissions> permissions_;
  ModelServices services_;

  pello::Snapshot snapshot_;
  std::map<std::string, DownloadProgress> liveProgress_;
  InterfaceState interface_;
  std::optional<std::string> pelloUpdateReady_;
  SidebarSection section_ = SidebarSection::discover;
  std::vector<AppRoute> path_;
  QString searchText_;
  std::optional<std::string> discoverCategory_;
  LibraryFilter libraryFilter_ = LibraryFilter::all;
  SettingsTab settingsTab_ = SettingsTab::general;
  std::optional<std::string> signedInName_;
  qint64 searchRequests_ = 0;
  std::optional<bool> network_;

  ListModels* lists_ = nullptr;
  std::shared_ptr<SerialWorker> worker_;
  std::optional<pello::PelloSettings> settingsOnTheWay_;
  int settingsCallsOnTheWay_ = 0;
  // The interface state waiting for the worker, shared with the task that writes it.
  struct InterfaceSave;
  std::shared_ptr<InterfaceSave> interfaceSave_;
  QPointer<QObject> onboardingModel_;
  std::set<std::string> userInitiated_;
  std::map<std::string, int> announcedQuarter_;
  std::unique_ptr<EventPump> pump_;
  std::unique_ptr<ConditionsMonitor> conditions_;
  QTimer* timer_ = nullptr;
  bool awaitingSignedInName_ = false;
  // Lives on the main thread; foreign threads hold the pointer, only the main thread reads it.
  std::shared_ptr<QPointer<PelloModel>> guard_;
};

using SettingsTab = PelloModel::SettingsTab;


#include "PelloModel.h"

#include <QCoreApplication>
#include <QUrl>
#include <cmath>
#include <cstdlib>

#include "AppMenu.h"
#include "AppPresentation.h"
#include "Bundle.h"
#include "ConditionsMonitor.h"
#include "EventPump.h"
#include "Formatting.h"
#include "L10n.h"
#include "Log.h"
#include "Names.h"
#include "NotificationPlanner.h"
#include "UpdatesPresentation.h"

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

std::shared_ptr<SystemPermissions> livePermissions(const PelloEnvironment& environment) {
  std::optional<std::string> appImage;
  if (const char* value = std::getenv("APPIMAGE")) appImage = value;
  AppBundle bundle(QCoreApplication::applicationFilePath().toStdString(), appImage);
  return std::make_shared<LivePermissions>(environment, bundle);
}

}  // namespace

QVariantMap appValue(const pello::AppView& app) {
  QVariantMap value{
      {"id", qs(app.id)},
      {"name", qs(app.name)},
      {"tagline", qs(app.tagline)},
      {"category", qs(app.category)},
      {"accent", qs(app.accent)},
      {"website", qs(app.website)},
      {"listed", app.listed},
      {"iconUrl", app.iconUrl ? qs(*app.iconUrl) : QString()},
      {"installed", app.installed.has_value()},
      {"installedVersion", app.installed ? qs(app.installed->version) : QString()},
      {"latestVersion", app.latestVersion ? qs(*app.latestVersion) : QString()},
      {"screenshotCount", static_cast<int>(app.screenshots.size())},
  };
  return value;
}

namespace {

QString channelName(std::optional<pello::Channel> channel) {
  if (!channel) return {};
  switch (*channel) {
    case pello::Channel::stable: return QStringLiteral("stable");
    case pello::Channel::beta: return QStringLiteral("beta");
    case pello::Channel::alpha: return QStringLiteral("alpha");
  }
  return {};
}

}  // namespace

QVariantMap appValue(const pello::AppView& app, std::optional<DownloadProgress> progress) {
  QVariantMap value = appValue(app);
  const AppPresentation presentation{app, progress};
  value.insert({
      {"action", QVariant::fromValue(presentation.primaryAction())},
      {"chip", chipText(presentation.chip())},
      {"stateLine", presentation.stateLine()},
      {"accessibilityLabel", presentation.accessibilityLabel()},
      {"categoryName", Names::category(app.category)},
      {"categorySymbol", Names::categorySymbol(app.category)},
      {"gridPill", channelName(gridPillChannel(app))},
      {"libraryPill", channelName(libraryPillChannel(app))},
  });
  return value;
}

QVariantList appValues(const AppLists::Apps& apps) {
  QVariantList list;
  list.reserve(static_cast<qsizetype>(apps.size()));
  for (const auto& app : apps) list.push_back(appValue(app));
  return list;
}

QVariantList appValues(const AppLists::Apps& apps,
                       const std::map<std::string, DownloadProgress>& liveProgress) {
  QVariantList list;
  list.reserve(static_cast<qsizetype>(apps.size()));
  for (const auto& app : apps) {
    auto found = liveProgress.find(app.id);
    list.push_back(appValue(app, found == liveProgress.end()
                                     ? std::nullopt
                                     : std::optional<DownloadProgress>(found->second)));
  }
  return list;
}

PelloModel::PelloModel(std::shared_ptr<pello::PelloEngineProtocol> engine, AccountModel* account,
                       PelloEnvironment environment, std::optional<InterfaceStore> store,
                       std::shared_ptr<Notifier> notifier,
                       std::shared_ptr<SystemPermissions> permissions, ModelServices services,
                       QObject* parent)
    : QObject(parent),
      engine_(std::move(engine)),
      account_(account),
      environment_(std::move(environment)),
      store_(std::move(store)),
      notifier_(std::move(notifier)),
      permissions_(std::move(permissions)),
      services_(std::move(services)),
      guard_(std::make_shared<QPointer<PelloModel>>(this)) {
  if (!permissions_) permissions_ = livePermissions(environment_);
  if (!services_.now) services_.now = [] { return ModelServices::Clock::now(); };
  snapshot_ = engine_->snapshot();
  if (store_) interface_ = store_->load();
  if (account_) engine_->setAccount(account_->provider());
  if (notifier_) {
    notifier_->onResponse = [guard = guard_](const notification::Response& response) {
      if (auto model = *guard) model->respond(response);
    };
  }
}

PelloModel::~PelloModel() { stop(); }

// ---- start, stop, refresh ----------------------------------------------------------

void PelloModel::start() {
  engine_->start();

  pump_ = std::make_unique<EventPump>(engine_);
  pump_->start([guard = guard_](pello::PelloEvent event) {
    // The queued call runs on the main thread, in the engine's order; only there is the
    // guard read.
    // QCoreApplication::instance(), not qApp: where a GUI header came first, qApp casts to
    // QGuiApplication, which the model never needs and a console host doesn't have.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [guard, event = std::move(event)] {
          if (auto model = *guard) model->handle(event);
        },
        Qt::QueuedConnection);
  });

  if (services_.conditionSources) {
    auto sources = services_.conditionSources();
    auto engine = engine_;
    conditions_ = std::make_unique<ConditionsMonitor>(
        std::move(sources.network), std::move(sources.power),
        [engine](pello::SystemConditions conditions) { engine->setConditions(conditions); },
        [engine] { engine->checkForUpdates(); });
    conditions_->start();
  }

  if (!snapshot_.catalog.fetchedAt) engine_->checkForUpdates();

  // The engine's first check may run before the account's first sync ends, and nothing
  // else would tell it of a session found later.
  if (account_) {
    account_->syncProvider([guard = guard_] {
      auto model = *guard;
      if (model && model->account_ && model->account_->hasSession())
        model->engine_->accountChanged();
    });
  }

  syncLoginItem();

  timer_ = new QTimer(this);
  timer_->setInterval(services_.planInterval);
  connect(timer_, &QTimer::timeout, this, &PelloModel::planNotifications);
  timer_->start();

  refresh();
}

void PelloModel::stop() {
  if (pump_) pump_->stop();
  conditions_.reset();
  if (timer_) timer_->stop();
}

void PelloModel::refresh() {
  snapshot_ = engine_->snapshot();

  std::map<std::string, DownloadProgress> kept;
  for (const auto& [id, progress] : liveProgress_) {
    auto known = app(id);
    if (known && std::holds_alternative<pello::activity::downloading>(known->activity))
      kept.emplace(id, progress);
  }
  bool progressChanged = kept != liveProgress_;
  liveProgress_ = std::move(kept);
  // A category that left the catalog would leave the grid empty with no chip to clear it.
  bool categoryCleared = false;
  const auto categories = discoverCategories();
  if (discoverCategory_ && std::ranges::find(categories, *discoverCategory_) == categories.end()) {
    discoverCategory_.reset();
    categoryCleared = true;
  }
  Q_EMIT snapshotChanged();
  if (progressChanged) Q_EMIT liveProgressChanged();
  if (categoryCleared) Q_EMIT discoverCategoryChanged();
  Q_EMIT listsChanged();

  if (account_) account_->syncProvider();

  if (awaitingSignedInName_ && snapshot_.account) {
    awaitingSignedInName_ = false;
    setSignedInName(snapshot_.account->account.name);
    QTimer::singleShot(2500, this, [this] { setSignedInName(std::nullopt); });
  }

  planNotifications();

  bool quiet = std::ranges::all_of(snapshot_.apps, [](const pello::AppView& app) {
    return std::holds_alternative<pello::activity::idle>(app.activity) ||
           std::holds_alternative<pello::activity::waitingForQuit>(app.activity);
  });
  if (quiet && onQuietMoment) onQuietMoment();
}

std::optional<pello::AppView> PelloModel::app(const std::string& productId) const {
  for (const auto& app : snapshot_.apps)
    if (app.id == productId) return app;
  if (snapshot_.pello && snapshot_.pello->id == productId) return snapshot_.pello;
  return std::nullopt;
}

std::optional<pello::AppView> PelloModel::appFor(const QString& productId) const {
  return app(productId.toStdString());
}

void PelloModel::updateSettings(const std::function<void(SettingsDraft&)>& edit) {
  SettingsDraft draft = snapshot_.settings;
  const bool oldLaunchAtLogin = snapshot_.settings.launchAtLogin;
  if (edit) edit(draft);
  try {
    engine_->setSettings(draft);
  } catch (const std::exception& error) {
    Log::pello().error(std::string("Couldn't save settings: ") + error.what());
  }
  // The login item follows the wish even when the engine refused to store it.
  if (draft.launchAtLogin != oldLaunchAtLogin && services_.applyLoginItem)
    services_.applyLoginItem(draft.launchAtLogin, sandboxed());
  refresh();
}

void PelloModel::syncLoginItem() {
  if (sandboxed() || !interface_.hasCompletedWelcome) return;
  if (interface_.hasRegisteredLoginItem) {
    // The user removed the item in the system's settings: the setting follows.
    if (snapshot_.settings.launchAtLogin && services_.loginItemStatus &&
        services_.loginItemStatus() == LaunchAtLogin::Status::notRegistered)
      updateSettings([](SettingsDraft& draft) { draft.launchAtLogin = false; });
    return;
  }
  if (services_.applyLoginItem) services_.applyLoginItem(snapshot_.settings.launchAtLogin, false);
  auto state = interface_;
  state.hasRegisteredLoginItem = true;
  setInterface(std::move(state));
  saveInterface();
}

void PelloModel::planNotifications() {
  const InterfaceState before = interface_;
  InterfaceState state = interface_;
  auto notices = NotificationPlanner::due(nowSeconds(), snapshot_.apps,
                                          snapshot_.settings.notifications,
                                          state.notifiesInstalledUpdates, state);
  state.pruneRecent(nowSeconds());
  if (state != before) {
    setInterface(std::move(state));
    saveInterface();
  }
  if (notifier_)
    for (const auto& notice : notices) notifier_->deliver(notice);
}

// ---- events --------------------------------------------------------------------------

void PelloModel::handle(const pello::PelloEvent& event) {
  namespace ev = pello::event;
  std::visit(
      [this]<class E>(const E& e) {
        if constexpr (std::is_same_v<E, ev::changed> || std::is_same_v<E, ev::staged>) {
          refresh();
        } else if constexpr (std::is_same_v<E, ev::progress>) {
          auto progress = liveProgress_;
          progress[e.productId] = DownloadProgress{e.received, e.total};
          liveProgress_ = std::move(progress);
          Q_EMIT liveProgressChanged();
          // The lists' rows carry the action with its live fraction.
          Q_EMIT listsChanged();
          announceProgress(e.productId, e.received, e.total);
        } else if constexpr (std::is_same_v<E, ev::installed>) {
          userInitiated_.erase(e.productId);
          refresh();
        } else if constexpr (std::is_same_v<E, ev::updated>) {
          handleUpdated(e);
        } else if constexpr (std::is_same_v<E, ev::quitRequested>) {
          if (services_.quitApp) services_.quitApp(e.path, sandboxed());
        } else if constexpr (std::is_same_v<E, ev::failed>) {
          handleFailed(e);
        } else if constexpr (std::is_same_v<E, ev::rolledBack>) {
          handleRolledBack(e);
        } else if constexpr (std::is_same_v<E, ev::pelloUpdateReady>) {
          pelloUpdateReady_ = e.version;
          Q_EMIT pelloUpdateReadyChanged();
          if (onQuietMoment) onQuietMoment();
        } else {
          // accountChanged, signInFailed: the next refresh shows the account's state.
        }
      },
      event);
}

void PelloModel::handleUpdated(const pello::event::updated& event) {
  auto known = app(event.productId);
  const std::string name = known ? known->name : event.productId;
  const bool isManager = snapshot_.pello && snapshot_.pello->id == event.productId;
  if (!isManager) {
    auto state = interface_;
    state.recordUpdate(RecentUpdate{event.productId, name, event.fromVersion, event.toVersion,
                                    nowSeconds()});
    if (!userInitiated_.contains(event.productId))
      NotificationPlanner::quietUpdate(name, nowSeconds(), state);
    setInterface(std::move(state));
  }
  userInitiated_.erase(event.productId);
  saveInterface();
  refresh();
}

void PelloModel::handleFailed(const pello::event::failed& event) {
  const bool byUser = userInitiated_.erase(event.productId) > 0;
  refresh();
  if (byUser || !event.rolledBack) return;
  auto known = app(event.productId);
  if (known && known->installed) postFailed(event.productId, known->name, known->installed->version);
}

void PelloModel::handleRolledBack(const pello::event::rolledBack& event) {
  auto state = interface_;
  std::erase_if(state.recentUpdates, [&](const RecentUpdate& update) {
    return update.productId == event.productId && update.from == event.version;
  });
  setInterface(std::move(state));
  saveInterface();
  refresh();
  if (!event.automatic) return;
  if (auto known = app(event.productId)) postFailed(event.productId, known->name, event.version);
}

void PelloModel::postFailed(const std::string& productId, const std::string& name,
                            const std::string& version) {
  if (!snapshot_.settings.notifications || !notifier_) return;
  notifier_->deliver(notification::failed{productId, name, version});
}

void PelloModel::respond(const notification::Response& response) {
  if (auto restart = std::get_if<notification::response::restart>(&response)) {
    restartToUpdate(qs(restart->productId));
    return;
  }
  const auto& open = std::get<notification::response::open>(response);
  setSection(SidebarSection::updates);
  if (open.productId && app(*open.productId)) setPath({AppRoute{*open.productId}});
  if (onShowWindow) onShowWindow();
}

void PelloModel::restartToUpdate(const QString& productId) {
  const std::string id = productId.toStdString();
  userInitiated_.insert(id);
  try {
    engine_->restartToUpdate(id);
  } catch (const std::exception& error) {
    Log::pello().error(std::string("Restart to update: ") + error.what());
    refresh();
  }
}

void PelloModel::announceProgress(const std::string& productId, std::uint64_t received,
                                  std::uint64_t total) {
  if (total == 0) return;
  auto known = app(productId);
  if (!known) return;
  const double fraction = static_cast<double>(received) / static_cast<double>(total);
  const int quarter = static_cast<int>(std::trunc(4 * fraction));
  auto found = announcedQuarter_.find(productId);
  if (found != announcedQuarter_.end() ? found->second >= quarter : quarter <= 0) return;
  // After the last quarter the mark starts over, so the next download is announced again.
  announcedQuarter_[productId] = quarter < 4 ? quarter : 0;
  // More bytes than announced must not read as more than done.
  const double shown = std::min(fraction, 1.0);
  if (services_.announcer)
    services_.announcer->announce(L10n::format(u"a11y.progress", u"%1$@, %2$@ downloaded",
                                               {qs(known->name), Formatting::percent(shown)}));
}

// ---- intents -------------------------------------------------------------------------

void PelloModel::perform(const PrimaryAction& action, const pello::AppView& app) {
  using Kind = PrimaryAction::Kind;
  switch (action.kind) {
    case Kind::get:
      userInitiated_.insert(app.id);
      engine_->install(app.id);
      break;
    case Kind::open:
      open(qs(app.id));
      break;
    case Kind::update:
      userInitiated_.insert(app.id);
      engine_->update(app.id);
      break;
    case Kind::restartToUpdate:
      restartToUpdate(qs(app.id));
      break;
    case Kind::getFromWebsite:
      openWebsite(app);
      break;
    case Kind::progress:
    case Kind::comingSoon:
    case Kind::unavailable:
      break;
  }
}

void PelloModel::perform(const PrimaryAction& action, const QString& productId) {
  if (auto known = appFor(productId)) perform(action, *known);
}

void PelloModel::open(const QString& productId) {
  try {
    engine_->openApp(productId.toStdString());
  } catch (const std::exception& error) {
    Log::pello().error("Couldn't open " + productId.toStdString() + ": " + error.what());
  }
}

void PelloModel::updateAll() {
  for (const auto& app : UpdatesPresentation{snapshot_.apps}.available())
    if (app.available) userInitiated_.insert(app.id);
  engine_->updateAll();
}

void PelloModel::retry(const pello::AppView& app) {
  userInitiated_.insert(app.id);
  if (app.installed)
    engine_->update(app.id);
  else
    engine_->install(app.id);
}

void PelloModel::retry(const QString& productId) {
  if (auto known = appFor(productId)) retry(*known);
}

void PelloModel::reportProblem(const pello::AppView& app) {
  if (!environment_.supportEmail || !services_.urlOpener) return;
  // Only unreserved characters stay in the subject, so a name can't add mail headers.
  const QByteArray subject = QUrl::toPercentEncoding(qs(app.name));
  QUrl url(QStringLiteral("mailto:") + qs(*environment_.supportEmail) +
               QStringLiteral("?subject=") + QString::fromLatin1(subject),
           QUrl::StrictMode);
  if (url.isValid()) services_.urlOpener->open(url);
}

void PelloModel::reportProblem(const QString& productId) {
  if (auto known = appFor(productId)) reportProblem(*known);
}

void PelloModel::openWebsite(const pello::AppView& app) {
  // Any other scheme (file:, javascript:, a custom handler) would be dispatched as well.
  QUrl url(qs(app.website), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty()) return;
  if (services_.urlOpener) services_.urlOpener->open(url);
}

void PelloModel::openWebsite(const QString& productId) {
  if (auto known = appFor(productId)) openWebsite(*known);
}

void PelloModel::rollback(const QString& productId) {
  auto known = appFor(productId);
  if (!known) return;
  userInitiated_.insert(known->id);
  try {
    engine_->rollback(known->id);
  } catch (const std::exception& error) {
    Log::pello().error(std::string("Couldn't roll back: ") + error.what());
  }
}

void PelloModel::showInFiles(const QString& productId) {
  auto known = appFor(productId);
  if (!known || !known->installed || !services_.showInFiles) return;
  services_.showInFiles(qs(known->installed->path));
}

QVariantList PelloModel::appMenu(const QString& productId) const {
  QVariantList result;
  auto known = appFor(productId);
  if (!known) return result;
  for (const AppMenuItem& item : appMenuItems(*known, snapshot_)) {
    if (!item.visible) continue;
    result.push_back(QVariantMap{{"id", item.id},
                                 {"title", item.title},
                                 {"enabled", item.enabled},
                                 {"checkable", item.checkable},
                                 {"checked", item.checked},
                                 {"separatorBefore", item.separatorBefore}});
  }
  return result;
}

void PelloModel::triggerAppMenu(const QString& productId, const QString& itemId, bool checked) {
  if (itemId == u"open") open(productId);
  else if (itemId == u"website") openWebsite(productId);
  else if (itemId == u"showInFiles") showInFiles(productId);
  else if (itemId == u"rollBack") rollback(productId);
  else if (itemId == u"automaticUpdates") setAutomaticUpdates(productId, checked);
  else if (itemId == u"beta") setBeta(productId, checked);
}

void PelloModel::requestSearch() {
  setSection(SidebarSection::discover);
  setPath({});
  ++searchRequests_;
  Q_EMIT searchRequestsChanged();
}

void PelloModel::openSettings() {
  if (onOpenSettings) onOpenSettings();
}

void PelloModel::setOverrides(const std::string& productId, std::optional<bool> automaticUpdates,
                              std::optional<bool> betaChannel) {
  try {
    engine_->setAppSettings(productId, automaticUpdates, betaChannel);
  } catch (const std::exception& error) {
    Log::pello().error("Couldn't save " + productId + "'s settings: " + error.what());
  }
  refresh();
}

void PelloModel::setAutomaticUpdates(const QString& productId, bool value) {
  const std::string id = productId.toStdString();
  std::optional<bool> automatic;
  if (value != snapshot_.settings.automaticUpdates) automatic = value;
  const auto* entry = snapshot_.settings.app(id);
  setOverrides(id, automatic, entry ? entry->betaChannel : std::nullopt);
}

void PelloModel::setBeta(const QString& productId, bool value) {
  const std::string id = productId.toStdString();
  std::optional<bool> beta;
  if (value != snapshot_.settings.betaChannel) beta = value;
  const auto* entry = snapshot_.settings.app(id);
  setOverrides(id, entry ? entry->automaticUpdates : std::nullopt, beta);
}

void PelloModel::dismissAdoptionNote() {
  auto state = interface_;
  state.hasDismissedAdoptionNote = true;
  setInterface(std::move(state));
  saveInterface();
}

void PelloModel::signIn() {
  if (!account_) return;
  account_->signIn([guard = guard_](bool signedIn) {
    auto model = *guard;
    if (!model || !signedIn) return;
    model->awaitingSignedInName_ = true;
    model->engine_->accountChanged();
  });
}

void PelloModel::signOut() {
  if (!account_) return;
  account_->signOut([guard = guard_] {
    auto model = *guard;
    if (!model) return;
    model->engine_->accountChanged();
    model->refresh();
  });
}

void PelloModel::setSetting(const QString& field, bool value) {
  static const std::map<QString, bool SettingsDraft::*> fields{
      {"automaticUpdates", &SettingsDraft::automaticUpdates},
      {"betaChannel", &SettingsDraft::betaChannel},
      {"alphaChannel", &SettingsDraft::alphaChannel},
      {"launchAtLogin", &SettingsDraft::launchAtLogin},
      {"updatesOnMeteredConnections", &SettingsDraft::updatesOnMeteredConnections},
      {"updatesOnBattery", &SettingsDraft::updatesOnBattery},
      {"notifications", &SettingsDraft::notifications},
  };
  auto found = fields.find(field);
  if (found == fields.end()) return;
  updateSettings([member = found->second, value](SettingsDraft& draft) { draft.*member = value; });
}

void PelloModel::setInstallLocation(int location) {
  if (location < 1 || location > 3) return;
  updateSettings([location](SettingsDraft& draft) {
    draft.installLocation = static_cast<pello::InstallLocation>(location);
  });
}

QVariantMap PelloModel::progressFor(const QString& productId) const {
  auto found = liveProgress_.find(productId.toStdString());
  if (found == liveProgress_.end()) return {};
  return {{"received", QVariant::fromValue<qulonglong>(found->second.received)},
          {"total", QVariant::fromValue<qulonglong>(found->second.total)}};
}

void PelloModel::setShowsInMenuBar(bool value) {
  if (value == interface_.showsInMenuBar) return;
  auto state = interface_;
  state.showsInMenuBar = value;
  setInterface(std::move(state));
  saveInterface();
}

void PelloModel::setNotifiesInstalledUpdates(bool value) {
  if (value == interface_.notifiesInstalledUpdates) return;
  auto state = interface_;
  state.notifiesInstalledUpdates = value;
  setInterface(std::move(state));
  saveInterface();
}

void PelloModel::saveOnboardingStep(OnboardingStep step) {
  auto state = interface_;
  state.onboardingStep = step;
  setInterface(std::move(state));
  saveInterface();
}

void PelloModel::completeWelcome() {
  auto state = interface_;
  state.hasCompletedWelcome = true;
  state.onboardingStep.reset();
  std::optional<bool> wanted;
  if (!sandboxed()) {
    state.hasRegisteredLoginItem = true;
    switch (permissions_->loginItem()) {
      case LaunchAtLogin::State::on:
      case LaunchAtLogin::State::needsApproval:
        wanted = true;
        break;
      case LaunchAtLogin::State::off:
        wanted = false;
        break;
      case LaunchAtLogin::State::unavailable:
        break;
    }
  }
  setInterface(std::move(state));
  if (wanted && *wanted != snapshot_.settings.launchAtLogin)
    updateSettings([value = *wanted](SettingsDraft& draft) { draft.launchAtLogin = value; });
  saveInterface();
  setOnboardingModel(nullptr);
  setSection(SidebarSection::discover);
  setPath({});
}

// ---- plain state ---------------------------------------------------------------------

void PelloModel::setInterface(InterfaceState state) {
  if (state == interface_) return;
  interface_ = std::move(state);
  Q_EMIT interfaceChanged();
}

void PelloModel::saveInterface() {
  if (store_) store_->save(interface_);
}

Seconds1970 PelloModel::nowSeconds() const {
  return std::chrono::duration<double>(services_.now().time_since_epoch()).count();
}

void PelloModel::setSection(SidebarSection section) {
  if (section == section_) return;
  section_ = section;
  Q_EMIT sectionChanged();
  setPath({});
}

void PelloModel::setPath(std::vector<AppRoute> path) {
  if (path == path_) return;
  path_ = std::move(path);
  Q_EMIT pathChanged();
}

void PelloModel::setSearchText(const QString& text) {
  if (text == searchText_) return;
  searchText_ = text;
  Q_EMIT searchTextChanged();
  Q_EMIT listsChanged();
}

void PelloModel::setDiscoverCategory(std::optional<std::string> category) {
  if (category == discoverCategory_) return;
  discoverCategory_ = std::move(category);
  Q_EMIT discoverCategoryChanged();
  Q_EMIT listsChanged();
}

void PelloModel::setLibraryFilter(LibraryFilter filter) {
  if (filter == libraryFilter_) return;
  libraryFilter_ = filter;
  Q_EMIT libraryFilterChanged();
  Q_EMIT listsChanged();
}

void PelloModel::setSettingsTab(SettingsTab tab) {
  if (tab == settingsTab_) return;
  settingsTab_ = tab;
  Q_EMIT settingsTabChanged();
}

void PelloModel::setSignedInName(std::optional<std::string> name) {
  if (name == signedInName_) return;
  signedInName_ = std::move(name);
  Q_EMIT signedInNameChanged();
}

void PelloModel::setOnboardingModel(QObject* model) {
  if (model == onboardingModel_) return;
  onboardingModel_ = model;
  Q_EMIT onboardingModelChanged();
}

// ---- lists ---------------------------------------------------------------------------

AppLists::Apps PelloModel::discoverApps() const {
  return AppLists::discoverApps(snapshot_, searchText_);
}
std::vector<std::string> PelloModel::discoverCategories() const {
  return AppLists::discoverCategories(snapshot_);
}
AppLists::Apps PelloModel::discoverGridApps() const {
  return AppLists::discoverGridApps(snapshot_, discoverCategory_);
}
AppLists::Apps PelloModel::comingSoonApps() const { return AppLists::comingSoonApps(snapshot_); }
AppLists::Apps PelloModel::featuredApps() const { return AppLists::featuredApps(snapshot_); }
AppLists::Apps PelloModel::libraryApps() const {
  return AppLists::libraryApps(snapshot_, libraryFilter_, liveProgress_,
                               AppLists::libraryCollator());
}
AppLists::Apps PelloModel::adoptedApps() const { return AppLists::adoptedApps(snapshot_); }

// ---- QML values ----------------------------------------------------------------------

QVariantMap PelloModel::snapshotValue() const {
  QVariantMap value{
      {"apps", appValues(snapshot_.apps)},
      {"pello", snapshot_.pello ? QVariant(appValue(*snapshot_.pello)) : QVariant()},
      {"accountName", snapshot_.account ? qs(snapshot_.account->account.name) : QString()},
      {"signedIn", snapshot_.account.has_value()},
      {"checking", snapshot_.updates.checking},
      {"offline", snapshot_.catalog.offline},
      {"catalogFetched", snapshot_.catalog.fetchedAt.has_value()},
      {"catalogError", snapshot_.catalog.error ? qs(snapshot_.catalog.error->code) : QString()},
      {"availableUpdates", static_cast<int>(snapshot_.updates.available)},
  };
  return value;
}

QVariantMap PelloModel::liveProgressValue() const {
  QVariantMap value;
  for (const auto& [id, progress] : liveProgress_) value.insert(qs(id), progressFor(qs(id)));
  return value;
}

QVariantMap PelloModel::interfaceValue() const {
  return {
      {"hasCompletedWelcome", interface_.hasCompletedWelcome},
      {"onboardingStep",
       interface_.onboardingStep ? QString::fromUtf8(rawValue(*interface_.onboardingStep))
                                 : QString()},
      {"hasDismissedAdoptionNote", interface_.hasDismissedAdoptionNote},
      {"showsInMenuBar", interface_.showsInMenuBar},
      {"notifiesInstalledUpdates", interface_.notifiesInstalledUpdates},
      {"recentUpdateCount", static_cast<int>(interface_.recentUpdates.size())},
  };
}

void PelloModel::clearPelloUpdateReady() {
  if (!pelloUpdateReady_) return;
  pelloUpdateReady_.reset();
  Q_EMIT pelloUpdateReadyChanged();
}

QString PelloModel::pelloUpdateReadyValue() const {
  return pelloUpdateReady_ ? qs(*pelloUpdateReady_) : QString();
}

QStringList PelloModel::pathValue() const {
  QStringList ids;
  for (const auto& route : path_) ids.push_back(qs(route.id));
  return ids;
}

void PelloModel::setPathValue(const QStringList& ids) {
  std::vector<AppRoute> path;
  for (const auto& id : ids) path.push_back(AppRoute{id.toStdString()});
  setPath(std::move(path));
}

QString PelloModel::discoverCategoryValue() const {
  return discoverCategory_ ? qs(*discoverCategory_) : QString();
}

void PelloModel::setDiscoverCategoryValue(const QString& category) {
  setDiscoverCategory(category.isEmpty() ? std::nullopt
                                         : std::optional<std::string>(category.toStdString()));
}

QString PelloModel::signedInNameValue() const {
  return signedInName_ ? qs(*signedInName_) : QString();
}

QVariantList PelloModel::discoverAppsValue() const { return appValues(discoverApps(), liveProgress_); }
QStringList PelloModel::discoverCategoriesValue() const {
  QStringList keys;
  for (const auto& key : discoverCategories()) keys.push_back(qs(key));
  return keys;
}
QVariantList PelloModel::discoverGridAppsValue() const { return appValues(discoverGridApps(), liveProgress_); }
QVariantList PelloModel::comingSoonAppsValue() const { return appValues(comingSoonApps(), liveProgress_); }
QVariantList PelloModel::featuredAppsValue() const { return appValues(featuredApps(), liveProgress_); }
QVariantList PelloModel::libraryAppsValue() const { return appValues(libraryApps(), liveProgress_); }
QVariantList PelloModel::adoptedAppsValue() const { return appValues(adoptedApps(), liveProgress_); }

/*
 * Takes the central model from construction through start and refresh to stop, and holds the
 * setters of its plain state. Engine events come in on the pump, wait in an outbox and are applied
 * on the main thread by handleAll(), where several kinds end in refresh(). That method replaces
 * snapshot_, drops interface state that no longer fits it, syncs the list models and only then
 * signals. Work for the engine and the files goes through one worker, which stop() flushes last.
 */
#include "PelloModel.h"

#include <QCoreApplication>
#include <stdexcept>

#include "ConditionsMonitor.h"
#include "EventOutbox.h"
#include "EventPump.h"
#include "Log.h"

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
      lists_(new ListModels(*this, this)),
      guard_(std::make_shared<QPointer<PelloModel>>(this)) {
  // The application knows where it runs from, so it makes the live permissions itself.
  if (!permissions_) throw std::invalid_argument("PelloModel needs the system permissions");
  if (!services_.now) services_.now = [] { return ModelServices::Clock::now(); };
  worker_ = services_.worker ? services_.worker : std::make_shared<SerialWorker>("pello-writes");
  snapshot_ = engine_->snapshot();
  if (store_) interface_ = store_->load();
  // The lists read this model, so they are filled only now that the snapshot and the interface
  // state are in place.
  lists_->syncAll();
  // Done here and not in start(), so the engine has its account provider before it runs.
  if (account_) engine_->setAccount(account_->provider());
  if (notifier_) {
    // The notifier is shared and may outlive the model, so the callback holds the guard instead of
    // `this`; a response that comes later does nothing.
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
  auto outbox = std::make_shared<EventOutbox>();
  pump_->start([guard = guard_, outbox](std::vector<pello::PelloEvent> batch) {
    if (!outbox->post(std::move(batch))) return;
    // The queued call runs on the main thread and applies all that waits by then, in the
    // engine's order; only there is the guard read.
    // QCoreApplication::instance(), not qApp: where a GUI header came first, qApp casts to
    // QGuiApplication, which the model never needs and a console host doesn't have.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [guard, outbox] {
          auto events = outbox->take();
          if (auto model = *guard) model->handleAll(std::move(events));
        },
        Qt::QueuedConnection);
  });

  if (services_.conditionSources) {
    auto sources = services_.conditionSources();
    // The monitor's callbacks hold the engine itself, not the model, so they need no guard.
    auto engine = engine_;
    conditions_ = std::make_unique<ConditionsMonitor>(
        std::move(sources.network), std::move(sources.power),
        [engine](pello::SystemConditions conditions) { engine->setConditions(conditions); },
        [engine] { engine->checkForUpdates(); });
    // Connected before the monitor starts, so that its first report isn't missed.
    connect(conditions_.get(), &ConditionsMonitor::networkChanged, this,
            [this] { setNetwork(conditions_->satisfied()); });
    conditions_->start();
  }

  // No fetch time means the snapshot holds no fetched catalog, so a check is asked for at once.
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

// Also run by the destructor, perhaps on a model that never started, hence the null checks. The
// pump, monitor and timer end first, so they add no work behind the final flush.
void PelloModel::stop() {
  if (pump_) pump_->stop();
  conditions_.reset();
  if (timer_) timer_->stop();
  worker_->flush();
}

void PelloModel::refresh() {
  snapshot_ = engine_->snapshot();
  // The engine may not have the settings on their way yet; they stay in view until it has.
  if (settingsOnTheWay_) snapshot_.settings = *settingsOnTheWay_;

  // Live numbers stay only for apps the new snapshot still shows as downloading. With numbers for
  // A and B, once B is installed only A is kept, and the difference makes the progress signal go
  // out.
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
  // Checked before syncAll(), so the grid is built with the filter already cleared. The field is
  // reset directly because setDiscoverCategory() would sync the grid and signal halfway through
  // the refresh.
  const auto categories = discoverCategories();
  if (discoverCategory_ && std::ranges::find(categories, *discoverCategory_) == categories.end()) {
    discoverCategory_.reset();
    categoryCleared = true;
  }
  // State and lists are complete before the first signal, so a slot that reads the model never
  // meets a mix of old and new.
  lists_->syncAll();
  Q_EMIT snapshotChanged();
  if (progressChanged) Q_EMIT liveProgressChanged();
  if (categoryCleared) Q_EMIT discoverCategoryChanged();
  Q_EMIT listsChanged();

  if (account_) account_->syncProvider();

  if (awaitingSignedInName_ && snapshot_.account) {
    // Cleared first, so one sign-in shows the name once, for 2.5 seconds. The timer is bound to
    // this model and dies with it.
    awaitingSignedInName_ = false;
    setSignedInName(snapshot_.account->account.name);
    QTimer::singleShot(2500, this, [this] { setSignedInName(std::nullopt); });
  }

  planNotifications();

  // True for an empty list as well. The callback runs on every refresh that finds the apps quiet,
  // not just when they become so, and must bear being called repeatedly.
  bool quiet = std::ranges::all_of(snapshot_.apps, [](const pello::AppView& app) {
    return std::holds_alternative<pello::activity::idle>(app.activity) ||
           std::holds_alternative<pello::activity::waitingForQuit>(app.activity);
  });
  if (quiet && onQuietMoment) onQuietMoment();
}

// Looks through the apps first, then at the manager's own record. The result is a copy, so it
// stays valid when a refresh replaces the snapshot.
std::optional<pello::AppView> PelloModel::app(const std::string& productId) const {
  for (const auto& app : snapshot_.apps)
    if (app.id == productId) return app;
  if (snapshot_.pello && snapshot_.pello->id == productId) return snapshot_.pello;
  return std::nullopt;
}

std::optional<pello::AppView> PelloModel::appFor(const QString& productId) const {
  return app(productId.toStdString());
}

// Before the welcome is completed, or in a sandbox, the system's login items are left alone. After
// that the first pass applies the setting, and later passes only compare it with what the system
// reports.
void PelloModel::syncLoginItem() {
  if (sandboxed() || !interface_.hasCompletedWelcome) return;
  if (interface_.hasRegisteredLoginItem) {
    if (!snapshot_.settings.launchAtLogin || !services_.loginItemStatus) return;
    switch (services_.loginItemStatus()) {
      case LaunchAtLogin::Status::notRegistered:
        // The user removed the item in the system's settings: the setting follows.
        updateSettings([](SettingsDraft& draft) { draft.launchAtLogin = false; });
        break;
      case LaunchAtLogin::Status::stale:
        // The program moved since the entry was written: the entry follows it.
        applyLoginItem(true);
        break;
      case LaunchAtLogin::Status::enabled:
      case LaunchAtLogin::Status::notFound:
        break;
    }
    return;
  }
  // The mark is set even when the setting is off, so the next start compares instead of applying
  // again.
  applyLoginItem(snapshot_.settings.launchAtLogin);
  auto state = interface_;
  state.hasRegisteredLoginItem = true;
  setInterface(std::move(state));
  saveInterface();
}

// ---- plain state ---------------------------------------------------------------------

void PelloModel::setInterface(InterfaceState state) {
  // Only changes memory and signals; a caller that wants the state kept must call saveInterface()
  // too, as syncLoginItem() does.
  if (state == interface_) return;
  interface_ = std::move(state);
  Q_EMIT interfaceChanged();
}

Seconds1970 PelloModel::nowSeconds() const {
  // A floating-point duration keeps the fraction: 2500 ms after the epoch gives 2.5.
  return std::chrono::duration<double>(services_.now().time_since_epoch()).count();
}

void PelloModel::setSection(SidebarSection section) {
  if (section == section_) return;
  section_ = section;
  Q_EMIT sectionChanged();
  // A new section starts at its root, so a caller that wants a page open sets the path after the
  // section, as respond() does. Choosing the current section again returns above and keeps the
  // path.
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
  // The rows are synced before the signals, so listeners find lists that match the new text.
  lists_->syncDiscover();
  Q_EMIT searchTextChanged();
  Q_EMIT listsChanged();
}

void PelloModel::setDiscoverCategory(std::optional<std::string> category) {
  if (category == discoverCategory_) return;
  discoverCategory_ = std::move(category);
  lists_->syncGrid();
  Q_EMIT discoverCategoryChanged();
  Q_EMIT listsChanged();
}

void PelloModel::setLibraryFilter(LibraryFilter filter) {
  if (filter == libraryFilter_) return;
  libraryFilter_ = filter;
  lists_->syncLibrary();
  Q_EMIT libraryFilterChanged();
  Q_EMIT listsChanged();
}

void PelloModel::setSettingsTab(SettingsTab tab) {
  if (tab == settingsTab_) return;
  settingsTab_ = tab;
  Q_EMIT settingsTabChanged();
}

void PelloModel::setNetwork(std::optional<bool> network) {
  if (network == network_) return;
  network_ = network;
  Q_EMIT networkChanged();
}

void PelloModel::setSignedInName(std::optional<std::string> name) {
  if (name == signedInName_) return;
  signedInName_ = std::move(name);
  Q_EMIT signedInNameChanged();
}

void PelloModel::setOnboardingModel(QObject* model) {
  if (model == onboardingModel_) return;
  // Held through a QPointer: the setter takes no ownership, and the field turns null by itself,
  // without a signal, if the object is deleted elsewhere.
  onboardingModel_ = model;
  Q_EMIT onboardingModelChanged();
}

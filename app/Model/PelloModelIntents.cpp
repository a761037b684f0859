// The user's intents: what each one changes in the model, which engine operation it calls
// and what it writes to "interface.json".
#include "PelloModel.h"

#include <QUrl>

#include "AppFacts.h"
#include "AppMenu.h"
#include "Log.h"
#include "UpdatesPresentation.h"

// Does what the app's primary control promises. For get and update the id goes into userInitiated_
// before the engine is called, so the mark is already there when the outcome arrives.
void PelloModel::perform(const PrimaryAction& action, const pello::AppView& app) {
  using Kind = PrimaryAction::Kind;
  switch (action.kind) {
    case Kind::get:
      userInitiated_.insert(app.id);
      engine_->install(app.id);
      break;
    case Kind::open:
      open(toQString(app.id));
      break;
    case Kind::update:
      userInitiated_.insert(app.id);
      engine_->update(app.id);
      break;
    case Kind::restartToUpdate:
      restartToUpdate(toQString(app.id));
      break;
    case Kind::getFromWebsite:
      openWebsite(app);
      break;
    // These cases have no operation behind them. They are listed instead of covered by a default,
    // so a compiler that checks enum switches can point out a Kind added later.
    case Kind::progress:
    case Kind::comingSoon:
    case Kind::unavailable:
      break;
  }
}

// The form for callers that hold only an id. An id that appFor can't find is dropped silently, as
// in the other methods here that look up their app this way.
void PelloModel::perform(const PrimaryAction& action, const QString& productId) {
  if (auto known = appFor(productId)) perform(action, *known);
}

// An exception from the engine ends here as a log line, so the caller isn't told whether the app
// started.
void PelloModel::open(const QString& productId) {
  try {
    engine_->openApp(productId.toStdString());
  } catch (const std::exception& error) {
    Log::pello().error("Couldn't open " + productId.toStdString() + ": " + error.what());
  }
}

void PelloModel::updateAll() {
  // The marks must be set before the engine starts the batch. A listed app without an available
  // version gets none.
  for (const auto& app : UpdatesPresentation{snapshot_.apps}.available())
    if (app.available) userInitiated_.insert(app.id);
  engine_->updateAll();
}

// Picks the operation from the app's present state, not from what failed before: with an installed
// copy it updates, without one it installs.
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

// Opens a mail draft in the user's mail program. Without a support address or a URL opener it does
// nothing.
void PelloModel::reportProblem(const pello::AppView& app) {
  if (!environment_.supportEmail || !services_.urlOpener) return;
  // Only unreserved characters stay in the subject, so a name can't add mail headers.
  const QByteArray subject = QUrl::toPercentEncoding(toQString(app.name));
  // The encoded name turns "A & B" into "A%20%26%20B", so the "&" can't start another mail field.
  // StrictMode rejects a malformed address instead of repairing it, and then nothing opens.
  QUrl url(QStringLiteral("mailto:") + toQString(*environment_.supportEmail) +
               QStringLiteral("?subject=") + QString::fromLatin1(subject),
           QUrl::StrictMode);
  if (url.isValid()) services_.urlOpener->open(url);
}

void PelloModel::reportProblem(const QString& productId) {
  if (auto known = appFor(productId)) reportProblem(*known);
}

void PelloModel::openWebsite(const pello::AppView& app) {
  // The rule that decides whether the page shows a link.
  const auto link = AppFacts::websiteLink(toQString(app.website));
  if (link && services_.urlOpener) services_.urlOpener->open(link->url);
}

void PelloModel::openWebsite(const QString& productId) {
  if (auto known = appFor(productId)) openWebsite(*known);
}

// The lookup comes first, so an unknown id leaves no mark in userInitiated_. The mark is set
// before the call, as for an update.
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

// The path comes from the installed copy, so an app that is known but not installed has nothing to
// show.
void PelloModel::showInFiles(const QString& productId) {
  auto known = appFor(productId);
  if (!known || !known->installed || !services_.showInFiles) return;
  services_.showInFiles(toQString(known->installed->path));
}

// The menu as a list of maps for QML, empty for an unknown app. Hidden items are left out
// entirely, so an entry must be identified by its "id" and not by its position among the items of
// appMenuItems.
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

// The counterpart of appMenu: the texts compared here must stay equal to the item ids handed out
// there, since an id without a branch does nothing. `checked` is the state the user wants and
// matters only to the two toggles, "automaticUpdates" and "beta".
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
  // A counter and not a flag: a second request in a row still changes the value. It is raised
  // after the section and the path are set, so whoever reacts to the signal finds them in place.
  ++searchRequests_;
  Q_EMIT searchRequestsChanged();
}

void PelloModel::openSettings() {
  if (onOpenSettings) onOpenSettings();
}

// Stores an override only where the app differs from the general setting. With the general setting
// on, false is stored as false, while true becomes nullopt and the app follows the general
// setting.
void PelloModel::setAutomaticUpdates(const QString& productId, bool value) {
  const std::string id = productId.toStdString();
  std::optional<bool> automatic;
  if (value != snapshot_.settings.automaticUpdates) automatic = value;
  const auto* entry = snapshot_.settings.app(id);
  // setOverrides sends both values together, so the app's present beta override, or its absence,
  // has to go along unchanged.
  setOverrides(id, automatic, entry ? entry->betaChannel : std::nullopt);
}

// The mirror of setAutomaticUpdates: here the beta value is compared with the general one, and the
// automatic override is carried along.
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
  // setInterface has to come before saveInterface, which takes its copy from interface_. The other
  // way round, the old state would be queued for writing.
  setInterface(std::move(state));
  saveInterface();
}

void PelloModel::signOut() {
  if (!account_) return;
  // The answer may come after the model is gone, so the callback holds the shared guard and not
  // `this`. The engine hears of the account change before the refresh.
  account_->signOut([guard = guard_] {
    auto model = *guard;
    if (!model) return;
    model->engine_->accountChanged();
    model->refresh();
  });
}

// Maps a setting's name, as QML gives it, to the member of the draft that holds it. A new on/off
// setting needs an entry here, because a name outside the table is ignored.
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
  // The check keeps the cast below within the accepted values: 1, 2 and 3 pass, 0 and 4 are
  // dropped.
  if (location < 1 || location > 3) return;
  updateSettings([location](SettingsDraft& draft) {
    draft.installLocation = static_cast<pello::InstallLocation>(location);
  });
}

// An empty map means that no progress is known for the app, which differs from an entry with 0
// bytes received. Both amounts are passed as 64-bit numbers, so large downloads fit.
QVariantMap PelloModel::progressFor(const QString& productId) const {
  auto found = liveProgress_.find(productId.toStdString());
  if (found == liveProgress_.end()) return {};
  return {{"received", QVariant::fromValue<qulonglong>(found->second.received)},
          {"total", QVariant::fromValue<qulonglong>(found->second.total)}};
}

void PelloModel::setShowsInMenuBar(bool value) {
  // An unchanged value returns before the state is replaced, which also spares a write to disk.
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

// The step is kept in the interface state because onboarding() hands it to the flow it makes,
// which can then resume from there.
void PelloModel::saveOnboardingStep(OnboardingStep step) {
  auto state = interface_;
  state.onboardingStep = step;
  setInterface(std::move(state));
  saveInterface();
}

// Ends the first run: records it as done, brings the launch setting and the login item into line,
// drops the flow and shows Discover.
void PelloModel::completeWelcome() {
  auto state = interface_;
  state.hasCompletedWelcome = true;
  state.onboardingStep.reset();
  // Stays empty when the login item's state gives no reason to touch the setting.
  std::optional<bool> wanted;
  if (!sandboxed()) {
    state.hasRegisteredLoginItem = true;
    switch (permissions_->loginItem()) {
      case LaunchAtLogin::State::on:
      // An item that waits for approval counts as wanted. With the setting off, `wanted` becomes
      // true and the setting is turned on below.
      case LaunchAtLogin::State::needsApproval:
        wanted = true;
        break;
      case LaunchAtLogin::State::off:
        // Turned off by the first run's own choice, it is the user's wish. Otherwise no
        // step has set the login item yet: an "off" then says nothing of the user's wish,
        // so it never lowers the setting, and the item follows the setting instead.
        if (firstRunChoseLoginItem())
          wanted = false;
        else if (snapshot_.settings.launchAtLogin)
          permissions_->enableLoginItem();
        break;
      case LaunchAtLogin::State::unavailable:
        break;
    }
  }
  setInterface(std::move(state));
  // Calls the engine only for a real difference. With `wanted` true and the setting already on,
  // nothing is sent.
  if (wanted && *wanted != snapshot_.settings.launchAtLogin)
    updateSettings([value = *wanted](SettingsDraft& draft) { draft.launchAtLogin = value; });
  saveInterface();
  // Must come after the switch above, because firstRunChoseLoginItem reads the flow that this call
  // lets go.
  releaseOnboarding();
  setSection(SidebarSection::discover);
  setPath({});
}

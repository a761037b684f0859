/*
 * Answers QML's questions about settings, the login item, notifications, apps, the About tab and
 * the account by reading the model's current snapshot and environment each time, passing them
 * through the rules functions and packing the result into variant maps. The shell itself keeps
 * just what the snapshot can't tell: the last known login item state, the last notification
 * permission and whether a move is running. setModel() wires the model's signals to this object's
 * own, so QML rereads a property when something behind it changes. Without a model the getters
 * return empty values or false, and the actions do nothing.
 */
#include "SettingsShell.h"

#include "AboutRules.h"
#include "AccountRules.h"
#include "Log.h"
#include "SettingsRules.h"

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The strings are the values QML sees in about(). checkForUpdates shares the final return, so a
// value outside the enumerators also ends with a usable name. There is no default case, which lets
// a compiler that warns about unhandled enumerators point here when one is added.
QString statusName(AboutRules::SelfUpdateStatus::Kind kind) {
  using Kind = AboutRules::SelfUpdateStatus::Kind;
  switch (kind) {
    case Kind::move: return QStringLiteral("move");
    case Kind::ready: return QStringLiteral("ready");
    case Kind::checking: return QStringLiteral("checking");
    case Kind::available: return QStringLiteral("available");
    case Kind::checkForUpdates: break;
  }
  return QStringLiteral("checkForUpdates");
}

QVariantMap switchValue(const SettingsRules::SwitchState& state) {
  return {{"on", state.on}, {"enabled", state.enabled}, {"reason", state.reason}};
}

QString stateName(AccountRules::AccountScreenState state) {
  using State = AccountRules::AccountScreenState;
  switch (state) {
    case State::signedIn: return QStringLiteral("signedIn");
    case State::waiting: return QStringLiteral("waiting");
    case State::signedOut: break;
  }
  return QStringLiteral("signedOut");
}

}  // namespace

SettingsShell::SettingsShell(QObject* parent) : QObject(parent) {}

void SettingsShell::setModel(PelloModel* model) {
  // model_ is a QPointer and reads null once its model is destroyed, so setting null after that
  // counts as no change and emits nothing.
  if (model == model_) return;
  // Handles are kept because the connections have two senders, the model and its account model;
  // disconnecting from the model alone would leave the account's signals arriving here.
  for (const auto& connection : connections_) disconnect(connection);
  connections_.clear();
  model_ = model;
  if (model_) {
    // A new snapshot can change every group of properties: the approval row and both kinds of
    // switch read its settings, and about() and account() read it directly. A new getter that uses
    // the snapshot needs its notify signal in this list.
    connections_ << connect(model_, &PelloModel::snapshotChanged, this, [this] {
      Q_EMIT snapshotChanged();
      Q_EMIT approvalChanged();
      Q_EMIT notificationsChanged();
      Q_EMIT aboutChanged();
      Q_EMIT accountChanged();
    });
    connections_ << connect(model_, &PelloModel::pelloUpdateReadyChanged, this,
                            &SettingsShell::aboutChanged);
    // The installed-updates wish lives in the interface state.
    connections_ << connect(model_, &PelloModel::interfaceChanged, this,
                            &SettingsShell::notificationsChanged);
    if (AccountModel* account = model_->accountModel()) {
      connections_ << connect(account, &AccountModel::hasSessionChanged, this,
                              &SettingsShell::accountChanged);
      connections_ << connect(account, &AccountModel::signInStateChanged, this,
                              &SettingsShell::accountChanged);
    }
  }
  Q_EMIT modelChanged();
  Q_EMIT snapshotChanged();
  Q_EMIT aboutChanged();
  Q_EMIT accountChanged();
  // Emits approvalChanged only if the state differs from the cached one. The emit on the next line
  // is still needed, since a new model can change the row through its sandbox root or stored
  // setting while the login item's state stays the same.
  refreshLoginItem();
  Q_EMIT approvalChanged();
  // The permission may arrive after this returns. The emit that follows makes QML read the new
  // model's setting with the permission known so far, and the callback emits again if the answer
  // differs.
  refreshNotifications();
  Q_EMIT notificationsChanged();
}

QVariantMap SettingsShell::settings() const {
  if (!model_) return {};
  const auto& settings = model_->snapshot().settings;
  // QML looks these keys up by name, so renaming one breaks its readers silently. installLocation
  // crosses as the enumerator's number, which makes the enum's numbering part of what QML depends
  // on.
  return {
      {"automaticUpdates", settings.automaticUpdates},
      {"betaChannel", settings.betaChannel},
      {"alphaChannel", settings.alphaChannel},
      {"launchAtLogin", settings.launchAtLogin},
      {"installLocation", static_cast<int>(settings.installLocation)},
      {"updatesOnMeteredConnections", settings.updatesOnMeteredConnections},
      {"updatesOnBattery", settings.updatesOnBattery},
      {"notifications", settings.notifications},
  };
}

bool SettingsShell::tester() const {
  return model_ && SettingsRules::isTester(model_->snapshot());
}

bool SettingsShell::betaDisabled() const {
  return model_ && SettingsRules::betaDisabled(model_->snapshot());
}

// Uses the cached loginItem_, so the row is as fresh as the last refreshLoginItem().
bool SettingsShell::approvalRowShown() const {
  return model_ && SettingsRules::approvalRowShown(model_->environment().sandboxRoot,
                                                   model_->snapshot().settings.launchAtLogin,
                                                   loginItem_);
}

QVariantMap SettingsShell::loginItemSwitch() const {
  if (!model_) return {};
  return switchValue(SettingsRules::loginItemSwitch(model_->environment().sandboxRoot.has_value(),
                                                    model_->snapshot().settings.launchAtLogin,
                                                    loginItem_));
}

QVariantMap SettingsShell::notificationsSwitch() const {
  if (!model_) return {};
  return switchValue(
      SettingsRules::notificationsSwitch(model_->snapshot().settings.notifications, notifications_));
}

// Built on the notifications switch's state, worked out again from the same inputs, so whatever
// changes that switch can change this one. That is why both share notificationsChanged.
QVariantMap SettingsShell::installedUpdatesSwitch() const {
  if (!model_) return {};
  return switchValue(SettingsRules::installedUpdatesSwitch(
      SettingsRules::notificationsSwitch(model_->snapshot().settings.notifications, notifications_),
      model_->notifiesInstalledUpdates()));
}

QVariantList SettingsShell::apps() const {
  QVariantList result;
  if (!model_) return result;
  for (const auto& app :
       SettingsRules::appsTabList(model_->snapshot(), AppLists::libraryCollator())) {
    // A missing icon becomes an empty string, and beta is true for the beta channel alone; an app
    // on any other channel reads as false.
    result.push_back(QVariantMap{
        {"id", qs(app.id)},
        {"name", qs(app.name)},
        {"accent", qs(app.accent)},
        {"iconUrl", app.iconUrl ? qs(*app.iconUrl) : QString()},
        {"automaticUpdates", app.automaticUpdates},
        {"beta", app.channel == pello::Channel::beta},
    });
  }
  return result;
}

QVariantMap SettingsShell::about() const {
  if (!model_) return {};
  const auto& snapshot = model_->snapshot();
  const auto& environment = model_->environment();
  const auto status = AboutRules::selfUpdateStatus(model_->permissions()->location(),
                                                   environment.pelloPath,
                                                   model_->pelloUpdateReady(), snapshot);
  // The notes are optional, and hasReleaseNotes keeps "none" apart from notes that are empty text,
  // which would both reach QML as an empty string.
  const auto notes = AboutRules::releaseNotes(snapshot);
  return {
      {"version", qs(environment.pelloVersion)},
      {"status", statusName(status.kind)},
      {"statusVersion", qs(status.version)},
      {"busy", status.busy},
      {"upToDate", status.upToDate},
      {"hasReleaseNotes", notes.has_value()},
      {"releaseNotes", notes ? qs(*notes) : QString()},
      {"hasPrivacyLink",
       snapshot.pello && AboutRules::privacyUrl(snapshot.pello->website).has_value()},
      {"hasLicences", environment.licensesFile.has_value()},
      {"moving", moving_},
  };
}

QVariantMap SettingsShell::account() const {
  if (!model_) return {};
  const auto& snapshot = model_->snapshot();
  AccountModel* accountModel = model_->accountModel();
  // False without an account model as well, so accountScreenState() gets a plain answer in either
  // case.
  const bool hasSession = accountModel && accountModel->hasSession();
  QVariantList listed;
  for (const auto& app : snapshot.apps) {
    // Checked before adding, so the list stops at four and unlisted apps don't use up a place: if
    // the second of six apps is the only unlisted one, the first, third, fourth and fifth are
    // returned.
    if (listed.size() == 4) break;
    if (app.listed) listed.push_back(appValue(app));
  }
  return {
      {"state", stateName(AccountRules::accountScreenState(snapshot, hasSession))},
      {"name", snapshot.account ? qs(snapshot.account->account.name) : QString()},
      {"email", snapshot.account ? qs(snapshot.account->account.email) : QString()},
      {"signInFailed", accountModel && accountModel->signInState() ==
                                           AccountModel::SignInState::failed},
      {"apps", listed},
  };
}

void SettingsShell::refreshLoginItem() {
  if (!model_) return;
  setLoginItem(model_->permissions()->loginItem());
}

void SettingsShell::setLoginItem(LaunchAtLogin::State state) {
  if (state == loginItem_) return;
  loginItem_ = state;
  Q_EMIT approvalChanged();
}

void SettingsShell::refreshNotifications() {
  if (!model_) return;
  // The answer can come after this object is gone; the guarded pointer turns null then, where a
  // captured `this` would dangle.
  QPointer<SettingsShell> self(this);
  model_->permissions()->notificationPermission([self](NotificationPermission permission) {
    if (!self || permission == self->notifications_) return;
    self->notifications_ = permission;
    Q_EMIT self->notificationsChanged();
  });
}

void SettingsShell::openLoginItemsSettings() {
  // Only opens the system's settings. A change the user makes there shows after the next
  // refreshLoginItem().
  if (model_) model_->permissions()->openLoginItemsSettings();
}

void SettingsShell::moveToApplications() {
  if (!model_ || moving_) return;
  // Set before the request, so that a callback that runs at once can clear it; set afterwards, it
  // would overwrite that reset and block further presses.
  moving_ = true;
  Q_EMIT aboutChanged();
  QPointer<SettingsShell> self(this);
  model_->permissions()->moveToApplications([self](std::optional<std::string> failure) {
    // Logged before the check of `self`, so a failure is recorded even when the shell has been
    // destroyed meanwhile.
    if (failure) Log::pello().error("Couldn't move to Applications: " + *failure);
    // A move that succeeded stays busy while this copy ends and the moved one opens.
    if (!self || !failure) return;
    self->moving_ = false;
    Q_EMIT self->aboutChanged();
  });
}

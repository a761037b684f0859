/*
 * Drives a PelloModel from QML over a fake engine, a fake account kit and preview permissions that
 * the fixture shares with it. QML sets the properties first, then componentComplete builds the
 * model from them. Later calls change the fakes or hand the model an event, and the query methods
 * turn what the fakes and the log recorded into strings and maps that QML can compare. The
 * autostart entry and the licences file stay in the fixture's temporary folder.
 */
#include "SettingsFixture.h"

#include <mutex>

#include "SnapshotFixture.h"

// Both open and openedUrls take the lock, so the list can be read while another thread is adding
// to it.
class SettingsFixture::Opener final : public UrlOpener {
 public:
  void open(const QUrl& url) override {
    std::lock_guard guard(lock);
    urls << url.toString();
  }
  mutable std::mutex lock;
  QStringList urls;
};

namespace {

// Each table is read in both directions: the getters look for the value, the setters for the name.
// A name that isn't in the table leaves the permission as it was.
const std::pair<const char*, AppLocation> locations[] = {
    {"applications", AppLocation::applications},
    {"elsewhere", AppLocation::elsewhere},
    {"development", AppLocation::development},
};
const std::pair<const char*, LaunchAtLogin::State> loginStates[] = {
    {"on", LaunchAtLogin::State::on},
    {"off", LaunchAtLogin::State::off},
    {"needsApproval", LaunchAtLogin::State::needsApproval},
    {"unavailable", LaunchAtLogin::State::unavailable},
};
const std::pair<const char*, NotificationPermission> notificationStates[] = {
    {"notDetermined", NotificationPermission::notDetermined},
    {"allowed", NotificationPermission::allowed},
    {"denied", NotificationPermission::denied},
};

}  // namespace

SettingsFixture::SettingsFixture(QObject* parent)
    : QObject(parent), opener_(std::make_shared<Opener>()) {
  // Held sign-ins stay in the kit's pending list, which failSignIn relies on to end its own one.
  kit_->holdSignIn = true;
  account_ = std::make_unique<AccountModel>(kit_, QUrl("https://accounts.example/account"));
}

SettingsFixture::~SettingsFixture() = default;

// Built from the temporary folder and a fixed program path, so the entry's place doesn't depend on
// the user's own configuration folder.
LaunchAtLogin::Context SettingsFixture::context() const {
  LaunchAtLogin::Context context;
  const std::filesystem::path root = folder_.path().toStdString();
  context.environment = {{"XDG_CONFIG_HOME", (root / "config").string()}};
  context.home = root / "home";
  context.program = "/opt/zembrot-pello/bin/zembrot-pello";
  return context;
}

// QML calls this once the initial property values are set. The environment is moved into the model
// here, so a later change of sandboxed, pelloPath, version or licences doesn't reach it. Until the
// signal at the end, QML reads a null model.
void SettingsFixture::componentComplete() {
  PelloEnvironment environment;
  environment.pelloVersion = version_.toStdString();
  if (!pelloPath_.isEmpty()) environment.pelloPath = pelloPath_.toStdString();
  if (sandboxed_) environment.sandboxRoot = (folder_.path() + "/sandbox").toStdString();
  if (licences_) {
    environment.licensesFile = licencesPath().toStdString();
    writeFile(*environment.licensesFile, "Licences\n");
  }
  ModelServices services;
  services.urlOpener = opener_;
  // The lambdas hold their own copy of the context, so the model's login item is written and read
  // in the same folder that applyLoginItem and autostartEntryExists use.
  services.applyLoginItem = [context = context()](bool enabled, bool sandboxed) {
    LaunchAtLogin::apply(enabled, sandboxed, context);
  };
  services.loginItemStatus = [context = context()] { return LaunchAtLogin::status(context); };
  // The model gets a bare pointer to the account model. The member order keeps it valid: model_ is
  // declared after account_ and so is destroyed first.
  model_ = std::make_unique<PelloModel>(engine_, account_.get(), std::move(environment),
                                        std::nullopt, nullptr, permissions_,
                                        std::move(services));
  Q_EMIT modelChanged();
}

QString SettingsFixture::location() const {
  for (const auto& [name, value] : locations)
    if (value == permissions_->location_) return name;
  return {};
}

void SettingsFixture::setLocation(const QString& location) {
  for (const auto& [name, value] : locations)
    if (location == name) permissions_->location_ = value;
}

QString SettingsFixture::loginItem() const {
  for (const auto& [name, value] : loginStates)
    if (value == permissions_->loginItem_) return name;
  return {};
}

void SettingsFixture::setLoginItem(const QString& state) {
  for (const auto& [name, value] : loginStates)
    if (state == name) permissions_->loginItem_ = value;
}

QString SettingsFixture::notifications() const {
  for (const auto& [name, value] : notificationStates)
    if (value == permissions_->notifications) return name;
  return {};
}

void SettingsFixture::setNotifications(const QString& permission) {
  for (const auto& [name, value] : notificationStates)
    if (permission == name) permissions_->notifications = value;
}

void SettingsFixture::load(const QString& json) {
  engine_->setSnapshot(snapshotFromJSON(json.toStdString()));
  // Before componentComplete there is no model to refresh, and the snapshot just waits in the
  // engine.
  if (model_) model_->refresh();
}

void SettingsFixture::failWith(const QString& operation, const QString& code) {
  engine_->failWith(operation.toStdString(),
                    code == u"storage" ? pello::PelloError::storage("the disk is full")
                                       : pello::PelloError::install("the engine said no"));
}

QStringList SettingsFixture::commands() const {
  QStringList result;
  for (const auto& line : engine_->commands()) result << QString::fromStdString(line);
  return result;
}

QVariantMap SettingsFixture::engineSettings() const {
  const auto settings = engine_->settings();
  // Tells an app's own choice from none: an entry "notes" with automatic updates false and no beta
  // choice becomes "notes:off:-".
  const auto optional = [](std::optional<bool> value) -> QString {
    return value ? (*value ? "on" : "off") : "-";
  };
  QStringList apps;
  for (const auto& entry : settings.apps)
    apps << QString::fromStdString(entry.productId) + ":" + optional(entry.automaticUpdates) +
                ":" + optional(entry.betaChannel);
  return {
      {"automaticUpdates", settings.automaticUpdates},
      {"betaChannel", settings.betaChannel},
      {"alphaChannel", settings.alphaChannel},
      {"launchAtLogin", settings.launchAtLogin},
      {"installLocation", static_cast<int>(settings.installLocation)},
      {"updatesOnMeteredConnections", settings.updatesOnMeteredConnections},
      {"updatesOnBattery", settings.updatesOnBattery},
      {"notifications", settings.notifications},
      {"apps", apps},
  };
}

QStringList SettingsFixture::errorLines() const {
  QStringList result;
  for (const auto& entry : log_.entries())
    if (entry.level == zembrot::kit::LogLevel::error)
      result << QString::fromStdString(entry.message);
  return result;
}

QStringList SettingsFixture::logLines() const {
  QStringList result;
  for (const auto& line : log_.lines()) result << QString::fromStdString(line);
  return result;
}

QStringList SettingsFixture::openedUrls() const {
  std::lock_guard guard(opener_->lock);
  return opener_->urls;
}

QStringList SettingsFixture::permissionCalls() const {
  QStringList result;
  for (const auto& call : permissions_->calls) result << QString::fromStdString(call);
  return result;
}

void SettingsFixture::endHeldMoves(const QString& error) {
  // The outcome is set before the moves are released, since they end with it. The reset drops an
  // error left by an earlier call, so an empty string means success.
  permissions_->moveError.reset();
  if (!error.isEmpty()) permissions_->moveError = error.toStdString();
  permissions_->endHeldMoves();
}

void SettingsFixture::applyLoginItem(bool enabled) {
  LaunchAtLogin::apply(enabled, false, context());
}

bool SettingsFixture::autostartEntryExists() const {
  std::error_code error;
  // The error_code form returns false instead of throwing when the path can't be checked.
  return std::filesystem::exists(LaunchAtLogin::entryPath(context()), error);
}

void SettingsFixture::setSession(bool signedIn) {
  kit_->signedIn = signedIn;
  account_->syncProvider();
}

void SettingsFixture::failSignIn() {
  // The pending count before the call is the index the new sign-in will get: with two already
  // held, it is 2. This needs the model to exist and signIn to reach the kit before it returns.
  const std::size_t index = kit_->pending.size();
  model_->signIn();
  kit_->finish(index, std::unexpected(AccountKitError{AccountKitError::Kind::failed,
                                                      "the service said no"}));
}

void SettingsFixture::pelloUpdateReady(const QString& version) {
  // Goes straight to the model's handler without passing through the engine, so the model must
  // have been made.
  model_->handle(pello::event::pelloUpdateReady{version.toStdString()});
}

QString SettingsFixture::licencesPath() const {
  return folder_.path() + "/share/OpenSourceLicenses.txt";
}

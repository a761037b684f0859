/*
 * Builds the application's model over different engines for tests. `ModelFixture` uses a fake
 * engine and takes simple Qt types, `FallbackModelFixture` uses the engine that start-up gives
 * when the real one can't be made, and `HeldSignInModel` adds a stored interface state and
 * sign-ins that stay open. In the first, test input takes two ways: `load` changes the engine's
 * snapshot and has the model read again, while progress and update events go straight to the
 * model, past the engine's queue.
 */
#include "ModelFixture.h"

#include <stdexcept>

#include "EngineStartup.h"
#include "InterfaceStore.h"
#include "StaticEngine.h"
#include "SnapshotFixture.h"
#include "SystemPermissions.h"

ModelFixture::ModelFixture(QObject* parent)
    : QObject(parent), engine_(std::make_shared<FakeEngine>()) {
  ModelServices services;
  services.urlOpener = opener_;
  account_ = std::make_unique<AccountModel>(kit_, QUrl("https://accounts.example"));
  PelloEnvironment environment;
  environment.supportEmail = "help@x.example";
  model_ = std::make_unique<PelloModel>(engine_, account_.get(), environment, std::nullopt,
                                        nullptr, std::make_shared<PreviewPermissions>(),
                                        std::move(services));
  // The engine calls back on the caller's thread, the main one here.
  engine_->onCommand = [this](const std::string& line) {
    // The fake engine calls this before it logs the command, so the map holds the user-initiated
    // products as they stood when the command arrived. The key is the whole line, such as "install
    // quill", and a repeat keeps the first entry.
    const QString command = QString::fromStdString(line);
    if (!initiatedAt_.contains(command)) initiatedAt_.insert(command, userInitiated());
  };
}

ModelFixture::~ModelFixture() = default;

// The snapshot has to be in the engine before the refresh, or the model would read the old one.
void ModelFixture::load(const QString& json) {
  engine_->setSnapshot(snapshotFromJSON(json.toStdString()));
  model_->refresh();
}

// Three states: a null or invalid value means the network is unknown, which is not the same as
// false.
void ModelFixture::setNetwork(const QVariant& network) {
  model_->setNetwork(network.isNull() || !network.isValid() ? std::nullopt
                                                            : std::optional<bool>(network.toBool()));
}

// The counts come as doubles and lose their fraction: 1536.7 becomes 1536. They must not be
// negative, as that conversion to an unsigned type is undefined.
void ModelFixture::progress(const QString& productId, double received, double total) {
  model_->handle(pello::event::progress{productId.toStdString(),
                                        static_cast<std::uint64_t>(received),
                                        static_cast<std::uint64_t>(total)});
}

void ModelFixture::updated(const QString& productId, const QString& from, const QString& to) {
  model_->handle(
      pello::event::updated{productId.toStdString(), from.toStdString(), to.toStdString()});
}

QStringList ModelFixture::commands() const {
  QStringList result;
  for (const auto& line : engine_->commands()) result << QString::fromStdString(line);
  return result;
}

QStringList ModelFixture::userInitiated() const {
  QStringList ids;
  for (const auto& id : model_->userInitiated()) ids << QString::fromStdString(id);
  return ids;
}

// The factory given to `startEngine` always throws, so the engine it returns can't have come from
// there.
FallbackModelFixture::FallbackModelFixture(QObject* parent)
    : QObject(parent),
      engine_(startEngine({}, [](const pello::PelloConfig&)
                                  -> std::shared_ptr<pello::PelloEngineProtocol> {
        throw std::runtime_error("no data folder");
      })) {
  model_ = std::make_unique<PelloModel>(engine_, nullptr, PelloEnvironment{}, std::nullopt,
                                        nullptr, std::make_shared<PreviewPermissions>());
}

FallbackModelFixture::~FallbackModelFixture() = default;

QStringList FallbackModelFixture::commands() const {
  QStringList result;
  // The list is empty when the engine is of another type, which looks the same as no commands.
  if (auto fallback = std::dynamic_pointer_cast<StaticEngine>(engine_))
    for (const auto& line : fallback->commands()) result << QString::fromStdString(line);
  return result;
}

// The order matters: the snapshot and the saved state are in place before the model is built on
// them, and the kit is set to hold before the account gets it. With no `accountKit` the fixture's
// own kit is used; one that holds a null pointer is passed on as null.
HeldSignInModel::HeldSignInModel(pello::Snapshot snapshot, const InterfaceState& state,
                                 const QUrl& accounts, ModelServices services,
                                 std::shared_ptr<Notifier> notifier,
                                 std::optional<std::shared_ptr<AccountKit>> accountKit) {
  engine->setSnapshot(std::move(snapshot));
  InterfaceStore store(data.path().toStdString());
  store.save(state);
  kit->holdSignIn = true;
  account = std::make_unique<AccountModel>(accountKit ? *accountKit : kit, accounts);
  model = std::make_unique<PelloModel>(engine, account.get(), PelloEnvironment{}, store,
                                       std::move(notifier), permissions, std::move(services));
}

#include "ModelFixture.h"

#include "InterfaceStore.h"
#include "SnapshotFixture.h"
#include "SystemPermissions.h"

ModelFixture::ModelFixture(QObject* parent)
    : QObject(parent), engine_(std::make_shared<FakeEngine>()) {
  ModelServices services;
  model_ = std::make_unique<PelloModel>(engine_, nullptr, PelloEnvironment{}, std::nullopt,
                                        nullptr, std::make_shared<PreviewPermissions>(),
                                        std::move(services));
}

ModelFixture::~ModelFixture() = default;

void ModelFixture::load(const QString& json) {
  engine_->setSnapshot(snapshotFromJSON(json.toStdString()));
  model_->refresh();
}

void ModelFixture::progress(const QString& productId, double received, double total) {
  model_->handle(pello::event::progress{productId.toStdString(),
                                        static_cast<std::uint64_t>(received),
                                        static_cast<std::uint64_t>(total)});
}

QStringList ModelFixture::commands() const {
  QStringList result;
  for (const auto& line : engine_->commands()) result << QString::fromStdString(line);
  return result;
}

HeldSignInModel::HeldSignInModel(pello::Snapshot snapshot, const InterfaceState& state,
                                 const QUrl& accounts, ModelServices services,
                                 std::shared_ptr<Notifier> notifier) {
  engine->setSnapshot(std::move(snapshot));
  InterfaceStore store(data.path().toStdString());
  store.save(state);
  kit->holdSignIn = true;
  account = std::make_unique<AccountModel>(kit, accounts);
  model = std::make_unique<PelloModel>(engine, account.get(), PelloEnvironment{}, store,
                                       std::move(notifier),
                                       std::make_shared<PreviewPermissions>(),
                                       std::move(services));
}

#pragma once
// A central model over the fake engine for QML tests: a snapshot from fixture JSON, engine
// events applied as the pump would, the engine's call log, and what reached the desktop and
// the account kit (URLs opened, sign-ins started). Its support address is "help@x.example".

#include <QMap>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>

#include "AccountModel.h"
#include "FakeEngine.h"
#include "InterfaceState.h"
#include "PelloModel.h"
#include "SystemPermissions.h"
#include "TestSupport.h"

class ModelFixture : public QObject {
  Q_OBJECT
  Q_PROPERTY(PelloModel* model READ model CONSTANT)

 public:
  explicit ModelFixture(QObject* parent = nullptr);
  ~ModelFixture() override;

  PelloModel* model() const { return model_.get(); }

  // Replaces the snapshot with the fixture's JSON and refreshes the model.
  Q_INVOKABLE void load(const QString& json);
  // What the conditions monitor would say of the system's network: true, false, or null
  // for not said yet.
  Q_INVOKABLE void setNetwork(const QVariant& network);
  // A download's progress event, as the engine would send it.
  Q_INVOKABLE void progress(const QString& productId, double received, double total);
  // An update put in place, as the engine would announce it.
  Q_INVOKABLE void updated(const QString& productId, const QString& from, const QString& to);
  Q_INVOKABLE QStringList commands() const;
  // The ids whose current operation the user started, in id order.
  Q_INVOKABLE QStringList userInitiated() const;
  // `userInitiated` as it was when the engine got that command first; empty if it never did.
  Q_INVOKABLE QStringList userInitiatedAt(const QString& command) const {
    return initiatedAt_.value(command);
  }
  Q_INVOKABLE QStringList openedUrls() const { return opener_->opened; }
  Q_INVOKABLE int signInsStarted() const { return kit_->signIns; }

 private:
  std::shared_ptr<FakeEngine> engine_;
  std::shared_ptr<FakeAccountKit> kit_ = std::make_shared<FakeAccountKit>();
  std::shared_ptr<FakeUrlOpener> opener_ = std::make_shared<FakeUrlOpener>();
  std::unique_ptr<AccountModel> account_;
  std::unique_ptr<PelloModel> model_;
  QMap<QString, QStringList> initiatedAt_;
};

// A central model over the fallback engine the application runs on when the engine can't
// start: the engine's error as its catalog error, and the commands it was given.
class FallbackModelFixture : public QObject {
  Q_OBJECT
  Q_PROPERTY(PelloModel* model READ model CONSTANT)

 public:
  explicit FallbackModelFixture(QObject* parent = nullptr);
  ~FallbackModelFixture() override;

  PelloModel* model() const { return model_.get(); }
  Q_INVOKABLE QStringList commands() const;

 private:
  std::shared_ptr<pello::PelloEngineProtocol> engine_;
  std::unique_ptr<PelloModel> model_;
};

// A central model over the fake engine as a window shows it: the interface state stored as
// the store keeps it, and an account whose kit holds each sign-in open until the test ends it.
struct HeldSignInModel {
  QTemporaryDir data;
  std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
  std::shared_ptr<FakeAccountKit> kit = std::make_shared<FakeAccountKit>();
  std::unique_ptr<AccountModel> account;
  // The model's permissions, which the test may set before the first run reads them.
  std::shared_ptr<PreviewPermissions> permissions = std::make_shared<PreviewPermissions>();
  std::unique_ptr<PelloModel> model;

  // `accountKit`, when given, is the kit the account model uses instead of the held fake
  // one: none for a build without account features, or a real kit.
  HeldSignInModel(pello::Snapshot snapshot, const InterfaceState& state, const QUrl& accounts,
                  ModelServices services = {}, std::shared_ptr<Notifier> notifier = nullptr,
                  std::optional<std::shared_ptr<AccountKit>> accountKit = std::nullopt);
};

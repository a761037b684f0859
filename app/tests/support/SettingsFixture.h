#pragma once
// A central model for the Settings window's and the Account screen's QML tests and shots:
// the fake engine with a snapshot from fixture JSON, preview permissions, an autostart
// folder of its own, an account whose kit holds each sign-in until the test ends it, the
// URLs the model opens and the log lines it writes. The environment (sandbox, the
// manager's path and version, the licences file) is set in QML before the model is made.

#include <QObject>
#include <QQmlParserStatus>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>
#include <optional>
#include <vector>

#include "AccountModel.h"
#include "FakeEngine.h"
#include "LaunchAtLogin.h"
#include "PelloModel.h"
#include "SystemPermissions.h"
#include "TestSupport.h"

class SettingsFixture : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(PelloModel* model READ model NOTIFY modelChanged)
  Q_PROPERTY(bool sandboxed MEMBER sandboxed_)
  // Empty: the manager can't replace itself where it lies.
  Q_PROPERTY(QString pelloPath MEMBER pelloPath_)
  Q_PROPERTY(QString version MEMBER version_)
  Q_PROPERTY(bool licences MEMBER licences_)
  // "applications", "elsewhere" or "development".
  Q_PROPERTY(QString location READ location WRITE setLocation)
  // "on", "off" or "needsApproval".
  Q_PROPERTY(QString loginItem READ loginItem WRITE setLoginItem)
  // The notification permission: "notDetermined", "allowed" or "denied" (no server).
  Q_PROPERTY(QString notifications READ notifications WRITE setNotifications)
  // Moves to Applications wait until `endHeldMoves`, as a live one does while it copies.
  Q_PROPERTY(bool holdsMoves READ holdsMoves WRITE setHoldsMoves)

 public:
  explicit SettingsFixture(QObject* parent = nullptr);
  ~SettingsFixture() override;

  void classBegin() override {}
  void componentComplete() override;

  PelloModel* model() const { return model_.get(); }
  FakeEngine& engine() const { return *engine_; }
  PreviewPermissions& permissions() const { return *permissions_; }
  QString location() const;
  void setLocation(const QString& location);
  QString loginItem() const;
  void setLoginItem(const QString& state);
  QString notifications() const;
  void setNotifications(const QString& permission);
  bool holdsMoves() const { return permissions_->holdsMoves; }
  void setHoldsMoves(bool value) { permissions_->holdsMoves = value; }

  // Replaces the snapshot with the fixture's JSON and refreshes the model.
  Q_INVOKABLE void load(const QString& json);
  // From now on the engine's operation throws a storage error ("storage"), else an
  // install error.
  Q_INVOKABLE void failWith(const QString& operation, const QString& code);
  Q_INVOKABLE QStringList commands() const;
  // The settings the engine holds: every field by name, and "apps" as
  // "id:automatic:beta" entries ("-" for none).
  Q_INVOKABLE QVariantMap engineSettings() const;
  // The log lines at error level, and all of them.
  Q_INVOKABLE QStringList errorLines() const;
  Q_INVOKABLE QStringList logLines() const;
  Q_INVOKABLE QStringList openedUrls() const;
  Q_INVOKABLE QStringList permissionCalls() const;
  // Ends the held moves: failed with `error`, or moved when it is empty.
  Q_INVOKABLE void endHeldMoves(const QString& error);
  // The autostart entry as the live login item writes it, in this fixture's folder.
  Q_INVOKABLE void applyLoginItem(bool enabled);
  Q_INVOKABLE bool autostartEntryExists() const;
  // The kit holds a session (or not) and the account model learns it.
  Q_INVOKABLE void setSession(bool signedIn);
  // A sign-in through the model that the kit then ends with a failure.
  Q_INVOKABLE void failSignIn();
  // The pelloUpdateReady event of the engine.
  Q_INVOKABLE void pelloUpdateReady(const QString& version);
  Q_INVOKABLE QString licencesPath() const;

 Q_SIGNALS:
  void modelChanged();

 private:
  class Opener;

  LaunchAtLogin::Context context() const;

  QTemporaryDir folder_;
  TestLogSink log_;
  std::shared_ptr<FakeEngine> engine_ = std::make_shared<FakeEngine>();
  std::shared_ptr<FakeAccountKit> kit_ = std::make_shared<FakeAccountKit>();
  std::shared_ptr<PreviewPermissions> permissions_ = std::make_shared<PreviewPermissions>();
  std::shared_ptr<Opener> opener_;
  std::unique_ptr<AccountModel> account_;
  std::unique_ptr<PelloModel> model_;
  bool sandboxed_ = false;
  QString pelloPath_;
  QString version_ = QStringLiteral("1.4.0");
  bool licences_ = false;
};

#pragma once
// The Settings window's and the Account screen's rules as QML reads them: the stored
// settings, whether the user is a tester, the login item's approval row, the Apps tab's
// list, the About tab's status and links, and the account's state, name and e-mail. QML
// lays these out and calls the model's intents; every decision is made in SettingsRules,
// AboutRules and AccountRules. Main thread only.

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "LaunchAtLogin.h"
#include "PelloModel.h"

class SettingsShell : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(PelloModel* model READ model WRITE setModel NOTIFY modelChanged)
  // The engine's settings: each Boolean field by name, and installLocation (1 to 3).
  Q_PROPERTY(QVariantMap settings READ settings NOTIFY snapshotChanged)
  Q_PROPERTY(bool tester READ tester NOTIFY snapshotChanged)
  Q_PROPERTY(bool betaDisabled READ betaDisabled NOTIFY snapshotChanged)
  Q_PROPERTY(bool approvalRowShown READ approvalRowShown NOTIFY approvalChanged)
  // {on, enabled, reason} of the open-at-login and notification switches: what the system
  // does (SettingsRules::SwitchState).
  Q_PROPERTY(QVariantMap loginItemSwitch READ loginItemSwitch NOTIFY approvalChanged)
  Q_PROPERTY(QVariantMap notificationsSwitch READ notificationsSwitch NOTIFY notificationsChanged)
  // The same of "Tell me when updates are installed", which needs notifications on.
  Q_PROPERTY(QVariantMap installedUpdatesSwitch READ installedUpdatesSwitch NOTIFY
                 notificationsChanged)
  // {id, name, accent, iconUrl, automaticUpdates, beta} per app, in the tab's order.
  Q_PROPERTY(QVariantList apps READ apps NOTIFY snapshotChanged)
  // {version, status, statusVersion, busy, upToDate, releaseNotes, hasReleaseNotes,
  // hasPrivacyLink, hasLicences, moving}; status is "move", "ready", "checking", "available"
  // or "checkForUpdates"; moving while a move to Applications started here runs.
  Q_PROPERTY(QVariantMap about READ about NOTIFY aboutChanged)
  // {state: "signedIn", "waiting" or "signedOut", name, email, signInFailed, apps (the
  // first four listed)}.
  Q_PROPERTY(QVariantMap account READ account NOTIFY accountChanged)

 public:
  explicit SettingsShell(QObject* parent = nullptr);

  PelloModel* model() const { return model_; }
  void setModel(PelloModel* model);

  QVariantMap settings() const;
  bool tester() const;
  bool betaDisabled() const;
  bool approvalRowShown() const;
  QVariantMap loginItemSwitch() const;
  QVariantMap notificationsSwitch() const;
  QVariantMap installedUpdatesSwitch() const;
  QVariantList apps() const;
  QVariantMap about() const;
  QVariantMap account() const;

  // Asks the system for the login item's state and whether it shows notifications again:
  // nothing tells us when they change. The notification answer comes later.
  Q_INVOKABLE void refreshLoginItem();
  Q_INVOKABLE void refreshNotifications();
  // The approval row's Continue.
  Q_INVOKABLE void openLoginItemsSettings();
  // The About tab's Move to Applications: `moving` until it ends, and a press meanwhile
  // does nothing; a failure is logged and the row stays.
  Q_INVOKABLE void moveToApplications();

 Q_SIGNALS:
  void modelChanged();
  void snapshotChanged();
  void approvalChanged();
  void notificationsChanged();
  void aboutChanged();
  void accountChanged();

 private:
  void setLoginItem(LaunchAtLogin::State state);

  QPointer<PelloModel> model_;
  QList<QMetaObject::Connection> connections_;
  LaunchAtLogin::State loginItem_ = LaunchAtLogin::State::off;
  // Until the system has answered, the stored setting shows.
  NotificationPermission notifications_ = NotificationPermission::notDetermined;
  bool moving_ = false;
};

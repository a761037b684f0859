#pragma once
// The first-run flow: which steps it has, the one on screen and the direction of the last
// change, what it last read of the system (where the running copy lies, the login item,
// notifications), and the operations that move it on. It draws nothing and holds no text.
// It reaches the system only through `SystemPermissions` and the rest of the application
// only through its host, which it never keeps alive. Main thread only.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "LaunchAtLogin.h"
#include "Navigation.h"
#include "OnboardingHost.h"
#include "SingleShotScheduler.h"
#include "SystemPermissions.h"

QString caseName(AppLocation location);
QString caseName(LaunchAtLogin::State state);
QString caseName(NotificationPermission permission);

class Onboarding final : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The central model makes the first-run flow")
  Q_PROPERTY(PelloTypes::OnboardingStep step READ step NOTIFY stepChanged)
  // The step's raw value, "welcome" … "done", for QML: the enumerations of PelloTypes share
  // case names, which QML's unscoped look-up would mix up.
  Q_PROPERTY(QString stepName READ stepName NOTIFY stepChanged)
  Q_PROPERTY(bool forward READ forward NOTIFY forwardChanged)
  // The enumerations' case names: "on", "off", "needsApproval", "unavailable"; …
  Q_PROPERTY(QString loginItem READ loginItemName NOTIFY loginItemChanged)
  Q_PROPERTY(QString notifications READ notificationsName NOTIFY notificationsChanged)
  Q_PROPERTY(bool moving READ moving NOTIFY movingChanged)
  Q_PROPERTY(bool moveFailed READ moveFailed NOTIFY moveFailedChanged)
  Q_PROPERTY(QString location READ locationName NOTIFY locationChanged)
  Q_PROPERTY(bool openAtLogin READ openAtLogin WRITE setOpenAtLogin NOTIFY openAtLoginChanged)
  Q_PROPERTY(bool animates READ animates CONSTANT)
  // False while a move runs.
  Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY positionChanged)
  // The steps of the flow for the location last read, and where the current one stands
  // among them (0 when it isn't one of them).
  Q_PROPERTY(int stepCount READ stepCount NOTIFY positionChanged)
  Q_PROPERTY(int stepIndex READ stepIndex NOTIFY positionChanged)
  Q_PROPERTY(bool hasHost READ hasHost NOTIFY hostChanged)
  // The host's two choices, read and written through the flow: read as the defaults (both
  // true) once the host is gone, when writing does nothing.
  Q_PROPERTY(bool showsInMenuBar READ showsInMenuBar WRITE setShowsInMenuBar NOTIFY
                 choicesChanged)
  Q_PROPERTY(bool notifiesInstalledUpdates READ notifiesInstalledUpdates WRITE
                 setNotifiesInstalledUpdates NOTIFY choicesChanged)

 public:
  // Starts at `resumeAt` when it is a step of the flow for the location the permissions
  // give now, else at the welcome. `host` must implement OnboardingHost; it is held
  // weakly, and every call to it is skipped once it is gone. Whether the flow has its
  // account step is asked of the host once, here (a flow without a host has it).
  Onboarding(std::shared_ptr<SystemPermissions> permissions,
             std::optional<OnboardingStep> resumeAt, QObject* host,
             std::shared_ptr<SingleShotScheduler> scheduler = SingleShotScheduler::main(),
             QObject* parent = nullptr);
  ~Onboarding() override;

  // Every step in order, with the move only for a copy that runs from elsewhere, and the
  // account step only in a build that can sign in: a step that could only say signing in
  // isn't available has nothing to ask.
  static std::vector<OnboardingStep> steps(AppLocation location, bool signIn);
  // The flow's steps for `location`.
  std::vector<OnboardingStep> stepsAt(AppLocation location) const {
    return steps(location, signIn_);
  }

  OnboardingStep step() const { return step_; }
  bool forward() const { return forward_; }
  LaunchAtLogin::State loginItem() const { return loginItem_; }
  NotificationPermission notifications() const { return notifications_; }
  bool moving() const { return moving_; }
  bool moveFailed() const { return moveFailed_; }
  AppLocation location() const { return location_; }
  // Whether the build has account features, so the flow its account step.
  bool signIn() const { return signIn_; }
  bool openAtLogin() const { return openAtLogin_; }
  void setOpenAtLogin(bool value);
  bool animates() const { return true; }
  bool canGoBack() const;
  int stepCount() const;
  int stepIndex() const;
  bool hasHost() const { return host() != nullptr; }
  QString stepName() const { return QString::fromUtf8(rawValue(step_)); }
  QString loginItemName() const { return caseName(loginItem_); }
  QString notificationsName() const { return caseName(notifications_); }
  QString locationName() const { return caseName(location_); }

  bool showsInMenuBar() const;
  void setShowsInMenuBar(bool value);
  bool notifiesInstalledUpdates() const;
  void setNotifiesInstalledUpdates(bool value);

  // None once the host is gone.
  OnboardingHost* host() const { return hostObject_ ? host_ : nullptr; }
  // The pauses' scheduler, which the pictures' loops share.
  const std::shared_ptr<SingleShotScheduler>& scheduler() const { return scheduler_; }
  const std::shared_ptr<SystemPermissions>& permissions() const { return permissions_; }
  // Whether `confirmPlace` has put the user's open-at-login choice into effect: from then
  // on the login item says what the user wants.
  bool placeConfirmed() const { return placeConfirmed_; }

  Q_INVOKABLE void next();
  Q_INVOKABLE void back();
  // Reads the location and the login item again, and the notification permission, whose
  // answer comes later; an answer older than one already applied is dropped.
  Q_INVOKABLE void refresh();
  // Starts the move; `moving` holds until it ends, and a call meanwhile does nothing.
  Q_INVOKABLE void moveToApplications();
  Q_INVOKABLE void confirmPlace();
  // Asks for notifications; once they are allowed, goes on by itself shortly after unless
  // the user has moved meanwhile.
  Q_INVOKABLE void requestNotifications();
  // A sign-in from the account step has ended with an account: goes on after a short
  // pause if the flow still stands there.
  void continueAfterSignIn();

  static constexpr std::chrono::milliseconds allowedPause{900};
  static constexpr std::chrono::milliseconds signedInPause{1200};

 Q_SIGNALS:
  void stepChanged();
  void forwardChanged();
  void loginItemChanged();
  void notificationsChanged();
  void movingChanged();
  void moveFailedChanged();
  void locationChanged();
  void openAtLoginChanged();
  void positionChanged();
  void hostChanged();
  // The host's choices may have changed: the host says so (its owner connects it), or it
  // has gone.
  void choicesChanged();

 private:
  // The one place the step changes; saves it through the host and starts a refresh.
  void go(OnboardingStep to, bool forward);
  std::optional<std::size_t> position() const;
  void moveEnded(bool failed);
  void readNotifications(bool request);
  void applyNotifications(std::uint64_t sequence, NotificationPermission value, bool request);
  void after(std::chrono::milliseconds delay, SingleShotScheduler::Done done);
  void setLoginItem(LaunchAtLogin::State value);
  void setNotifications(NotificationPermission value);
  void setMoving(bool value);
  void setMoveFailed(bool value);
  void setLocation(AppLocation value);
  void saveStep(OnboardingStep step);

  std::shared_ptr<SystemPermissions> permissions_;
  std::shared_ptr<SingleShotScheduler> scheduler_;
  QPointer<QObject> hostObject_;
  OnboardingHost* host_ = nullptr;
  OnboardingStep step_ = OnboardingStep::welcome;
  bool forward_ = true;
  LaunchAtLogin::State loginItem_;
  NotificationPermission notifications_ = NotificationPermission::notDetermined;
  bool moving_ = false;
  bool moveFailed_ = false;
  AppLocation location_;
  const bool signIn_;
  bool openAtLogin_ = true;
  bool placeConfirmed_ = false;
  // Notification reads in the order they started; answers are applied in that order only.
  std::uint64_t readsStarted_ = 0;
  std::uint64_t lastApplied_ = 0;
  // Pending pauses; dropping them with the flow drops their completions.
  std::vector<std::shared_ptr<SingleShotScheduler::Wait>> waits_;
};


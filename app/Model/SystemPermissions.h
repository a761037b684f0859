#pragma once
// What the user allows or arranges with the system: where the running copy lies, whether
// it starts at login, whether it may post notifications, and moving it into
// ~/Applications. `LivePermissions` asks the system; `PreviewPermissions` answers from
// its fields for previews and records what it is asked.

#include <QDBusConnection>
#include <QObject>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "LaunchAtLogin.h"
#include "NotificationSettings.h"
#include "SerialWorker.h"

enum class AppLocation { applications, elsewhere, development };
enum class NotificationPermission { notDetermined, allowed, denied };

class SystemPermissions {
 public:
  // The reason a move failed, or none once the moved copy has started.
  using MoveDone = std::function<void(std::optional<std::string> failure)>;

  virtual ~SystemPermissions() = default;
  virtual AppLocation location() const = 0;
  virtual LaunchAtLogin::State loginItem() const = 0;
  virtual void enableLoginItem() = 0;
  virtual void disableLoginItem() = 0;
  virtual void openLoginItemsSettings() = 0;
  // Both answer on the main thread.
  virtual void notificationPermission(std::function<void(NotificationPermission)> done) = 0;
  virtual void requestNotifications(std::function<void(NotificationPermission)> done) = 0;
  // Whether there are notification settings to open; without them nothing offers to.
  virtual bool canOpenNotificationSettings() const = 0;
  virtual void openNotificationSettings() = 0;
  // Copies the application into ~/Applications and starts the copy, without holding the
  // main thread for the copy; `done` runs on the main thread with the outcome, and may
  // run before the call returns. A call while a move runs starts no second one: its `done`
  // gets the running move's outcome.
  virtual void moveToApplications(MoveDone done) = 0;
};

// Starts a program detached from us, from an argument array; throws std::runtime_error
// when it cannot be started.
class Launcher {
 public:
  virtual ~Launcher() = default;
  virtual void start(const std::filesystem::path& program,
                     const std::vector<std::string>& arguments) = 0;
  static std::shared_ptr<Launcher> system();
};

// Where the running application lies: the AppImage, or the installation prefix; and whether
// it is an application at all (false while it runs from its build tree).
struct RunningCopy {
  std::filesystem::path path;
  bool isAppBundle = false;
};

class LivePermissions final : public SystemPermissions {
 public:
  // Asked on the move's worker before each chunk of the copy, with the flag that says the
  // move is given up: tests hold the copy there.
  using CopyPace = std::function<void(const std::atomic<bool>& givenUp)>;

  // `sandboxRoot` is the development sandbox in use, if any; `context` gives the
  // environment ($APPIMAGE, $XDG_DATA_HOME, PATH) and the home folder; `quit` ends the
  // application once a moved copy has started.
  LivePermissions(std::optional<std::filesystem::path> sandboxRoot, RunningCopy copy,
                  LaunchAtLogin::Context context = LaunchAtLogin::Context::current(),
                  std::shared_ptr<Launcher> launcher = Launcher::system(),
                  QDBusConnection bus = QDBusConnection::sessionBus(),
                  std::function<void()> quit = {}, CopyPace pace = {});
  // Gives up a move that still copies and waits for its worker: the target is left as it
  // was, nothing is started and no `done` runs.
  ~LivePermissions() override;

  AppLocation location() const override;
  LaunchAtLogin::State loginItem() const override;
  void enableLoginItem() override;
  void disableLoginItem() override;
  // There is no login items pane to open here.
  void openLoginItemsSettings() override {}
  // Allowed while a notification server is on the session bus, or the bus can start one;
  // the bus is asked without waiting, and `done` runs when it has answered.
  void notificationPermission(std::function<void(NotificationPermission)> done) override;
  void requestNotifications(std::function<void(NotificationPermission)> done) override;
  // The running desktop's own notification settings, where it has a program for them
  // (NotificationSettings.h); looked up on PATH once, when first asked: the first run's
  // screens ask on every refresh.
  bool canOpenNotificationSettings() const override;
  void openNotificationSettings() override;
  // The copy, the Trash and the start of the moved copy run on a worker of their own (made
  // on the first move), so the settings' saves never wait behind a large copy.
  void moveToApplications(MoveDone done) override;
  // Removes what a move that was killed on its way left in ~/Applications: the hidden
  // partial copies of the running AppImage, as StagedCopy::removeLeftovers finds them. On
  // the move's worker, before any move of this run; nothing outside an AppImage.
  void removeMoveLeftovers();

 private:
  // On the worker: the whole move up to the start of the moved copy; the reason it failed.
  std::optional<std::string> move() const;
  void moveEnded(std::optional<std::string> failure);
  void moveToTrash(const std::filesystem::path& path) const;
  // The desktop's notification settings program, found when first asked.
  const std::optional<NotificationSettings::Command>& notificationSettings() const;

  std::optional<std::filesystem::path> sandboxRoot_;
  std::filesystem::path bundlePath_;
  bool isAppBundle_;
  LaunchAtLogin::Context context_;
  std::shared_ptr<Launcher> launcher_;
  mutable std::once_flag notificationSettingsFound_;
  mutable std::optional<NotificationSettings::Command> notificationSettings_;
  QDBusConnection bus_;
  std::function<void()> quit_;
  CopyPace pace_;
  // The callers of the move under way; empty while none runs. Main thread.
  std::vector<MoveDone> waiting_;
  std::atomic<bool> givenUp_{false};
  // The worker's outcome comes back through it, queued: calls still on their way when it
  // goes are dropped with it.
  QObject receiver_;
  // Last, so that it goes first: its thread may use everything above until it ends.
  std::unique_ptr<SerialWorker> worker_;
};

class PreviewPermissions final : public SystemPermissions {
 public:
  AppLocation location_ = AppLocation::elsewhere;
  LaunchAtLogin::State loginItem_ = LaunchAtLogin::State::off;
  LaunchAtLogin::State loginItemAnswer = LaunchAtLogin::State::on;
  NotificationPermission notifications = NotificationPermission::notDetermined;
  NotificationPermission notificationAnswer = NotificationPermission::allowed;
  bool notificationSettings = true;
  std::optional<std::string> moveError;
  // While set, moves wait in `heldMoves` as a live one does while it copies, until
  // `endHeldMoves` ends them with `moveError` (or success) as it is then.
  bool holdsMoves = false;
  std::vector<MoveDone> heldMoves;
  // Where a successful move leaves the running copy: elsewhere is the live case, a copy
  // that has started its moved self and is about to end.
  AppLocation locationAfterMove = AppLocation::applications;
  std::vector<std::string> calls;
  // How often the notification permission was read (a read is no request, so not a call).
  int notificationReads = 0;

  AppLocation location() const override { return location_; }
  LaunchAtLogin::State loginItem() const override { return loginItem_; }
  void enableLoginItem() override;
  void disableLoginItem() override;
  void openLoginItemsSettings() override;
  void notificationPermission(std::function<void(NotificationPermission)> done) override;
  void requestNotifications(std::function<void(NotificationPermission)> done) override;
  bool canOpenNotificationSettings() const override { return notificationSettings; }
  void openNotificationSettings() override;
  void moveToApplications(MoveDone done) override;
  void endHeldMoves();

 private:
  void endMove(const MoveDone& done);
};

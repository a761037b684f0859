/*
 * Does what the app asks of the system around it: starting programs, the login item, finding a
 * notification server, and moving an AppImage into the home's Applications folder. A move runs on
 * a worker, which copies, swaps and starts the new file; the outcome is then queued to receiver_,
 * where moveEnded tells those waiting and quits on success. givenUp_ tells a running move that its
 * owner is going away. PreviewPermissions answers the same calls from its own fields and records
 * the requests it gets.
 */
#include "SystemPermissions.h"

#include <zembrot/atomic_file.h>

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFile>
#include <QProcess>

#include "ChildProcess.h"
#include "FileAccess.h"
#include "Log.h"
#include "NotificationSettings.h"
#include "StagedCopy.h"
#include "XdgPaths.h"

namespace fs = std::filesystem;

namespace {

class SystemLauncher final : public Launcher {
 public:
  // Throws when the program can't be started; openNotificationSettings and move catch that and log
  // it.
  void start(const fs::path& program, const std::vector<std::string>& arguments) override {
    QStringList args;
    for (const auto& argument : arguments) args << QString::fromStdString(argument);
    if (auto failure = ChildProcess::startDetached(QString::fromStdString(program.string()), args))
      throw std::runtime_error("couldn't start " + program.string() + ": " + failure->toStdString());
  }
};

// Compares whole components, so "/t/files2" is not inside "/t/files", and neither is "/t/files"
// itself.
bool isInsideFolder(const fs::path& path, const fs::path& folder) {
  auto [end, _] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return end == folder.end() && path != folder;
}

std::string errorText(const std::error_code& error) { return error.message(); }

}  // namespace

std::shared_ptr<Launcher> Launcher::system() { return std::make_shared<SystemLauncher>(); }

LivePermissions::LivePermissions(std::optional<fs::path> sandboxRoot, RunningCopy copy,
                                 LaunchAtLogin::Context context, std::shared_ptr<Launcher> launcher,
                                 QDBusConnection bus, std::function<void()> quit, CopyPace pace)
    : sandboxRoot_(std::move(sandboxRoot)),
      bundlePath_(std::move(copy.path)),
      isAppBundle_(copy.isAppBundle),
      context_(std::move(context)),
      launcher_(std::move(launcher)),
      bus_(std::move(bus)),
      quit_(std::move(quit)),
      pace_(std::move(pace)) {
  // Makes quit_ callable, so moveEnded needs no check. The default is queued and runs from the
  // event loop, after the code that asked for it has returned.
  if (!quit_)
    quit_ = [] {
      if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
    };
}

AppLocation LivePermissions::location() const {
  if (sandboxRoot_ || !isAppBundle_) return AppLocation::development;
  const fs::path resolved = resolveLinks(bundlePath_);
  std::error_code error;
  // An installed copy (a prefix, not an AppImage) was put where it lies by the system.
  if (fs::is_directory(resolved, error)) return AppLocation::applications;
  // Only the direct parent counts: a file in a subfolder of Applications is elsewhere. The home's
  // folder is compared both as written and with links followed, since it may itself be a link.
  const fs::path parent = resolved.parent_path();
  const fs::path home = context_.home / "Applications";
  if (parent == "/Applications" || parent == home.lexically_normal() ||
      parent == resolveLinks(home))
    return AppLocation::applications;
  return AppLocation::elsewhere;
}

LaunchAtLogin::State LivePermissions::loginItem() const {
  if (sandboxRoot_) return LaunchAtLogin::State::unavailable;
  switch (LaunchAtLogin::status(context_)) {
    // An entry that starts another program doesn't start this one.
    case LaunchAtLogin::Status::notRegistered:
    case LaunchAtLogin::Status::stale: return LaunchAtLogin::State::off;
    case LaunchAtLogin::Status::enabled: return LaunchAtLogin::State::on;
    case LaunchAtLogin::Status::notFound: break;
  }
  return LaunchAtLogin::State::unavailable;
}

void LivePermissions::enableLoginItem() {
  LaunchAtLogin::apply(true, sandboxRoot_.has_value(), context_);
}

void LivePermissions::disableLoginItem() {
  LaunchAtLogin::apply(false, sandboxRoot_.has_value(), context_);
}

namespace {

const QString notificationService = QStringLiteral("org.freedesktop.Notifications");

// Calls a method of the bus itself and hands its reply (or error) to `then` on this thread.
void askBus(QDBusConnection& bus, const QString& method, const QVariantList& arguments,
            std::function<void(const QDBusMessage&)> then) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
      QStringLiteral("org.freedesktop.DBus"), method);
  call.setArguments(arguments);
  // The watcher has no parent and deletes itself once finished, so a question doesn't depend on
  // the life of whoever asked it.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [then = std::move(then)](QDBusPendingCallWatcher* finished) {
                     finished->deleteLater();
                     then(finished->reply());
                   });
}

}  // namespace

// Asks first whether the name has an owner and, unless that is a clear yes, whether the bus could
// start one; an error there reads as denied. Without a connection `done` runs before this returns,
// otherwise later. The callbacks hold copies and not `this`, so `done` may run after this object
// is gone.
void LivePermissions::notificationPermission(std::function<void(NotificationPermission)> done) {
  auto answer = [done = std::move(done)](bool served) {
    if (done) done(served ? NotificationPermission::allowed : NotificationPermission::denied);
  };
  if (!bus_.isConnected()) {
    answer(false);
    return;
  }
  // A server the bus starts on the first notification serves as well as one that runs.
  askBus(bus_, QStringLiteral("NameHasOwner"), {notificationService},
         [bus = bus_, answer](const QDBusMessage& owner) mutable {
           if (owner.type() == QDBusMessage::ReplyMessage && !owner.arguments().isEmpty() &&
               owner.arguments().first().toBool()) {
             answer(true);
             return;
           }
           askBus(bus, QStringLiteral("ListActivatableNames"), {},
                  [answer](const QDBusMessage& names) {
                    answer(names.type() == QDBusMessage::ReplyMessage &&
                           !names.arguments().isEmpty() &&
                           names.arguments().first().toStringList().contains(notificationService));
                  });
         });
}

void LivePermissions::requestNotifications(std::function<void(NotificationPermission)> done) {
  // Nobody is asked here: a notification server either runs or it doesn't.
  notificationPermission(std::move(done));
}

const std::optional<NotificationSettings::Command>& LivePermissions::notificationSettings() const {
  // Looked up once, and a missing command is remembered too, so later calls give the same answer.
  std::call_once(notificationSettingsFound_,
                 [this] { notificationSettings_ = NotificationSettings::command(context_.environment); });
  return notificationSettings_;
}

bool LivePermissions::canOpenNotificationSettings() const { return notificationSettings().has_value(); }

void LivePermissions::openNotificationSettings() {
  const auto& command = notificationSettings();
  if (!command) return;
  try {
    launcher_->start(command->program, command->arguments);
  } catch (const std::exception& error) {
    Log::pello().error(std::string("Couldn't open the notification settings: ") + error.what());
  }
}

void LivePermissions::moveToTrash(const fs::path& path) const {
  // Qt 6.4 moves the file into "./files/" of the working folder, and says it succeeded,
  // when the data home does not exist yet: make it, and look where the file went.
  const fs::path dataHome = XdgPaths::dataHome(context_.environment, context_.home);
  if (auto made = zembrot::create_directories(dataHome); !made)
    throw std::runtime_error("couldn't make " + dataHome.string() + ": " + made.error().message);
  QString inTrash;
  if (!QFile::moveToTrash(QString::fromStdString(path.string()), &inTrash))
    throw std::runtime_error("couldn't move " + path.string() + " to the trash");
  const fs::path landed = inTrash.toStdString();
  // Links are followed on both sides, so a linked data home still matches. For a file that landed
  // anywhere else a rename back is tried, and the caller gets an exception either way.
  if (!isInsideFolder(resolveLinks(landed), resolveLinks(dataHome / "Trash" / "files"))) {
    std::error_code error;
    fs::rename(landed, path, error);
    throw std::runtime_error("couldn't move " + path.string() + " to the trash");
  }
}

void LivePermissions::moveToApplications(MoveDone done) {
  // Only the first request posts the work; those that come before it ends join the list and share
  // its outcome. The list has no lock, so call this on the thread of receiver_, where moveEnded
  // empties it.
  waiting_.push_back(std::move(done));
  if (waiting_.size() > 1) return;
  if (!worker_) worker_ = std::make_unique<SerialWorker>("pello-move");
  worker_->post([this] {
    std::optional<std::string> failure;
    // move returns most failures as text, but moveToTrash throws when the old copy can't be put
    // away. Both must end as a failure here, or those waiting would never hear.
    try {
      failure = move();
    } catch (const std::exception& error) {
      failure = error.what();
    }
    // Given up: nobody waits for the outcome any more.
    if (givenUp_) return;
    // Qt discards a queued call whose receiver is destroyed first, so moveEnded can't run on an
    // object that is gone.
    QMetaObject::invokeMethod(
        &receiver_, [this, failure = std::move(failure)] { moveEnded(failure); },
        Qt::QueuedConnection);
  });
}

void LivePermissions::removeMoveLeftovers() {
  auto appImage = context_.environment.find("APPIMAGE");
  if (appImage == context_.environment.end() || appImage->second.empty()) return;
  const fs::path target = context_.home / "Applications" / fs::path(appImage->second).filename();
  if (!worker_) worker_ = std::make_unique<SerialWorker>("pello-move");
  // Captures only the path, so the job reads nothing of this object.
  worker_->post([target] {
    for (const fs::path& removed : StagedCopy::removeLeftovers(target))
      Log::pello().log("Removed " + removed.string() + ", left by a move that was cut short");
  });
}

void LivePermissions::moveEnded(std::optional<std::string> failure) {
  // The list is emptied before the callbacks run, so one that asks for another move starts a new
  // one instead of joining a finished one.
  for (const MoveDone& done : std::exchange(waiting_, {}))
    if (done) done(failure);
  if (!failure) quit_();
}

LivePermissions::~LivePermissions() {
  // The flag goes up before the worker is let go, so the callback of a copy in progress starts to
  // answer false.
  givenUp_ = true;
  worker_.reset();
}

// Runs on the worker and returns the reason for a failure, or none on success. The source is
// touched last, after the new copy has been started, so an earlier failure leaves the file the app
// runs from in place.
std::optional<std::string> LivePermissions::move() const {
  auto appImage = context_.environment.find("APPIMAGE");
  if (appImage == context_.environment.end() || appImage->second.empty())
    return "only an AppImage can be moved to Applications";
  const fs::path source = appImage->second;
  const fs::path folder = context_.home / "Applications";
  const fs::path target = folder / source.filename();

  // Moving onto ourselves would trash the running copy and then copy from nothing.
  std::error_code error;
  const fs::path running = fs::weakly_canonical(source, error);
  if (error) return source.string() + ": " + errorText(error);
  if (fs::weakly_canonical(target, error) == running)
    return "the application already runs from " + target.string();

  if (auto made = zembrot::create_directories(folder); !made)
    return "couldn't make " + folder.string() + ": " + made.error().message;
  // The copy goes in beside the target and takes its place only once it is whole, so a
  // move that fails or is given up on the way out leaves any old copy where it was.
  auto copy = StagedCopy::make(source, target, fs::perms(0755), [this] {
    if (pace_) pace_(givenUp_);
    return !givenUp_;
  });
  if (!copy) return copy.error();
  // The last point where giving up leaves an old copy at the target untouched.
  if (givenUp_) return "the move was given up";
  // symlink_status doesn't follow links, so even a link that leads nowhere is moved out of the
  // way.
  if (fs::exists(fs::symlink_status(target, error))) moveToTrash(target);
  if (auto placed = copy->commit(); !placed) return placed.error();
  // A whole copy stays; one that nobody waits for any more is not started.
  if (givenUp_) return "the move was given up";

  try {
    // If the start fails, the placed copy and the source both stay, and this process goes on,
    // since moveEnded quits only without a failure.
    launcher_->start(target, {"--moved"});
  } catch (const std::exception& failure) {
    Log::pello().error(std::string("Couldn't open the moved copy: ") + failure.what());
    return failure.what();
  }
  // Only now that the copy runs is the old one given up.
  try {
    // A failure here is swallowed: the new copy has been started, so the move counts as done and
    // the old file merely stays.
    moveToTrash(source);
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// The state becomes whatever loginItemAnswer was set to, which need not be on.
void PreviewPermissions::enableLoginItem() {
  calls.push_back("enableLoginItem");
  loginItem_ = loginItemAnswer;
}

void PreviewPermissions::disableLoginItem() {
  calls.push_back("disableLoginItem");
  loginItem_ = LaunchAtLogin::State::off;
}

void PreviewPermissions::openLoginItemsSettings() { calls.push_back("openLoginItemsSettings"); }

void PreviewPermissions::notificationPermission(
    std::function<void(NotificationPermission)> done) {
  // Reads are counted apart and left out of `calls`. The answer comes before this returns, unlike
  // the live one with a connected bus.
  ++notificationReads;
  if (done) done(notifications);
}

void PreviewPermissions::requestNotifications(std::function<void(NotificationPermission)> done) {
  calls.push_back("requestNotifications");
  notifications = notificationAnswer;
  if (done) done(notifications);
}

void PreviewPermissions::openNotificationSettings() {
  calls.push_back("openNotificationSettings");
}

void PreviewPermissions::moveToApplications(MoveDone done) {
  calls.push_back("moveToApplications");
  if (holdsMoves)
    heldMoves.push_back(std::move(done));
  else
    endMove(done);
}

void PreviewPermissions::endHeldMoves() {
  // Swapped out first, so a move asked for from a callback is held anew and not added to the list
  // being walked.
  for (const MoveDone& done : std::exchange(heldMoves, {})) endMove(done);
}

void PreviewPermissions::endMove(const MoveDone& done) {
  // The location changes before the callback, which therefore sees the new place; with an error it
  // stays as it was.
  if (!moveError) location_ = locationAfterMove;
  if (done) done(moveError);
}

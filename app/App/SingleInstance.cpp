#include "SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <zembrot/kit/web_authenticators.h>
#include <zembrot/text.h>

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLocalSocket>
#include <QMetaObject>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QUrl>
#include <cerrno>
#include <mutex>
#include <string>
#include <thread>

#include "Log.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* lockName = "com.zembrot.Pello.lock";
constexpr const char* socketName = "com.zembrot.Pello.socket";
constexpr qint64 longestLine = 8192;
// Copies heard at the same time; the others wait in the socket's queue.
constexpr int mostConnections = 8;
constexpr int queueLength = 16;
// How long a later copy has to say its piece, and to find the channel. A real copy says it
// all at once, so a caller that says no whole line for `lineTime` is let go: callers that
// say nothing can't keep the places taken until a real copy gives up.
constexpr int connectionTime = 10'000;
constexpr int lineTime = 2'000;
constexpr int findTime = 5'000;
// How soon a channel that failed is made again, waiting copies are taken in again, or a
// lock that couldn't be tried is tried again.
constexpr int retryTime = 1'000;
// How often the first copy looks whether its socket is still at its name.
constexpr int watchTime = 2'000;

bool isCallback(const QString& text, const QString& scheme) {
  if (scheme.isEmpty()) return false;
  QUrl url(text, QUrl::StrictMode);
  return url.isValid() && url.scheme().compare(scheme, Qt::CaseInsensitive) == 0;
}

QString osError(int error) { return QString::fromStdString(zembrot::os_error_text(error)); }

QString text(const fs::path& path) { return QString::fromStdString(path.string()); }

// The 0.1 s slices of a wait in which the thread's events keep turning.
void turnEvents(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace

std::expected<QString, QString> SingleInstance::privateFolder(const EnvironmentMap& environment,
                                                              const fs::path& home) {
  const uid_t me = ::geteuid();
  if (auto runtime = environment.find("XDG_RUNTIME_DIR");
      runtime != environment.end() && fs::path(runtime->second).is_absolute()) {
    struct stat facts {};
    if (::stat(runtime->second.c_str(), &facts) == 0 && S_ISDIR(facts.st_mode) &&
        facts.st_uid == me && (facts.st_mode & 0777) == 0700)
      return QString::fromStdString(runtime->second);
  }
  fs::path cache = home / ".cache";
  if (auto set = environment.find("XDG_CACHE_HOME");
      set != environment.end() && fs::path(set->second).is_absolute())
    cache = set->second;
  if (!cache.is_absolute()) return std::unexpected(QString("there is no home folder"));
  const fs::path folder = cache / "com.zembrot.Pello" / "runtime";
  std::error_code made;
  fs::create_directories(folder.parent_path(), made);
  if (made)
    return std::unexpected("couldn't make " + text(folder.parent_path()) + ": " +
                           QString::fromStdString(made.message()));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected("couldn't make " + text(folder) + ": " + osError(errno));
  struct stat facts {};
  if (::lstat(folder.c_str(), &facts) != 0)
    return std::unexpected("couldn't read " + text(folder) + ": " + osError(errno));
  if (!S_ISDIR(facts.st_mode) || facts.st_uid != me)
    return std::unexpected(text(folder) + " isn't a folder of this user's own");
  if ((facts.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
    return std::unexpected("couldn't make " + text(folder) + " private: " + osError(errno));
  return text(folder);
}

// The wait for the lock, shared with the thread that waits: the thread leaves the locked
// descriptor here and tells the copy, unless the copy has gone meanwhile.
struct SingleInstance::LockWait {
  std::mutex mutex;
  bool abandoned = false;
  int descriptor = -1;
};

SingleInstance::SingleInstance(QString folder, QString callbackScheme, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), scheme_(std::move(callbackScheme)) {
  address_ = filePath(socketName);
  if (address_.size() >= sizeof(sockaddr_un::sun_path)) {
    folderDescriptor_ = ::open(folder_.toStdString().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderDescriptor_ >= 0)
      address_ = "/proc/self/fd/" + std::to_string(folderDescriptor_) + "/" + socketName;
  }
  retake_.setSingleShot(true);
  retake_.setInterval(retryTime);
  connect(&retake_, &QTimer::timeout, this, &SingleInstance::takeOver);
  watch_.setInterval(watchTime);
  connect(&watch_, &QTimer::timeout, this, [this] {
    if (socketIsOurs()) return;
    Log::pello().log("The channel to later copies at " + socketText().toStdString() +
                     " was removed or replaced; it is made again");
    listen();
  });
  relisten_.setSingleShot(true);
  relisten_.setInterval(retryTime);
  connect(&relisten_, &QTimer::timeout, this, &SingleInstance::listen);
  resume_.setSingleShot(true);
  resume_.setInterval(retryTime);
  connect(&resume_, &QTimer::timeout, this, [this] {
    if (!notifier_) return;
    notifier_->setEnabled(true);
    acceptWaiting();
  });
}

SingleInstance::~SingleInstance() {
  stepDown();
  if (folderDescriptor_ >= 0) ::close(folderDescriptor_);
}

void SingleInstance::stepDown() {
  steppedDown_ = true;
  // Whatever another process has put at the name since is left alone.
  if (socketIsOurs()) ::unlink(address_.c_str());
  bound_.reset();
  closeChannel();
  relisten_.stop();
  retake_.stop();
  if (lock_ >= 0) ::close(std::exchange(lock_, -1));
  if (lockWait_) {
    std::lock_guard hold(lockWait_->mutex);
    lockWait_->abandoned = true;
    if (lockWait_->descriptor >= 0) ::close(std::exchange(lockWait_->descriptor, -1));
  }
  lockWait_.reset();
}

std::string SingleInstance::filePath(const char* name) const {
  return (fs::path(folder_.toStdString()) / name).string();
}

QString SingleInstance::socketText() const { return QString::fromStdString(filePath(socketName)); }

bool SingleInstance::socketIsOurs() const {
  struct stat named {};
  return bound_ && ::lstat(address_.c_str(), &named) == 0 &&
         std::pair(named.st_dev, named.st_ino) == *bound_;
}

QStringList SingleInstance::messages(const QStringList& arguments, const QString& scheme) {
  QStringList lines{"activate"};
  for (const QString& argument : arguments)
    if (isCallback(argument, scheme) && argument.size() < longestLine) lines << argument;
  return lines;
}

SingleInstance::Outcome SingleInstance::claim(const QStringList& arguments, bool waitForOld,
                                              int waitMs) {
  Lock lock = tryLock();
  if (lock == Lock::failed) return Outcome::failed;
  if (lock == Lock::taken) {
    listen();
    return Outcome::first;
  }
  if (waitForOld) {
    QDeadlineTimer deadline(waitMs);
    while (!deadline.hasExpired() && lock == Lock::held) {
      turnEvents(100);
      lock = tryLock();
    }
    if (lock == Lock::failed) return Outcome::failed;
    if (lock == Lock::taken) {
      listen();
    } else {
      // After the wait the launch goes on even when the old copy still runs; the old copy
      // keeps its channel until it ends, and then this one takes over.
      Log::pello().log("The copy before this one still runs; this one takes over when it ends");
      waitForLock();
    }
    return Outcome::first;
  }
  return forward(arguments) ? Outcome::forwarded : Outcome::failed;
}

SingleInstance::Lock SingleInstance::tryLock() {
  const std::string path = filePath(lockName);
  // A few rounds, for a start that clears a stale lock while this one takes it.
  for (int round = 0; round < 3; ++round) {
    const int descriptor =
        ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    struct stat facts {};
    if (descriptor >= 0 && ::fstat(descriptor, &facts) == 0 && S_ISREG(facts.st_mode)) {
      if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(descriptor);
        if (error == EWOULDBLOCK) return Lock::held;
        failure_ = "couldn't take the lock " + QString::fromStdString(path) + ": " + osError(error);
        return Lock::failed;
      }
      if (own(descriptor)) return Lock::taken;
      ::close(descriptor);
      continue;
    }
    const int error = descriptor >= 0 ? 0 : errno;
    if (descriptor >= 0) ::close(descriptor);
    // A folder, a link or anything else in the lock's place holds no lock: it goes.
    if (descriptor >= 0 || error == EISDIR || error == ELOOP || error == ENXIO ||
        error == EWOULDBLOCK) {
      std::error_code removed;
      fs::remove_all(path, removed);
      if (!removed) continue;
      failure_ = "couldn't clear " + QString::fromStdString(path) + " away: " +
                 QString::fromStdString(removed.message());
      return Lock::failed;
    }
    failure_ = "couldn't open the lock " + QString::fromStdString(path) + ": " + osError(error);
    return Lock::failed;
  }
  failure_ = "couldn't take the lock " + QString::fromStdString(path) + ": it keeps changing";
  return Lock::failed;
}

bool SingleInstance::own(int descriptor) {
  // Still the file at that name, not one that a stale lock's clearing replaced.
  struct stat facts {}, named {};
  if (::fstat(descriptor, &facts) != 0 || ::lstat(filePath(lockName).c_str(), &named) != 0 ||
      named.st_dev != facts.st_dev || named.st_ino != facts.st_ino)
    return false;
  // Who holds it, for people who look; the lock holds whether or not this is written.
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(descriptor, 0) == 0) (void)!::pwrite(descriptor, pid.data(), pid.size(), 0);
  lock_ = descriptor;
  return true;
}

void SingleInstance::takeOver() {
  if (steppedDown_) return;
  switch (lock_ >= 0 ? Lock::taken : tryLock()) {
    case Lock::taken:
      Log::pello().log("This copy now holds the lock and takes later copies in");
      listen();
      return;
    case Lock::held:
      waitForLock();
      return;
    case Lock::failed:
      Log::pello().error("This copy can't take over from the one before: " +
                         failure_.toStdString() + "; it tries again");
      retake_.start();
      return;
  }
}

void SingleInstance::waitForLock() {
  // On a thread of its own, blocked in the kernel: the lock comes to this copy the moment
  // the old copy lets go, before a later copy can take it, with no polling meanwhile.
  const int descriptor =
      ::open(filePath(lockName).c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat facts {};
  if (descriptor < 0 || ::fstat(descriptor, &facts) != 0 || !S_ISREG(facts.st_mode)) {
    // Gone or not a file: taking it the ordinary way clears it up.
    if (descriptor >= 0) ::close(descriptor);
    retake_.start();
    return;
  }
  auto wait = std::make_shared<LockWait>();
  lockWait_ = wait;
  std::thread([this, wait, descriptor] {
    int locked;
    do locked = ::flock(descriptor, LOCK_EX);
    while (locked != 0 && errno == EINTR);
    std::lock_guard hold(wait->mutex);
    if (locked == 0 && !wait->abandoned) wait->descriptor = descriptor;
    else ::close(descriptor);
    // The copy is still there while its wait isn't abandoned, and drops this call if it
    // goes before the call runs.
    if (!wait->abandoned)
      QMetaObject::invokeMethod(this, &SingleInstance::lockFreed, Qt::QueuedConnection);
  }).detach();
}

void SingleInstance::lockFreed() {
  if (steppedDown_) return;
  int descriptor = -1;
  if (lockWait_) {
    std::lock_guard hold(lockWait_->mutex);
    descriptor = std::exchange(lockWait_->descriptor, -1);
  }
  lockWait_.reset();
  if (descriptor < 0) {
    // The wait itself failed: a moment later it starts again.
    retake_.start();
    return;
  }
  // A lock file that was replaced meanwhile is no lock; the one at the name is taken anew.
  if (!own(descriptor)) ::close(descriptor);
  takeOver();
}

bool SingleInstance::forward(const QStringList& arguments) {
  const QByteArray lines = (messages(arguments, scheme_).join('\n') + '\n').toUtf8();
  QDeadlineTimer deadline(findTime);
  QString reason;
  do {
    switch (call(lines, reason)) {
      case Call::done:
        return true;
      case Call::refused:
        return false;
      case Call::again:
        break;
    }
    // The running copy may be making its channel again, or hearing other copies.
    turnEvents(100);
  } while (!deadline.hasExpired());
  failure_ = "another copy is running, but couldn't be reached at " + socketText() + ": " + reason;
  return false;
}

SingleInstance::Call SingleInstance::call(const QByteArray& lines, QString& reason) {
  // Only a socket of this user's is ever talked to.
  struct stat facts {};
  if (::lstat(address_.c_str(), &facts) != 0) {
    reason = osError(errno);
    return Call::again;
  }
  if (!S_ISSOCK(facts.st_mode)) {
    reason = "something other than a socket is in its place";
    return Call::again;
  }
  if (facts.st_uid != ::geteuid()) {
    failure_ = "the running copy's channel " + socketText() + " isn't a socket of this user's";
    return Call::refused;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (address_.size() >= sizeof address.sun_path) {
    failure_ = "the path " + socketText() + " is too long for a socket";
    return Call::refused;
  }
  address_.copy(address.sun_path, address_.size());
  const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (descriptor < 0) {
    failure_ = "couldn't make a socket: " + osError(errno);
    return Call::refused;
  }
  const auto closing = qScopeGuard([descriptor] { ::close(descriptor); });
  if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    reason = error == EAGAIN ? "it is hearing as many copies as it can and its queue is full"
                             : osError(error);
    return Call::again;
  }
  // Nor anything said to a process of another user.
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
      peer.uid != ::geteuid()) {
    failure_ = "the running copy's channel " + socketText() + " is served by another user";
    return Call::refused;
  }
  // The lines go to the socket's buffer; the running copy reads them when it takes this
  // call in, even after this copy has ended.
  for (qsizetype sent = 0; sent < lines.size();) {
    const ssize_t written =
        ::send(descriptor, lines.constData() + sent, lines.size() - sent, MSG_NOSIGNAL);
    if (written >= 0) {
      sent += written;
      continue;
    }
    const int error = errno;
    if (error == EINTR) continue;
    pollfd room{descriptor, POLLOUT, 0};
    if (error == EAGAIN && ::poll(&room, 1, findTime) > 0) continue;
    failure_ = "the running copy didn't take the message: " +
               (error == EAGAIN ? QString("it reads nothing") : osError(error));
    return Call::refused;
  }
  return Call::done;
}

void SingleInstance::closeChannel() {
  delete std::exchange(notifier_, nullptr);
  if (listening_ >= 0) ::close(std::exchange(listening_, -1));
  resume_.stop();
  watch_.stop();
}

void SingleInstance::listen() {
  closeChannel();
  if (steppedDown_) return;
  const std::string& path = address_;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    channelFailed("the path " + socketText() + " is too long for a socket");
    return;
  }
  path.copy(address.sun_path, path.size());
  const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (descriptor < 0) {
    channelFailed("couldn't make a socket: " + osError(errno));
    return;
  }
  listening_ = descriptor;
  // Only the copy holding the lock listens, so whatever is at the name is the channel of a
  // copy that is gone, or in the way.
  std::error_code cleared;
  fs::remove_all(path, cleared);
  bound_.reset();
  if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    channelFailed("couldn't listen at " + socketText() + ": " + osError(errno));
    return;
  }
  struct stat made {};
  if (::lstat(path.c_str(), &made) == 0) bound_ = std::pair(made.st_dev, made.st_ino);
  if (::chmod(path.c_str(), 0600) != 0 || ::listen(descriptor, queueLength) != 0) {
    channelFailed("couldn't listen at " + socketText() + ": " + osError(errno));
    return;
  }
  notifier_ = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &SingleInstance::acceptWaiting);
  watch_.start();
  channelWorks();
}

void SingleInstance::channelFailed(const QString& reason) {
  closeChannel();
  if (!std::exchange(failing_, true))
    Log::pello().error("The channel to later copies failed: " + reason.toStdString() +
                       "; it is made again");
  relisten_.start();
}

void SingleInstance::channelWorks() {
  if (std::exchange(failing_, false)) Log::pello().log("The channel to later copies works again");
}

void SingleInstance::acceptWaiting() {
  if (!notifier_) return;
  while (connections_ < mostConnections) {
    const int descriptor =
        ::accept4(listening_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (descriptor >= 0) {
      channelWorks();
      receive(descriptor);
      continue;
    }
    const int error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK) return;
    if (error == EINTR || error == ECONNABORTED || error == EPROTO) continue;
    if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
      // The copy stays in the queue until there is room for it.
      if (!std::exchange(failing_, true))
        Log::pello().error("The channel to later copies can't take one in: " +
                           osError(error).toStdString() + "; it tries again");
      notifier_->setEnabled(false);
      resume_.start();
      return;
    }
    channelFailed("couldn't take a later copy in: " + osError(error));
    return;
  }
  // At the limit: the others wait in the queue until a copy has been heard.
  notifier_->setEnabled(false);
}

void SingleInstance::receive(int descriptor) {
  // Only this user's copies are heard.
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
      peer.uid != ::geteuid()) {
    ::close(descriptor);
    return;
  }
  auto* socket = new QLocalSocket(this);
  if (!socket->setSocketDescriptor(descriptor, QLocalSocket::ConnectedState,
                                   QIODevice::ReadOnly)) {
    ::close(descriptor);
    delete socket;
    return;
  }
  ++connections_;
  auto ended = std::make_shared<bool>(false);
  auto* quiet = new QTimer(socket);
  quiet->setSingleShot(true);
  quiet->setInterval(lineTime);
  auto read = [this, socket, quiet] {
    bool heard = false;
    for (; socket->canReadLine(); heard = true)
      accept(QString::fromUtf8(socket->readLine()).trimmed());
    if (heard) quiet->start();
    if (socket->bytesAvailable() > longestLine) socket->abort();
  };
  auto end = [this, socket, ended, read] {
    if (std::exchange(*ended, true)) return;
    read();
    socket->deleteLater();
    --connections_;
    if (notifier_ && !resume_.isActive()) {
      notifier_->setEnabled(true);
      acceptWaiting();
    }
  };
  connect(socket, &QLocalSocket::readyRead, this, read);
  connect(socket, &QLocalSocket::disconnected, this, end);
  // A copy that says nothing is let go soon, one that goes on talking a little later.
  auto letGo = [socket, end] {
    socket->abort();
    end();
  };
  connect(quiet, &QTimer::timeout, socket, letGo);
  quiet->start();
  QTimer::singleShot(connectionTime, socket, letGo);
  read();
  if (socket->state() != QLocalSocket::ConnectedState) end();
}

void SingleInstance::accept(const QString& line) {
  if (line == "activate") {
    Q_EMIT activateRequested();
    return;
  }
  if (isCallback(line, scheme_)) Q_EMIT callbackReceived(line);
}

void SingleInstance::forwardCallbacks(std::shared_ptr<zembrot::kit::CallbackSource> source) {
  connect(this, &SingleInstance::callbackReceived, this,
          [source = std::move(source)](const QString& uri) { source->deliver(uri.toStdString()); });
}

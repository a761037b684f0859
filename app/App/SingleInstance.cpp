#include "SingleInstance.h"

#include <fcntl.h>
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
#include <QSocketNotifier>
#include <QUrl>
#include <cerrno>
#include <string>

#include "Log.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* lockName = "com.zembrot.Pello.lock";
constexpr const char* socketName = "com.zembrot.Pello.socket";
constexpr qint64 longestLine = 8192;
// Copies heard at the same time; the others wait in the socket's queue.
constexpr int mostConnections = 8;
constexpr int queueLength = 16;
// How long a later copy has to say its piece, and to find the channel.
constexpr int connectionTime = 10'000;
constexpr int findTime = 5'000;
// How soon a channel that failed is made again, or waiting copies are taken in again.
constexpr int retryTime = 1'000;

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

SingleInstance::SingleInstance(QString folder, QString callbackScheme, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), scheme_(std::move(callbackScheme)) {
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
  if (listening_ >= 0) ::unlink(filePath(socketName).c_str());
  closeChannel();
  if (lock_ >= 0) ::close(lock_);
}

std::string SingleInstance::filePath(const char* name) const {
  return (fs::path(folder_.toStdString()) / name).string();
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
    // After the wait the launch goes on even when the old copy still runs.
    listen();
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
      // Still the file at that name, not one that a stale lock's clearing replaced.
      struct stat named {};
      if (::lstat(path.c_str(), &named) != 0 || named.st_dev != facts.st_dev ||
          named.st_ino != facts.st_ino) {
        ::close(descriptor);
        continue;
      }
      // Who holds it, for people who look; the lock holds whether or not this is written.
      const std::string pid = std::to_string(::getpid()) + "\n";
      if (::ftruncate(descriptor, 0) == 0) (void)!::pwrite(descriptor, pid.data(), pid.size(), 0);
      lock_ = descriptor;
      return Lock::taken;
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

bool SingleInstance::forward(const QStringList& arguments) {
  const std::string path = filePath(socketName);
  const QByteArray lines = (messages(arguments, scheme_).join('\n') + '\n').toUtf8();
  QDeadlineTimer deadline(findTime);
  QString reason;
  do {
    // Only a socket of this user's is ever talked to.
    struct stat facts {};
    if (::lstat(path.c_str(), &facts) != 0) {
      reason = osError(errno);
    } else if (!S_ISSOCK(facts.st_mode) || facts.st_uid != ::geteuid()) {
      failure_ = "the running copy's channel " + QString::fromStdString(path) +
                 " isn't a socket of this user's";
      return false;
    } else {
      QLocalSocket socket;
      socket.connectToServer(QString::fromStdString(path));
      if (socket.waitForConnected(findTime)) {
        // Nor anything said to a process of another user.
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED,
                         &peer, &size) != 0 ||
            peer.uid != ::geteuid()) {
          failure_ = "the running copy's channel " + QString::fromStdString(path) +
                     " is served by another user";
          return false;
        }
        socket.write(lines);
        if (!socket.waitForBytesWritten(findTime) && socket.bytesToWrite() > 0) {
          failure_ = "the running copy didn't take the message: " + socket.errorString();
          return false;
        }
        socket.disconnectFromServer();
        if (socket.state() != QLocalSocket::UnconnectedState)
          socket.waitForDisconnected(findTime);
        return true;
      }
      reason = socket.errorString();
    }
    // The running copy may be making its channel again.
    turnEvents(100);
  } while (!deadline.hasExpired());
  failure_ = "another copy is running, but couldn't be reached at " +
             QString::fromStdString(path) + ": " + reason;
  return false;
}

void SingleInstance::closeChannel() {
  delete std::exchange(notifier_, nullptr);
  if (listening_ >= 0) ::close(std::exchange(listening_, -1));
  resume_.stop();
}

void SingleInstance::listen() {
  closeChannel();
  const std::string path = filePath(socketName);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    channelFailed("the path " + QString::fromStdString(path) + " is too long for a socket");
    return;
  }
  path.copy(address.sun_path, path.size());
  const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (descriptor < 0) {
    channelFailed("couldn't make a socket: " + osError(errno));
    return;
  }
  listening_ = descriptor;
  // Whatever is at the name is the channel of a copy that is gone, or in the way.
  std::error_code cleared;
  fs::remove_all(path, cleared);
  if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(path.c_str(), 0600) != 0 || ::listen(descriptor, queueLength) != 0) {
    channelFailed("couldn't listen at " + QString::fromStdString(path) + ": " + osError(errno));
    return;
  }
  notifier_ = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &SingleInstance::acceptWaiting);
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
  auto read = [this, socket] {
    while (socket->canReadLine()) accept(QString::fromUtf8(socket->readLine()).trimmed());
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
  // A copy that says nothing is let go.
  QTimer::singleShot(connectionTime, socket, [socket, end] {
    socket->abort();
    end();
  });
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

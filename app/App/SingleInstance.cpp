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
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "FolderWatch.h"
#include "Log.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* lockName = "com.zembrot.Pello.lock";
constexpr const char* socketName = "com.zembrot.Pello.socket";
// A later copy's message ends with an empty line; the running copy answers this line once it
// has taken the message in, and a copy that is quitting never does.
constexpr const char* takenLine = "taken\n";
constexpr qint64 longestLine = 8192;
// Copies heard at the same time; the others wait in the socket's queue.
constexpr int mostConnections = 8;
constexpr int queueLength = 16;
// How long a later copy has to say its piece. A real copy says it all at once, so a caller
// that says no whole line for `lineTime` is let go: callers that say nothing can't keep the
// places taken until a real copy gives up.
constexpr int connectionTime = 10'000;
constexpr int lineTime = 2'000;
// How soon a channel that failed is made again, waiting copies are taken in again, or a
// lock that couldn't be tried is tried again.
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

// Whether `descriptor` is the file that `path` names now, not one removed or replaced.
bool isFileAt(int descriptor, const std::string& path) {
  struct stat held {}, named {};
  return ::fstat(descriptor, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

int remainingMs(const QDeadlineTimer& deadline) {
  return static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 0, 60'000));
}

// This machine's name for the folder: the start of its machine id, else its host name.
std::string machineName() {
  std::string id;
  std::ifstream file("/etc/machine-id");
  if (file >> id && id.size() >= 16 &&
      std::ranges::all_of(id, [](unsigned char c) { return std::isxdigit(c) != 0; }))
    return id.substr(0, 16);
  char host[256] = {};
  std::string name;
  if (::gethostname(host, sizeof host - 1) == 0)
    for (unsigned char c : std::string_view(host))
      if (std::isalnum(c) || c == '-' || c == '.' || c == '_') name += static_cast<char>(c);
  return name.empty() || name.starts_with('.') ? "this-machine" : name.substr(0, 64);
}

// `folder`, with the folders above it that are missing, made 0700 and kept this user's own.
std::expected<void, QString> makePrivate(const fs::path& folder) {
  fs::path level;
  for (const fs::path& part : folder) {
    level /= part;
    if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST)
      return std::unexpected("couldn't make " + text(level) + ": " + osError(errno));
  }
  struct stat facts {};
  if (::lstat(folder.c_str(), &facts) != 0)
    return std::unexpected("couldn't read " + text(folder) + ": " + osError(errno));
  if (!S_ISDIR(facts.st_mode) || facts.st_uid != ::geteuid())
    return std::unexpected(text(folder) + " isn't a folder of this user's own");
  if ((facts.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
    return std::unexpected("couldn't make " + text(folder) + " private: " + osError(errno));
  return {};
}

}  // namespace

std::expected<QString, QString> SingleInstance::privateFolder(const fs::path& home) {
  if (!home.is_absolute()) return std::unexpected(QString("there is no home folder"));
  const fs::path folder = home / ".local" / "state" / "com.zembrot.Pello" / machineName();
  if (auto made = makePrivate(folder); !made) return std::unexpected(made.error());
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
  findAddress();
  retake_.setSingleShot(true);
  retake_.setInterval(retryTime);
  connect(&retake_, &QTimer::timeout, this, &SingleInstance::holdOn);
  watch_ = new FolderWatch(folder_.toStdString(), {lockName, socketName}, this);
  connect(watch_, &FolderWatch::changed, this, &SingleInstance::holdOn);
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
  stopAnswering();
  if (lock_ >= 0) ::close(lock_);
  if (folderDescriptor_ >= 0) ::close(folderDescriptor_);
}

void SingleInstance::stopAnswering() {
  answering_ = false;
  // Whatever another process has put at the name since is left alone.
  if (socketIsOurs()) ::unlink(address_.c_str());
  bound_.reset();
  closeChannel();
  // Callers being heard get no answer: they wait for the lock, and become the next copy.
  for (QLocalSocket* socket : findChildren<QLocalSocket*>(Qt::FindDirectChildrenOnly))
    socket->abort();
  relisten_.stop();
  retake_.stop();
  watch_->stop();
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

void SingleInstance::findAddress() {
  const std::string path = filePath(socketName);
  if (path.size() < sizeof(sockaddr_un::sun_path)) {
    address_ = path;
    return;
  }
  // The folder held open stays while it is still the one at the path.
  struct stat held {}, named {};
  if (folderDescriptor_ >= 0 && ::fstat(folderDescriptor_, &held) == 0 &&
      ::stat(folder_.toStdString().c_str(), &named) == 0 && held.st_dev == named.st_dev &&
      held.st_ino == named.st_ino)
    return;
  if (folderDescriptor_ >= 0) ::close(std::exchange(folderDescriptor_, -1));
  folderDescriptor_ = ::open(folder_.toStdString().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  address_ = folderDescriptor_ >= 0
                 ? "/proc/self/fd/" + std::to_string(folderDescriptor_) + "/" + socketName
                 : path;
}

bool SingleInstance::socketIsOurs() const {
  struct stat named {};
  return bound_ && ::lstat(address_.c_str(), &named) == 0 &&
         std::pair(named.st_dev, named.st_ino) == *bound_;
}

bool SingleInstance::lockIsOurs() const { return lock_ >= 0 && isFileAt(lock_, filePath(lockName)); }

QStringList SingleInstance::messages(const QStringList& arguments, const QString& scheme) {
  QStringList lines{"activate"};
  for (const QString& argument : arguments)
    if (isCallback(argument, scheme) && argument.size() < longestLine) lines << argument;
  return lines;
}

SingleInstance::Outcome SingleInstance::claim(const QStringList& arguments, bool waitForOld,
                                              int waitMs, int answerMs) {
  const QByteArray message = (messages(arguments, scheme_).join('\n') + "\n\n").toUtf8();
  const QDeadlineTimer oldCopyWait(waitMs), answerWait(answerMs);
  QString reason;
  bool toldWaiting = false;
  for (;;) {
    const Lock lock = tryLock();
    if (lock == Lock::failed) return Outcome::failed;
    if (lock == Lock::taken) {
      QString why;
      switch (bind(why)) {
        case Bind::bound:
          becomeFirst(arguments);
          return Outcome::first;
        case Bind::failed:
          becomeFirst(arguments);
          channelFailed(why);
          return Outcome::first;
        case Bind::answered:
          // A copy runs whose lock file was removed, and this launch made it anew: the lock
          // is left to that copy, which takes it back, and the launch hands over to it.
          ::close(std::exchange(lock_, -1));
          reason = "its lock file was made anew";
          break;
      }
    }
    if (waitForOld) {
      if (oldCopyWait.hasExpired()) {
        // After the wait the launch goes on even when the old copy still runs; the old copy
        // keeps its lock until it ends, and then this one takes over.
        Log::pello().log("The copy before this one still runs; this one takes over when it ends");
        waitForLock();
        keepOwnCallbacks(arguments);
        return Outcome::first;
      }
    } else {
      switch (call(message, reason, answerWait)) {
        case Call::done:
          return Outcome::forwarded;
        case Call::refused:
          return Outcome::failed;
        case Call::again:
          break;
      }
      if (answerWait.hasExpired()) {
        failure_ =
            "another copy is running, but couldn't be reached at " + socketText() + ": " + reason;
        return Outcome::failed;
      }
      if (!std::exchange(toldWaiting, true))
        Log::pello().log("The running copy doesn't answer now (" + reason.toStdString() +
                         "); this launch waits for it, or for it to end");
    }
    // The running copy may be making its channel again, hearing other copies, or quitting.
    turnEvents(100);
  }
}

void SingleInstance::becomeFirst(const QStringList& arguments) {
  holding_ = true;
  watch_->start();
  keepOwnCallbacks(arguments);
}

void SingleInstance::keepOwnCallbacks(const QStringList& arguments) {
  // The launch's own callback is this copy's now, as if a later copy had brought it.
  for (const QString& line : messages(arguments, scheme_).mid(1))
    QMetaObject::invokeMethod(
        this, [this, line] { Q_EMIT callbackReceived(line); }, Qt::QueuedConnection);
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
  if (!isFileAt(descriptor, filePath(lockName))) return false;
  // Who holds it, for people who look; the lock holds whether or not this is written.
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(descriptor, 0) == 0) (void)!::pwrite(descriptor, pid.data(), pid.size(), 0);
  // A lock file that was removed held nothing that anyone can find any more.
  if (lock_ >= 0 && lock_ != descriptor) ::close(lock_);
  lock_ = descriptor;
  return true;
}

void SingleInstance::holdOn() {
  if (!answering_) return;
  if (auto made = makePrivate(folder_.toStdString()); !made) {
    Log::pello().error("The channel to later copies has no folder: " + made.error().toStdString() +
                       "; it tries again");
    retake_.start();
    return;
  }
  findAddress();
  if (lockIsOurs()) {
    if (!std::exchange(holding_, true))
      Log::pello().log("This copy now holds the lock and takes later copies in");
  } else if (!lockWait_) {
    switch (tryLock()) {
      case Lock::taken:
        Log::pello().log(
            std::exchange(holding_, true)
                ? "The lock " + filePath(lockName) + " was removed or replaced; it is made again"
                : std::string("This copy now holds the lock and takes later copies in"));
        break;
      case Lock::held:
        // The old copy still ends; or, where this copy held it, a launch that found it gone
        // took it, and hands over to this copy and lets it go, unless it was first at the
        // socket too: then this copy quits, below.
        waitForLock();
        break;
      case Lock::failed:
        Log::pello().error("This copy can't take the lock: " + failure_.toStdString() +
                           "; it tries again");
        retake_.start();
        break;
    }
  }
  // A relaunch beside the old copy takes the channel only with the lock.
  if (!holding_) return;
  // Watched anew: a folder made again is another one.
  watch_->start();
  if (listening_ < 0 || !socketIsOurs()) {
    if (listening_ >= 0)
      Log::pello().log("The channel to later copies at " + socketText().toStdString() +
                       " was removed or replaced; it is made again");
    listen();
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
  if (!answering_) return;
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
  holdOn();
}

SingleInstance::Call SingleInstance::call(const QByteArray& message, QString& reason,
                                          const QDeadlineTimer& deadline) {
  // Only a socket of this user's is ever talked to.
  struct stat facts {};
  if (::lstat(address_.c_str(), &facts) != 0) {
    reason = errno == ENOENT ? "nothing listens there, as when the copy holding it is quitting"
                             : osError(errno);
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
  for (qsizetype sent = 0; sent < message.size();) {
    const ssize_t written =
        ::send(descriptor, message.constData() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (written >= 0) {
      sent += written;
      continue;
    }
    const int error = errno;
    if (error == EINTR) continue;
    pollfd room{descriptor, POLLOUT, 0};
    if (error == EAGAIN && ::poll(&room, 1, remainingMs(deadline)) > 0) continue;
    reason = error == EAGAIN ? QString("it reads nothing") : osError(error);
    return Call::again;
  }
  // Handed over only once the running copy says it took the message: one that is quitting
  // closes the call instead, and this launch then waits to become the copy itself.
  QByteArray answer;
  while (!answer.contains('\n') && answer.size() < 64) {
    pollfd ready{descriptor, POLLIN, 0};
    const int polled = ::poll(&ready, 1, remainingMs(deadline));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) {
      reason = "it took the message in but didn't answer";
      return Call::again;
    }
    char buffer[64];
    const ssize_t got = ::recv(descriptor, buffer, sizeof buffer, 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) {
      reason = "it closed the call unanswered, as a copy that is quitting does";
      return Call::again;
    }
    answer.append(buffer, got);
  }
  if (answer == takenLine) return Call::done;
  failure_ = "the running copy answered " + QString::fromUtf8(answer).trimmed();
  return Call::refused;
}

void SingleInstance::closeChannel() {
  delete std::exchange(notifier_, nullptr);
  if (listening_ >= 0) ::close(std::exchange(listening_, -1));
  resume_.stop();
}

SingleInstance::Bind SingleInstance::bind(QString& reason) {
  closeChannel();
  bound_.reset();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (address_.size() >= sizeof address.sun_path) {
    reason = "the path " + socketText() + " is too long for a socket";
    return Bind::failed;
  }
  address_.copy(address.sun_path, address_.size());
  const auto* at = reinterpret_cast<const sockaddr*>(&address);
  for (int round = 0; round < 3; ++round) {
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
      reason = "couldn't make a socket: " + osError(errno);
      return Bind::failed;
    }
    if (::bind(descriptor, at, sizeof address) == 0) {
      struct stat made {};
      if (::lstat(address_.c_str(), &made) == 0) bound_ = std::pair(made.st_dev, made.st_ino);
      if (::chmod(address_.c_str(), 0600) != 0 || ::listen(descriptor, queueLength) != 0) {
        reason = "couldn't listen at " + socketText() + ": " + osError(errno);
        if (socketIsOurs()) ::unlink(address_.c_str());
        bound_.reset();
        ::close(descriptor);
        return Bind::failed;
      }
      listening_ = descriptor;
      notifier_ = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
      connect(notifier_, &QSocketNotifier::activated, this, &SingleInstance::acceptWaiting);
      return Bind::bound;
    }
    const int error = errno;
    ::close(descriptor);
    if (error != EADDRINUSE) {
      reason = "couldn't listen at " + socketText() + ": " + osError(error);
      return Bind::failed;
    }
    // Something is at the name. A socket that a live process answers at stays; one that
    // nobody answers at is what a copy that ended left, and anything else is in the way.
    struct stat facts {};
    if (::lstat(address_.c_str(), &facts) != 0) continue;
    if (!S_ISSOCK(facts.st_mode)) {
      std::error_code removed;
      fs::remove_all(address_, removed);
      continue;
    }
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (probe < 0) {
      reason = "couldn't make a socket: " + osError(errno);
      return Bind::failed;
    }
    const int answered = ::connect(probe, at, sizeof address) == 0 ? 0 : errno;
    ::close(probe);
    if (answered == 0 || answered == EAGAIN) return Bind::answered;
    if (answered == ENOENT) continue;
    if (answered != ECONNREFUSED) {
      reason = "couldn't tell whether a copy answers at " + socketText() + ": " + osError(answered);
      return Bind::failed;
    }
    struct stat now {};
    if (::lstat(address_.c_str(), &now) == 0 && now.st_dev == facts.st_dev &&
        now.st_ino == facts.st_ino)
      ::unlink(address_.c_str());
  }
  reason = "what is at " + socketText() + " keeps changing";
  return Bind::failed;
}

void SingleInstance::listen() {
  if (!answering_) return;
  QString reason;
  switch (bind(reason)) {
    case Bind::bound:
      channelWorks();
      return;
    case Bind::answered:
      lose();
      return;
    case Bind::failed:
      channelFailed(reason);
      return;
  }
}

void SingleInstance::lose() {
  Log::pello().log("Another copy answers at " + socketText().toStdString() +
                   " since this one's lock and channel were removed; this copy leaves it the "
                   "channel and quits");
  stopAnswering();
  Q_EMIT replaced();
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
                                   QIODevice::ReadWrite)) {
    ::close(descriptor);
    delete socket;
    return;
  }
  ++connections_;
  auto ended = std::make_shared<bool>(false);
  auto lines = std::make_shared<QStringList>();
  auto* quiet = new QTimer(socket);
  quiet->setSingleShot(true);
  quiet->setInterval(lineTime);
  auto read = [this, socket, quiet, lines] {
    bool heard = false;
    while (socket->canReadLine()) {
      heard = true;
      const QString line = QString::fromUtf8(socket->readLine()).trimmed();
      if (!line.isEmpty()) {
        *lines << line;
        continue;
      }
      // The whole message: said to be taken, and taken, in one turn of the events, so that
      // a quit can't come between.
      if (!answering_) return;
      socket->write(takenLine);
      socket->flush();
      accept(std::exchange(*lines, {}));
      socket->disconnectFromServer();
      return;
    }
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

void SingleInstance::accept(const QStringList& lines) {
  for (const QString& line : lines) {
    if (line == "activate") {
      Q_EMIT activateRequested();
      continue;
    }
    if (isCallback(line, scheme_)) Q_EMIT callbackReceived(line);
  }
}

void SingleInstance::forwardCallbacks(std::shared_ptr<zembrot::kit::CallbackSource> source) {
  connect(this, &SingleInstance::callbackReceived, this,
          [source = std::move(source)](const QString& uri) { source->deliver(uri.toStdString()); });
}

#pragma once
// One running copy per user. The first copy holds a lock on a file and listens on a local
// socket, both in a folder that is the user's own and no one else's (`privateFolder`); a
// later copy sends "activate" and any sign-in callback addresses from its command line
// there and ends. Only those two kinds of line are accepted; the account kit then checks a
// callback's state itself.
//
// The lock is the kernel's (flock on the lock file), so it ends with the process that held
// it: a lock file that nobody holds is free whatever it contains, and anything else found
// in its place (a folder, a link) is cleared away. Only the copy holding the lock listens,
// and a copy removes only the socket it bound itself. A relaunch that outwaits the old copy
// goes on beside it and takes the lock, and with it the channel, the moment the old copy
// lets go, which it does as its quit begins; from then on it is the only copy.
//
// A later copy talks only to a socket of this user's, answered by a process of this
// user's. The first copy keeps its channel up: a listen that fails, a socket that stops
// working, or a socket whose name was removed or taken is logged and made again; when the
// process runs out of descriptors, the copies that called meanwhile wait in the socket's
// queue and are heard once there are descriptors again. A few copies are heard at a time,
// each for a short while, and one that says no whole line soon is let go.

#include <sys/types.h>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "XdgPaths.h"

class QLocalSocket;
class QSocketNotifier;

namespace zembrot::kit {
class CallbackSource;
}

class SingleInstance final : public QObject {
  Q_OBJECT

 public:
  enum class Outcome { first, forwarded, failed };

  // Where the lock and the socket live: $XDG_RUNTIME_DIR when it is set and is this user's
  // folder with mode 0700; else "com.zembrot.Pello/runtime" in the user's cache folder
  // ($XDG_CACHE_HOME, else HOME/.cache), made 0700 and kept this user's own. The reason
  // when there is no such folder.
  static std::expected<QString, QString> privateFolder(const EnvironmentMap& environment,
                                                       const std::filesystem::path& home);

  // `folder` is a private folder as above, of any length; `callbackScheme` empty accepts no
  // callback addresses.
  SingleInstance(QString folder, QString callbackScheme, QObject* parent = nullptr);
  ~SingleInstance() override;

  // Takes the lock, or hands the arguments to the copy holding it. `waitForOld` (a
  // relaunch after a self-update or a move): wait up to `waitMs` for the old copy to let
  // go, then go on as the first copy anyway, taking the lock and the channel once the old
  // copy has let go. `failed`: neither could be done; `failure` says why.
  Outcome claim(const QStringList& arguments, bool waitForOld, int waitMs = 10'000);
  QString failure() const { return failure_; }

  // The lines a later copy sends for its arguments.
  static QStringList messages(const QStringList& arguments, const QString& callbackScheme);

  // Lets the lock and the channel go, for good: called as this copy begins to quit, so
  // that a copy started during a long quit (an update being applied) reaches the next copy,
  // or becomes it, instead of handing its message to one that will never read it.
  void stepDown();

  // Hands every callback address that arrives to the account kit's `source`, as sent.
  void forwardCallbacks(std::shared_ptr<zembrot::kit::CallbackSource> source);

 Q_SIGNALS:
  void activateRequested();
  // A callback address of the scheme, exactly as the later copy was given it.
  void callbackReceived(const QString& uri);

 private:
  enum class Lock { taken, held, failed };
  Lock tryLock();
  // Keeps `descriptor`, locked, as this copy's lock when it is still the file at the lock's
  // name.
  bool own(int descriptor);
  // Takes the lock and the channel now, or as soon as the copy holding the lock lets go.
  void takeOver();
  void waitForLock();
  void lockFreed();
  bool forward(const QStringList& arguments);
  // One try at handing `lines` over. `again`: the running copy may take them a moment later
  // (`reason` says why not now); `refused`: never (`failure_` says why).
  enum class Call { done, again, refused };
  Call call(const QByteArray& lines, QString& reason);
  // Makes the channel anew; on failure, logs and tries again a moment later.
  void listen();
  void closeChannel();
  void channelFailed(const QString& reason);
  void channelWorks();
  void acceptWaiting();
  void receive(int descriptor);
  void accept(const QString& line);
  // Whether what is at the socket's name is the socket this copy bound.
  bool socketIsOurs() const;
  std::string filePath(const char* name) const;
  QString socketText() const;

  struct LockWait;

  QString folder_;
  QString scheme_;
  QString failure_;
  // The folder, held open when its path leaves no room for the socket's name in a socket
  // address (107 bytes): the socket is then reached through this process's descriptor.
  int folderDescriptor_ = -1;
  // The socket's address: its path, or the short one through `folderDescriptor_`.
  std::string address_;
  int lock_ = -1;
  // The wait of a copy that went on beside the old one, for the lock.
  std::shared_ptr<LockWait> lockWait_;
  // Takes the lock again after trying failed.
  QTimer retake_;
  int listening_ = -1;
  // The file the listening socket made at its name, by device and inode.
  std::optional<std::pair<dev_t, ino_t>> bound_;
  QSocketNotifier* notifier_ = nullptr;
  // Makes the channel again after it failed.
  QTimer relisten_;
  // Looks now and then whether the socket is still at its name.
  QTimer watch_;
  // Takes waiting copies in again after the process ran out of descriptors.
  QTimer resume_;
  int connections_ = 0;
  // Logged once until the channel works again.
  bool failing_ = false;
  bool steppedDown_ = false;
};

#pragma once
// One running copy per user. The first copy holds a lock on a file and listens on a local
// socket, both in a folder that is the user's own and no one else's (`privateFolder`); a
// later copy hands "activate" and any sign-in callback addresses from its command line over
// there, and ends only once the running copy has answered that it took them. Only those two
// kinds of line are accepted; the account kit then checks a callback's state itself.
//
// Where. HOME/.local/state/com.zembrot.Pello/<machine>: every launch of the user's finds the
// same folder whatever its environment says of runtime or cache folders (launchers, `env -i`
// and logins without a session manager differ in those), the folder is not one that cleaning
// tools empty, and it is per machine, so that copies on machines sharing a home over the
// network don't meet. Without HOME, the password database's home stands in.
//
// Holding on. The lock is the kernel's (flock on the lock file), so it ends with the process
// that held it: a lock file that nobody holds is free whatever it contains, and anything else
// found in its place (a folder, a link) is cleared away. The copy holding it watches its
// folder (`FolderWatch`) and, the moment the lock file or the socket is removed or replaced
// or the folder goes, makes them again; left alone it is never woken. No copy removes a
// socket that a live process answers at. So when names went and a later launch came before
// the running copy made them again, the two meet: a launch that took a lock file made anew
// but finds a copy answering at the socket hands over to it and leaves the lock to it; a copy
// that finds another one answering at the socket (it made both names first) quits in order
// (`replaced`).
//
// Quitting. As its quit begins a copy stops answering, but keeps the lock until its engine has
// ended, which is when its process lets go of it: a launch meanwhile is not answered, waits
// for the lock and then becomes the copy, its callback with it, and its engine starts only
// after the old one's ended. A relaunch (after a self-update or a move) waits for the old copy
// up to its time, then goes on beside it and takes the lock, and with it the channel, the
// moment the old copy lets go.
//
// Others. A later copy talks only to a socket of this user's, answered by a process of this
// user's, and the running copy hears only this user's processes. The running copy keeps its
// channel up: a listen that fails or a socket that stops working is logged and made again;
// when the process runs out of descriptors, the copies that called meanwhile wait in the
// socket's queue and are heard once there are descriptors again. A few copies are heard at a
// time, each for a short while, and one that says no whole line soon is let go.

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

class FolderWatch;
class QDeadlineTimer;
class QSocketNotifier;

namespace zembrot::kit {
class CallbackSource;
}

class SingleInstance final : public QObject {
  Q_OBJECT

 public:
  enum class Outcome { first, forwarded, failed };

  // The folder of the lock and the socket for a user whose home is `home` (see above), made
  // when missing and kept this user's own with mode 0700; the reason when there is none.
  static std::expected<QString, QString> privateFolder(const std::filesystem::path& home);

  // `folder` is a private folder as above, of any length; `callbackScheme` empty accepts no
  // callback addresses.
  SingleInstance(QString folder, QString callbackScheme, QObject* parent = nullptr);
  ~SingleInstance() override;

  // Takes the lock, or hands the arguments to the copy holding it. While that copy doesn't
  // answer (it is quitting, or busy), the launch waits up to `answerMs` for it to answer or
  // to end, and becomes the copy when it ends. `waitForOld` (a relaunch after a self-update
  // or a move) hands nothing over: it waits up to `waitMs` for the old copy to end, then goes
  // on as the first copy anyway, taking the lock and the channel once the old copy has let
  // go. `failed`: neither could be done; `failure` says why. A copy that becomes the first
  // hands its own callback addresses on as if a later copy had sent them, once its events
  // turn.
  Outcome claim(const QStringList& arguments, bool waitForOld, int waitMs = 10'000,
                int answerMs = 30'000);
  QString failure() const { return failure_; }

  // The lines a later copy sends for its arguments.
  static QStringList messages(const QStringList& arguments, const QString& callbackScheme);

  // Called as this copy begins to quit: it answers no later copy from now on, and lets its
  // socket's name go, but keeps the lock until it is destroyed, after the engine.
  void stopAnswering();

  // Hands every callback address that arrives to the account kit's `source`, as sent.
  void forwardCallbacks(std::shared_ptr<zembrot::kit::CallbackSource> source);

 Q_SIGNALS:
  void activateRequested();
  // A callback address of the scheme, exactly as the later copy was given it.
  void callbackReceived(const QString& uri);
  // Another copy holds the channel now (its names were removed and a later launch made them
  // first): this copy no longer answers, and quits.
  void replaced();

 private:
  enum class Lock { taken, held, failed };
  Lock tryLock();
  // Keeps `descriptor`, locked, as this copy's lock when it is still the file at the lock's
  // name.
  bool own(int descriptor);
  bool lockIsOurs() const;
  void becomeFirst(const QStringList& arguments);
  void keepOwnCallbacks(const QStringList& arguments);
  // Takes the lock, then the channel, now or as soon as the copy holding the lock lets go;
  // for the copy holding them, makes the folder, the lock and the channel again where they
  // went.
  void holdOn();
  void waitForLock();
  void lockFreed();
  // One try at handing `message` over, waiting for the answer until `deadline`. `again`: the
  // running copy may take it a moment later (`reason` says why not now); `refused`: never
  // (`failure_` says why).
  enum class Call { done, again, refused };
  Call call(const QByteArray& message, QString& reason, const QDeadlineTimer& deadline);
  // Binds the socket at its name. `answered`: a live process answers there, and it stays.
  enum class Bind { bound, answered, failed };
  Bind bind(QString& reason);
  // Makes the channel anew; on failure, logs and tries again a moment later.
  void listen();
  void closeChannel();
  void channelFailed(const QString& reason);
  void channelWorks();
  void acceptWaiting();
  void receive(int descriptor);
  void accept(const QStringList& lines);
  void lose();
  // Whether what is at the socket's name is the socket this copy bound.
  bool socketIsOurs() const;
  void findAddress();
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
  // This copy is the one: it held the lock, and answers later copies while `answering_`.
  bool holding_ = false;
  bool answering_ = true;
  // The wait of a copy that went on beside the old one, or whose lock file was taken for a
  // moment by a launch that is handing over to it, for the lock.
  std::shared_ptr<LockWait> lockWait_;
  // Takes the lock again after trying failed.
  QTimer retake_;
  int listening_ = -1;
  // The file the listening socket made at its name, by device and inode.
  std::optional<std::pair<dev_t, ino_t>> bound_;
  QSocketNotifier* notifier_ = nullptr;
  // Makes the channel again after it failed.
  QTimer relisten_;
  FolderWatch* watch_ = nullptr;
  // Takes waiting copies in again after the process ran out of descriptors.
  QTimer resume_;
  int connections_ = 0;
  // Logged once until the channel works again.
  bool failing_ = false;
};

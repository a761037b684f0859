// The single-instance channel between copies in processes of their own, as the program's
// guard runs them (children/instance_copy.cpp): where the lock and the socket live whatever a
// launch's environment says and whatever another user has put elsewhere, HOME long, a first
// copy that ran out of descriptors for a while, lock files that hold nothing, a lock whose
// holder can't be reached, a relaunch that outwaits the old copy, a quit that lasts or that
// a later copy calls into, the lock, the socket or their folder taken away under the first
// copy, callers that say nothing, and a copy left alone. Run as root, the copies are another
// user's (65534) and root plays the other user; else the copies are this user's and only
// what needs no second user is checked.

#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "SingleInstance.h"
#include "TestSuites.h"
#include "TestSupport.h"

namespace single_instance_suite {

constexpr uid_t copiesUid = 65534;

// A listener of another user's on a socket of the channel's name, with room for everyone,
// that keeps what it is told.
class ForeignListener {
 public:
  explicit ForeignListener(const QString& path) {
    server_.setSocketOptions(QLocalServer::WorldAccessOption);
    QLocalServer::removeServer(path);
    listening_ = server_.listen(path);
    QObject::connect(&server_, &QLocalServer::newConnection, &server_, [this] {
      while (QLocalSocket* socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QLocalSocket::readyRead, socket,
                         [this, socket] { heard_ += socket->readAll(); });
        heard_ += socket->readAll();
      }
    });
  }
  bool listening() const { return listening_; }
  QByteArray heard() const { return heard_; }

 private:
  QLocalServer server_;
  bool listening_ = false;
  QByteArray heard_;
};

// One process of the copies' user: its output and its end.
class Copy {
 public:
  // `keepLog`: its log is kept for `logged` rather than passed on to this test's.
  Copy(const QProcessEnvironment& environment, const QString& home, bool asAnotherUser,
       const QStringList& command, bool keepLog = false) {
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(keepLog ? QProcess::SeparateChannels
                                           : QProcess::ForwardedErrorChannel);
    process_.setWorkingDirectory(home);
    if (asAnotherUser) {
      process_.start("setpriv",
                     QStringList{"--reuid=65534", "--regid=65534", "--clear-groups"} + command);
    } else {
      process_.start(command.first(), command.mid(1));
    }
  }
  ~Copy() {
    if (process_.state() == QProcess::NotRunning) return;
    ::kill(static_cast<pid_t>(process_.processId()), SIGCONT);
    process_.closeWriteChannel();
    if (!process_.waitForFinished(30'000)) process_.kill();
    process_.waitForFinished();
  }
  QString said() {
    said_ += process_.readAllStandardOutput();
    return QString::fromUtf8(said_);
  }
  bool saidLine(const QString& line) { return said().split('\n').contains(line); }
  // The rest of the first line it said that starts with `start`, once it has said it.
  QString saidAfter(const QString& start) {
    QString found;
    (void)QTest::qWaitFor(
        [&] {
          for (const QString& line : said().split('\n'))
            if (line.startsWith(start) && said().contains(line + '\n')) {
              found = line.mid(start.size());
              return true;
            }
          return false;
        },
        30'000);
    return found;
  }
  QString logged() {
    log_ += process_.readAllStandardError();
    return QString::fromUtf8(log_);
  }
  // The first line it says, once it has said it: how its claim went.
  QString outcome() {
    if (!QTest::qWaitFor([this] { return said().contains('\n'); }, 30'000)) return "(nothing)";
    return said().section('\n', 0, 0);
  }
  void tell(const QByteArray& command) { process_.write(command + "\n"); }
  void signal(int number) { ::kill(static_cast<pid_t>(process_.processId()), number); }
  // Ends its input, which ends a copy in order.
  void quit() { process_.closeWriteChannel(); }
  qint64 pid() const { return process_.processId(); }
  // Waits for the copy to end; its exit code, or -1.
  int ended() {
    if ((process_.state() != QProcess::NotRunning && !process_.waitForFinished(60'000)) ||
        process_.exitStatus() != QProcess::NormalExit)
      return -1;
    return process_.exitCode();
  }

 private:
  QProcess process_;
  QByteArray said_;
  QByteArray log_;
};

// Calls to the socket at `path` that have got in (accepted or in its queue): every socket
// with that address but the listening one.
int callsAt(const QString& path) {
  QFile sockets("/proc/net/unix");
  if (!sockets.open(QIODevice::ReadOnly)) return -1;
  int count = 0;
  for (const QByteArray& line : sockets.readAll().split('\n'))
    if (line.endsWith(" " + path.toLocal8Bit())) ++count;
  return count - 1;
}

// How often the process's main thread has given up its processor of its own accord: once
// per wake-up of a thread that otherwise sleeps.
qint64 mainThreadWakeUps(qint64 pid) {
  QFile status(QString("/proc/%1/task/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("voluntary_ctxt_switches:"))
      return line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
  return -1;
}

// The channel's folder for the copies' home, made ahead of them (as root, for the copies'
// user).
QString channelFolder(const QString& home, uid_t copies) {
  auto folder = SingleInstance::privateFolder(home.toStdString());
  if (!folder) return {};
  for (QString level = *folder; level.size() > home.size(); level = QFileInfo(level).path())
    if (::chown(level.toLocal8Bit().constData(), copies, copies) != 0) return {};
  return *folder;
}

// Everything in `folder`, but not the folder.
void empty(const QString& folder) {
  const auto entries = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
  for (const QFileInfo& entry : QDir(folder).entryInfoList(entries)) {
    if (entry.isDir() && !entry.isSymLink()) QDir(entry.filePath()).removeRecursively();
    else QFile::remove(entry.filePath());
  }
}

// A copy of the guard, as the program runs it.
QStringList instanceCopy(const QStringList& arguments) {
  return QStringList{qEnvironmentVariable("PELLO_INSTANCE_COPY"), "zembrot-pello"} + arguments;
}

// Connections to the channel that never say a word, as many as asked, each made as soon as
// the channel takes it; says how many it holds after each.
constexpr const char* idleConnections = R"(
import socket, sys
held = []
for _ in range(int(sys.argv[2])):
    connection = socket.socket(socket.AF_UNIX)
    connection.connect(sys.argv[1])
    held.append(connection)
    print(len(held), flush=True)
sys.stdin.read()
)";

class SingleInstanceTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void laterCopiesReachTheFirstAndNoOneElse() {
    QVERIFY2(QFile::exists(qEnvironmentVariable("PELLO_INSTANCE_COPY")),
             "run through CTest, which names the copy program");
    const bool asRoot = ::geteuid() == 0;
    const uid_t copies = asRoot ? copiesUid : ::geteuid();

    enum class Runtime { unset, anotherUsers, own };
    enum class LockFile { none, empty, garbage, folder, heldSilently };
    // The later copies' environment against the first's.
    enum class Later { same, withoutRuntime, withRuntime, otherCache };
    // What happens to the first copy before a later one calls.
    enum class Trouble {
      none,
      // It runs out of descriptors, and has them again.
      descriptors,
      // It is paused past a relaunch's wait, then quits: the relaunched copy takes over.
      outwaited,
      // The same, but its quit lasts (an update being applied): a copy started meanwhile
      // waits, and reaches the relaunched copy once the old one has ended.
      outwaitedSlowQuit,
      // Its socket is removed, or a file takes the socket's place.
      socketRemoved,
      socketReplaced,
      // Connections that never say a word fill every place it has for callers.
      idleCallers,
      // Its lock file is removed; or its channel's folder is emptied; each while it runs, or
      // while it is stopped, so that the later copy finds the names gone.
      lockRemoved,
      lockRemovedWhileStopped,
      folderEmptied,
      folderEmptiedWhileStopped,
      // What cleaning tools empty: the runtime folder, the cache folder.
      runtimeEmptied,
      cacheCleared,
      // Its quit lasts, with its engine, while a later copy starts: the later copy becomes
      // the copy once the old one has ended, its engine after the old one's, its callback
      // with it.
      quitLasts,
      // It is asked to quit while it is busy, and a later copy calls meanwhile.
      quitAsCalled,
      // Nobody calls for a minute.
      leftAlone,
    };
    struct Row {
      const char* name;
      Runtime runtime;
      LockFile lock;
      Trouble trouble;
      // HOME of 100 characters.
      bool longHome = false;
      Later later = Later::same;
    };
    const Row rows[] = {
        {"no runtime folder set, another user's in the temporary folder", Runtime::unset,
         LockFile::none, Trouble::none},
        {"no runtime folder set and a home folder of 100 characters", Runtime::unset,
         LockFile::none, Trouble::none, true},
        {"the runtime folder set is another user's", Runtime::anotherUsers, LockFile::none,
         Trouble::none},
        {"a later copy without the runtime folder the first had", Runtime::own, LockFile::none,
         Trouble::none, false, Later::withoutRuntime},
        {"a later copy with a runtime folder the first hadn't", Runtime::unset, LockFile::none,
         Trouble::none, false, Later::withRuntime},
        {"a later copy with another cache folder", Runtime::unset, LockFile::none,
         Trouble::none, false, Later::otherCache},
        {"the first copy runs out of descriptors, then has them again", Runtime::own,
         LockFile::none, Trouble::descriptors},
        {"an empty lock file", Runtime::own, LockFile::empty, Trouble::none},
        {"a lock file of garbage", Runtime::own, LockFile::garbage, Trouble::none},
        {"a folder in the lock's place", Runtime::own, LockFile::folder, Trouble::none},
        {"a lock held by a process that doesn't listen", Runtime::own, LockFile::heldSilently,
         Trouble::none},
        {"a relaunch outwaits the old copy, which quits later", Runtime::own, LockFile::none,
         Trouble::outwaited},
        {"a relaunch outwaits the old copy, whose quit then lasts", Runtime::own,
         LockFile::none, Trouble::outwaitedSlowQuit},
        {"the first copy's socket is removed", Runtime::own, LockFile::none,
         Trouble::socketRemoved},
        {"a file takes the first copy's socket's place", Runtime::own, LockFile::none,
         Trouble::socketReplaced},
        {"30 connections that say nothing are held", Runtime::own, LockFile::none,
         Trouble::idleCallers},
        {"the first copy's lock file is removed", Runtime::own, LockFile::none,
         Trouble::lockRemoved},
        {"the first copy's lock file is removed while it is stopped", Runtime::own,
         LockFile::none, Trouble::lockRemovedWhileStopped},
        {"the first copy's folder is emptied", Runtime::own, LockFile::none,
         Trouble::folderEmptied},
        {"the first copy's folder is emptied while it is stopped", Runtime::own, LockFile::none,
         Trouble::folderEmptiedWhileStopped},
        {"the runtime folder is emptied", Runtime::own, LockFile::none, Trouble::runtimeEmptied},
        {"the cache folder is cleared, without a runtime folder", Runtime::unset,
         LockFile::none, Trouble::cacheCleared},
        {"the first copy's quit lasts while a later copy starts", Runtime::own, LockFile::none,
         Trouble::quitLasts},
        {"a later copy calls as the first copy begins to quit", Runtime::own, LockFile::none,
         Trouble::quitAsCalled},
        {"the first copy is left alone for a minute", Runtime::own, LockFile::none,
         Trouble::leftAlone},
    };
    for (const Row& row : rows) {
#ifdef __SANITIZE_ADDRESS__
      // The sanitizers check an object's type by reading its memory through a pipe: in a
      // copy without descriptors they take sound objects for broken ones and end it.
      if (row.trouble == Trouble::descriptors) continue;
#endif
      QTemporaryDir temp;
      // The copies must reach their folders through this one.
      QVERIFY(QFile::setPermissions(temp.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                     QFile::ExeOwner | QFile::ReadOther |
                                                     QFile::ExeOther));
      QString home = temp.filePath("home");
      if (row.longHome) home += QString(100 - home.size(), 'h');
      const QString tmp = temp.filePath("tmp");
      const QString own = temp.filePath("run");
      const QString theirs = temp.filePath("theirs");
      const QString sandbox = temp.filePath("sandbox");
      for (const QString& folder : {home, tmp, own, theirs, sandbox})
        QVERIFY(QDir().mkpath(folder));
      QCOMPARE(::chmod(tmp.toLocal8Bit().constData(), 01777), 0);
      QCOMPARE(::chmod(own.toLocal8Bit().constData(), 0700), 0);
      QCOMPARE(::chmod(theirs.toLocal8Bit().constData(), 0777), 0);
      for (const QString& folder : {home, own, sandbox})
        QCOMPARE(::chown(folder.toLocal8Bit().constData(), copies, copies), 0);

      // What another user set up where the copies might look: the temporary folder's
      // runtime folder of the copies' user name, and listeners on the channel's name in
      // the shared places.
      std::vector<std::unique_ptr<ForeignListener>> foreign;
      if (asRoot) {
        QVERIFY(QDir().mkpath(tmp + "/runtime-nobody"));
        QCOMPARE(::chmod((tmp + "/runtime-nobody").toLocal8Bit().constData(), 0700), 0);
        for (const QString& folder : {tmp, theirs}) {
          foreign.push_back(
              std::make_unique<ForeignListener>(folder + "/com.zembrot.Pello.socket"));
          QVERIFY2(foreign.back()->listening(), row.name);
        }
      }

      QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
      environment.insert("HOME", home);
      environment.insert("TMPDIR", tmp);
      environment.remove("XDG_CACHE_HOME");
      environment.insert("SYSTEMD_JOURNAL_STREAM", "");
      // A relaunch's wait for the old copy, shorter than the program's.
      environment.insert("PELLO_INSTANCE_WAIT_MS", "1000");
      // A copy that isn't answered gives up sooner where nothing will answer it.
      if (row.lock == LockFile::heldSilently)
        environment.insert("PELLO_INSTANCE_ANSWER_MS", "3000");
      if (row.trouble == Trouble::quitLasts) environment.insert("PELLO_INSTANCE_ENGINE", sandbox);
      switch (row.runtime) {
        case Runtime::unset:
          environment.remove("XDG_RUNTIME_DIR");
          break;
        case Runtime::anotherUsers:
          // Without a second user, a folder of another owner all the same.
          environment.insert("XDG_RUNTIME_DIR", asRoot ? theirs : QString("/"));
          break;
        case Runtime::own:
          environment.insert("XDG_RUNTIME_DIR", own);
          break;
      }
      QProcessEnvironment laterEnvironment = environment;
      switch (row.later) {
        case Later::same:
          break;
        case Later::withoutRuntime:
          laterEnvironment.remove("XDG_RUNTIME_DIR");
          break;
        case Later::withRuntime:
          laterEnvironment.insert("XDG_RUNTIME_DIR", own);
          break;
        case Later::otherCache:
          laterEnvironment.insert("XDG_CACHE_HOME", own);
          break;
      }

      const QString folder = channelFolder(home, copies);
      QVERIFY2(!folder.isEmpty(), row.name);
      const QString lock = folder + "/com.zembrot.Pello.lock";
      switch (row.lock) {
        case LockFile::none:
          break;
        case LockFile::empty:
          writeFile(lock.toStdString(), "");
          break;
        case LockFile::garbage:
          writeFile(lock.toStdString(), "\xff\xfe not a process\n\n\n");
          break;
        case LockFile::folder:
          QVERIFY(QDir().mkpath(lock + "/inside"));
          break;
        case LockFile::heldSilently:
          writeFile(lock.toStdString(), "1\n");
          break;
      }
      for (const QString& made : {lock, lock + "/inside"})
        if (QFileInfo::exists(made)) QCOMPARE(::chown(made.toLocal8Bit().constData(), copies, copies), 0);

      const QString callback = "zembrot-pello:/oauth/callback?code=SECRET-CODE&state=STATE";
      auto later = [&](const QString& code, bool keepLog = false) {
        return std::make_unique<Copy>(laterEnvironment, home, asRoot, instanceCopy({
            "zembrot-pello", QString(callback).replace("SECRET-CODE", code)}), keepLog);
      };
      auto heard = [&](Copy& copy, const QString& code) {
        return copy.saidLine("callback " + QString(callback).replace("SECRET-CODE", code));
      };

      if (row.lock == LockFile::heldSilently) {
        // Held by a process of the copies' (this test, as any user may) that listens nowhere:
        // the later copy can't hand anything over, and says why instead of ending quietly.
        const int held = ::open(lock.toLocal8Bit().constData(), O_RDWR | O_CLOEXEC);
        QVERIFY2(held >= 0 && ::flock(held, LOCK_EX | LOCK_NB) == 0, row.name);
        const auto release = qScopeGuard([held] { ::close(held); });
        auto copy = later("A");
        QCOMPARE(copy->ended(), 1);
        QVERIFY2(copy->said().startsWith("failed: "), qPrintable(copy->said()));
        QVERIFY2(copy->said().contains("couldn't be reached"), qPrintable(copy->said()));
        continue;
      }

      Copy first(environment, home, asRoot, instanceCopy({"zembrot-pello"}));
      QTRY_VERIFY2_WITH_TIMEOUT(first.saidLine("first"), qPrintable(first.said()), 30'000);
      // Where the first copy keeps its lock and socket.
      const QString used = first.saidAfter("folder ");
      QVERIFY2(!used.isEmpty(), qPrintable(first.said()));
      const QString usedLock = used + "/com.zembrot.Pello.lock";
      const QString socket = used + "/com.zembrot.Pello.socket";
      // The copy that is to hear the later ones, and the later copy B once it has started.
      Copy* running = &first;
      std::unique_ptr<Copy> relaunched, idle, copy;
      QStringList codes = {"B"};
      switch (row.trouble) {
        case Trouble::none:
          break;
        case Trouble::descriptors: {
          first.tell("exhaust");
          QTRY_VERIFY2_WITH_TIMEOUT(first.saidLine("exhausted"), row.name, 30'000);
          // A copy calls while the first has no descriptor to take it in with: it waits in
          // the socket's queue, and is heard once the first has descriptors again.
          auto during = later("A");
          QTRY_VERIFY2_WITH_TIMEOUT(callsAt(socket) >= 1, row.name, 30'000);
          // The first has turned its events since, and so has met the call.
          first.tell("ping");
          QTRY_VERIFY2_WITH_TIMEOUT(first.saidLine("pong"), row.name, 30'000);
          first.tell("free");
          QTRY_VERIFY2_WITH_TIMEOUT(first.saidLine("freed"), row.name, 30'000);
          QCOMPARE(during->ended(), 0);
          codes.prepend("A");
          break;
        }
        case Trouble::outwaited:
        case Trouble::outwaitedSlowQuit:
          // The old copy is still at its quit (here: stopped) when the relaunch's wait is over,
          // so the relaunched copy goes on beside it; then the old copy ends in order, and
          // from then on the relaunched one is the only copy.
          first.signal(SIGSTOP);
          relaunched = std::make_unique<Copy>(environment, home, asRoot,
                                              instanceCopy({"zembrot-pello", "--relaunched"}));
          QVERIFY2(relaunched->outcome() == "first", qPrintable(relaunched->said()));
          first.signal(SIGCONT);
          if (row.trouble == Trouble::outwaitedSlowQuit) {
            first.tell("quit");
            QTRY_VERIFY2_WITH_TIMEOUT(first.saidLine("quitting"), row.name, 30'000);
            // No one answers a copy started now: it waits for the old copy's end.
            copy = later("B", true);
            QTRY_VERIFY2_WITH_TIMEOUT(copy->logged().contains("this launch waits"),
                                      qPrintable(copy->logged()), 30'000);
          }
          first.quit();
          QCOMPARE(first.ended(), 0);
          QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(readFile(usedLock.toStdString())).trimmed(),
                                    QString::number(relaunched->pid()), 30'000);
          running = relaunched.get();
          break;
        case Trouble::socketRemoved:
        case Trouble::socketReplaced:
          QVERIFY2(QFile::remove(socket), row.name);
          if (row.trouble == Trouble::socketReplaced) writeFile(socket.toStdString(), "in the way");
          break;
        case Trouble::idleCallers:
          idle = std::make_unique<Copy>(environment, home, asRoot,
                                        QStringList{"/usr/bin/python3", "-c", idleConnections, socket, "30"});
          // Eight being heard and the socket's whole queue.
          QTRY_VERIFY2_WITH_TIMEOUT(idle->saidLine("25"), qPrintable(idle->said()), 30'000);
          break;
        case Trouble::lockRemoved:
          QVERIFY2(QFile::remove(usedLock), row.name);
          break;
        case Trouble::folderEmptied:
          empty(used);
          break;
        case Trouble::lockRemovedWhileStopped:
          // The later copy makes the lock file anew, finds the first copy's socket, and
          // hands over to it: the first copy answers once it runs again.
          first.signal(SIGSTOP);
          QVERIFY2(QFile::remove(usedLock), row.name);
          copy = later("B");
          QTRY_VERIFY2_WITH_TIMEOUT(callsAt(socket) >= 1, row.name, 30'000);
          first.signal(SIGCONT);
          break;
        case Trouble::folderEmptiedWhileStopped:
          // The later copy finds neither name and becomes the copy; the first one finds both
          // names taken once it runs again, and leaves.
          first.signal(SIGSTOP);
          empty(used);
          copy = later("B");
          QVERIFY2(copy->outcome() == "first", qPrintable(copy->said()));
          first.signal(SIGCONT);
          QTRY_VERIFY2_WITH_TIMEOUT(first.saidLine("replaced"), qPrintable(first.said()), 30'000);
          QCOMPARE(first.ended(), 0);
          running = copy.get();
          break;
        case Trouble::runtimeEmptied:
          empty(own);
          break;
        case Trouble::cacheCleared:
          QVERIFY(QDir(home + "/.cache").removeRecursively());
          break;
        case Trouble::quitLasts: {
          const qint64 firstStarted = first.saidAfter("engine started ").toLongLong();
          QVERIFY2(firstStarted > 0, qPrintable(first.said()));
          first.tell("quit");
          QTRY_VERIFY2_WITH_TIMEOUT(first.saidLine("quitting"), row.name, 30'000);
          copy = later("B", true);
          QTRY_VERIFY2_WITH_TIMEOUT(copy->logged().contains("this launch waits"),
                                    qPrintable(copy->logged()), 30'000);
          QVERIFY2(!copy->said().contains("engine started"), qPrintable(copy->said()));
          first.quit();
          const qint64 firstEnded = first.saidAfter("engine ended ").toLongLong();
          QCOMPARE(first.ended(), 0);
          QVERIFY2(copy->outcome() == "first", qPrintable(copy->said() + copy->logged()));
          const qint64 laterStarted = copy->saidAfter("engine started ").toLongLong();
          QVERIFY2(firstEnded > 0 && laterStarted > firstEnded,
                   qPrintable(first.said() + copy->said()));
          running = copy.get();
          break;
        }
        case Trouble::quitAsCalled:
          // Its events held when a later copy calls, then it quits without turning them.
          first.tell("stall");
          QTRY_VERIFY2_WITH_TIMEOUT(first.saidLine("stalled"), row.name, 30'000);
          copy = later("B");
          QTRY_VERIFY2_WITH_TIMEOUT(callsAt(socket) >= 1, row.name, 30'000);
          first.tell("go");
          QCOMPARE(first.ended(), 0);
          QVERIFY2(copy->outcome() == "first", qPrintable(copy->said()));
          running = copy.get();
          break;
        case Trouble::leftAlone: {
          const qint64 before = mainThreadWakeUps(first.pid());
          QTest::qWait(60'000);
          const qint64 woke = mainThreadWakeUps(first.pid()) - before;
          QVERIFY2(before >= 0 && woke <= 6, qPrintable(QString("woke %1 times").arg(woke)));
          break;
        }
      }
      if (!copy) copy = later("B");
      const QString outcome = running == copy.get() ? "first" : "forwarded";
      QVERIFY2(copy->outcome() == outcome, qPrintable(QString(row.name) + ": " + copy->said()));
      if (running != copy.get()) QCOMPARE(copy->ended(), 0);
      for (const QString& code : codes)
        QTRY_VERIFY2_WITH_TIMEOUT(heard(*running, code),
                                  qPrintable(QString(row.name) + ": " + running->said()), 30'000);
      // One copy: the running one holds the lock at its name, and hears the next copy too.
      QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(readFile(usedLock.toStdString())).trimmed(),
                                QString::number(running->pid()), 30'000);
      auto next = later("C");
      QVERIFY2(next->outcome() == "forwarded", qPrintable(QString(row.name) + ": " + next->said()));
      QCOMPARE(next->ended(), 0);
      QTRY_VERIFY2_WITH_TIMEOUT(heard(*running, "C"),
                                qPrintable(QString(row.name) + ": " + running->said()), 30'000);
      for (Copy* other : {&first, relaunched.get(), copy.get()})
        if (other && other != running) QVERIFY2(!heard(*other, "C"), row.name);
      if (row.trouble == Trouble::outwaitedSlowQuit || row.trouble == Trouble::quitLasts ||
          row.trouble == Trouble::quitAsCalled) {
        // The old copy heard nothing of it.
        QVERIFY2(!first.said().contains("callback"), qPrintable(first.said()));
      }
      for (const auto& listener : foreign)
        QVERIFY2(listener->heard().isEmpty(), qPrintable(QString(row.name) + ": " +
                                                          QString::fromUtf8(listener->heard())));
    }
  }
};

PELLO_TEST_GUILESS_MAIN(SingleInstanceTest)

}  // namespace single_instance_suite

#include "single_instance_test.moc"

// The single-instance channel between copies in processes of their own, as the program's
// guard runs them (children/instance_copy.cpp): where the lock and the socket may live when
// another user has been there first, a first copy that ran out of descriptors for a while,
// lock files that hold nothing, and a lock whose holder can't be reached. Run as root, the
// copies are another user's (65534) and root plays the other user; else the copies are
// this user's and only what needs no second user is checked.

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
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

// One copy: its process and everything it said.
class Copy {
 public:
  Copy(const QProcessEnvironment& environment, const QString& home, bool asAnotherUser,
       const QStringList& arguments) {
    process_.setProcessEnvironment(environment);
    process_.setWorkingDirectory(home);
    const QString copy = qEnvironmentVariable("PELLO_INSTANCE_COPY");
    QStringList all = QStringList{"zembrot-pello"} + arguments;
    if (asAnotherUser) {
      process_.start("setpriv", QStringList{"--reuid=65534", "--regid=65534", "--clear-groups",
                                            copy} +
                                    all);
    } else {
      process_.start(copy, all);
    }
  }
  ~Copy() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.closeWriteChannel();
    if (!process_.waitForFinished(30'000)) process_.kill();
    process_.waitForFinished();
  }
  QString said() {
    said_ += process_.readAllStandardOutput();
    return QString::fromUtf8(said_);
  }
  bool saidLine(const QString& line) { return said().split('\n').contains(line); }
  void tell(const QByteArray& command) { process_.write(command + "\n"); }
  // Waits for the copy to end; its exit code, or -1.
  int ended() {
    if (!process_.waitForFinished(60'000) || process_.exitStatus() != QProcess::NormalExit)
      return -1;
    return process_.exitCode();
  }

 private:
  QProcess process_;
  QByteArray said_;
};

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
    struct Row {
      const char* name;
      Runtime runtime;
      LockFile lock;
      bool runsOutOfDescriptors;
    };
    const Row rows[] = {
        {"no runtime folder set, another user's in the temporary folder", Runtime::unset,
         LockFile::none, false},
        {"the runtime folder set is another user's", Runtime::anotherUsers, LockFile::none, false},
        {"the first copy runs out of descriptors, then has them again", Runtime::own,
         LockFile::none, true},
        {"an empty lock file", Runtime::own, LockFile::empty, false},
        {"a lock file of garbage", Runtime::own, LockFile::garbage, false},
        {"a folder in the lock's place", Runtime::own, LockFile::folder, false},
        {"a lock held by a process that doesn't listen", Runtime::own, LockFile::heldSilently,
         false},
    };
    for (const Row& row : rows) {
#ifdef __SANITIZE_ADDRESS__
      // The sanitizers check an object's type by reading its memory through a pipe: in a
      // copy without descriptors they take sound objects for broken ones and end it.
      if (row.runsOutOfDescriptors) continue;
#endif
      QTemporaryDir temp;
      // The copies must reach their folders through this one.
      QVERIFY(QFile::setPermissions(temp.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                     QFile::ExeOwner | QFile::ReadOther |
                                                     QFile::ExeOther));
      const QString home = temp.filePath("home");
      const QString tmp = temp.filePath("tmp");
      const QString own = temp.filePath("run");
      const QString theirs = temp.filePath("theirs");
      for (const QString& folder : {home, tmp, own, theirs}) QVERIFY(QDir().mkpath(folder));
      QCOMPARE(::chmod(tmp.toLocal8Bit().constData(), 01777), 0);
      QCOMPARE(::chmod(own.toLocal8Bit().constData(), 0700), 0);
      QCOMPARE(::chmod(theirs.toLocal8Bit().constData(), 0777), 0);
      QCOMPARE(::chown(home.toLocal8Bit().constData(), copies, copies), 0);
      QCOMPARE(::chown(own.toLocal8Bit().constData(), copies, copies), 0);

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
      const QString lock = own + "/com.zembrot.Pello.lock";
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
      auto later = [&](const QString& code) {
        return std::make_unique<Copy>(environment, home, asRoot, QStringList{
            "zembrot-pello", QString(callback).replace("SECRET-CODE", code)});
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

      Copy first(environment, home, asRoot, {"zembrot-pello"});
      QTRY_VERIFY2_WITH_TIMEOUT(first.saidLine("first"), qPrintable(first.said()), 30'000);
      QStringList codes = {"B"};
      if (row.runsOutOfDescriptors) {
        first.tell("exhaust");
        QTRY_VERIFY2_WITH_TIMEOUT(first.saidLine("exhausted"), row.name, 30'000);
        // A copy calls while the first has no descriptor to take it in with: it hands its
        // message to the socket's queue and ends.
        auto during = later("A");
        QCOMPARE(during->ended(), 0);
        // The first has turned its events since, and so has met the call.
        first.tell("ping");
        QTRY_VERIFY2_WITH_TIMEOUT(first.saidLine("pong"), row.name, 30'000);
        first.tell("free");
        QTRY_VERIFY2_WITH_TIMEOUT(first.saidLine("freed"), row.name, 30'000);
        codes.prepend("A");
      }
      auto copy = later("B");
      QCOMPARE(copy->ended(), 0);
      QVERIFY2(copy->said().trimmed() == "forwarded", qPrintable(copy->said()));
      for (const QString& code : codes)
        QTRY_VERIFY2_WITH_TIMEOUT(
            first.saidLine("callback " + QString(callback).replace("SECRET-CODE", code)),
            qPrintable(QString(row.name) + ": " + first.said()), 30'000);
      for (const auto& listener : foreign)
        QVERIFY2(listener->heard().isEmpty(), qPrintable(QString(row.name) + ": " +
                                                          QString::fromUtf8(listener->heard())));
    }
  }
};

PELLO_TEST_GUILESS_MAIN(SingleInstanceTest)

}  // namespace single_instance_suite

#include "single_instance_test.moc"

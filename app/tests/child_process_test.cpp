// Every way the application starts a program hands the child nothing but its standard
// streams: with a descriptor of ours left open without close-on-exec, each child lists
// only 0, 1 and 2 in /proc/self/fd.

#include <fcntl.h>
#include <unistd.h>
#include <zembrot/kit/web_authenticators.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <filesystem>
#include <functional>

#include "TestSuites.h"
#include "Appearance.h"
#include "ModelServices.h"
#include "SelfUpdater.h"
#include "SystemPermissions.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

class ChildProcessTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() { QTest::failOnWarning(QRegularExpression(".*")); }

  void childrenInheritOnlyTheStandardStreams() {
    const QString lister = qEnvironmentVariable("PELLO_FD_LISTER");
    QVERIFY2(QFile::exists(lister), "run through CTest, which names the lister program");
    QTemporaryDir temp;
    // The programs looked up in PATH are the lister under their names.
    const QString bin = temp.path() + "/bin";
    QDir().mkpath(bin);
    QVERIFY(QFile::copy(lister, bin + "/xdg-open"));
    qputenv("PATH", (bin + ":" + qEnvironmentVariable("PATH")).toUtf8());

    // What a library leaves behind: a descriptor without close-on-exec.
    const int leaked = ::open("/dev/null", O_RDONLY);
    QVERIFY(leaked > 2);

    // Holds a question still on its way until the row has seen the child.
    QObject asking;
    struct Row {
      const char* name;
      std::function<void()> start;
    };
    const std::vector<Row> rows = {
        {"the launcher of the moved copy and the settings pages",
         [&] { Launcher::system()->start(lister.toStdString(), {"--moved"}); }},
        {"the relaunch after a self-update",
         [&] { QVERIFY(!SelfUpdater::Services::system().launch(lister, {"--relaunched"})); }},
        {"the desktop's reduce-motion setting",
         [&] { Appearance::askGnomeReducesMotion(&asking, [](bool) {}, lister); }},
        {"links, mail and quit requests through xdg-open",
         [&] { SystemUrlOpener().open(QUrl("https://zembrot.example/")); }},
        {"the sign-in page through xdg-open",
         [&] {
           boost::asio::io_context io;
           bool opened = false;
           auto open = zembrot::kit::SystemWebAuthenticator::commandOpener("xdg-open");
           auto opening = open("https://zembrot.example/authorize");
           boost::asio::co_spawn(io, std::move(opening),
                                 [&](std::exception_ptr, bool ok) { opened = ok; });
           io.run();
           QVERIFY(opened);
         }},
    };
    int n = 0;
    for (const Row& row : rows) {
      qInfo("%s", row.name);
      const QString out = temp.path() + "/fds-" + QString::number(++n);
      qputenv("FD_LISTER_OUT", out.toUtf8());
      row.start();
      QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(out), row.name, 30'000);
      QCOMPARE(QString::fromStdString(readFile(out.toStdString())), QString("0\n1\n2\n"));
      if (QTest::currentTestFailed()) break;
    }
    // The question's child ends a moment after its list appears; the question lets its
    // process go only then, and must before `asking` goes, which would kill it on the way.
    QTRY_VERIFY_WITH_TIMEOUT(asking.findChildren<QProcess*>().isEmpty(), 30'000);
    ::close(leaked);
  }
};

PELLO_TEST_GUILESS_MAIN(ChildProcessTest)
#include "child_process_test.moc"

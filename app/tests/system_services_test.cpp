// The conditions monitor over fake sources, the autostart entry against
// desktop-file-validate and gio, and the process list and quit requests against real
// children in /proc.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "TestSuites.h"
#include "ConditionsMonitor.h"
#include "LaunchAtLogin.h"
#include "ProcessList.h"
#include "TestSupport.h"

namespace fs = std::filesystem;
extern char** environ;

namespace {

// The monitor owns its source, so the callback goes into a variable of the test instead. The test
// fires it from there, even after the monitor is gone; the variable must outlive the monitor.
class FakeNetwork final : public NetworkSource {
 public:
  std::function<void(Path)>* onPath;
  explicit FakeNetwork(std::function<void(Path)>* slot) : onPath(slot) {}
  void start(std::function<void(Path)> callback) override { *onPath = std::move(callback); }
};

// The change callback carries no value, so a test sets the flag first and then calls it; the flag
// is read through the pointer on each lowPower call.
class FakePower final : public PowerSource {
 public:
  bool* value;
  std::function<void()>* changed;
  FakePower(bool* v, std::function<void()>* c) : value(v), changed(c) {}
  bool lowPower() const override { return *value; }
  void start(std::function<void()> callback) override { *changed = std::move(callback); }
};

// A child started from an argument array, with extra environment entries.
struct Child {
  pid_t pid = -1;
  int status = 0;
  bool reaped = false;

  Child(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {}) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Extra entries go ahead of the inherited ones, so a lookup that takes the first match sees
    // the test's APPIMAGE even when the environment already has one.
    std::vector<std::string> envText(extraEnv);
    for (char** e = environ; *e; ++e) envText.emplace_back(*e);
    // Pointers are taken only once envText is complete; adding to it could move the strings they
    // point into.
    std::vector<char*> env;
    for (auto& e : envText) env.push_back(e.data());
    env.push_back(nullptr);
    // No PATH search happens, so argv[0] must be a path to the program. A failure resets pid to
    // -1, which keeps the destructor from killing or waiting for an unset pid.
    if (::posix_spawn(&pid, argv[0].c_str(), nullptr, nullptr, args.data(), env.data()) != 0)
      pid = -1;
  }
  ~Child() {
    if (pid > 0 && !reaped) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
  }
  // Waits until the kernel shows the program we asked for (after exec).
  bool execed(const fs::path& program) const {
    // 500 tries 10 ms apart make about five seconds. The error_code overload turns an unreadable
    // link into an empty path, which matches no program. The link names the resolved file, so
    // callers pass a path without symlinks.
    for (int i = 0; i < 500; ++i) {
      std::error_code error;
      if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) == program)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // The signal that ended it, waiting up to five seconds; 0 while it still runs.
  int endedBySignal() {
    // WNOHANG keeps the wait bounded, and reaped stops later calls from waiting on a pid the
    // kernel may have given away.
    for (int i = 0; i < 500 && !reaped; ++i) {
      if (::waitpid(pid, &status, WNOHANG) == pid) reaped = true;
      else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A normal exit also gives 0, so comparing with SIGTERM rules out both a child that finished
    // by itself and one killed by another signal.
    return reaped && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  bool running() { return !reaped && ::waitpid(pid, &status, WNOHANG) == 0; }
};

}  // namespace

class SystemServicesTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Runs before each data row, since the setting lasts for one test function only; the pattern
  // matches every warning.
  void init() { QTest::failOnWarning(QRegularExpression(".*")); }

  // Events: s satisfied path, u unsatisfied, m satisfied and metered, P power-saver on.
  // Every report is "metered/lowPower"; "R" is a networkReturned call.
  void conditions_data() {
    QTest::addColumn<bool>("lowPowerAtStart");
    QTest::addColumn<QString>("events");
    QTest::addColumn<QString>("expected");
    QTest::newRow("first report before any path") << false << "" << "0/0";
    QTest::newRow("first report carries the current power-saver flag") << true << "" << "0/1";
    // Start gives the first 0/0 and each event one more, so three events make four reports. R
    // comes only for the s that follows a u, after that path's own report.
    QTest::newRow("satisfied, unsatisfied, satisfied: one return, after its report")
        << false << "s u s" << "0/0 0/0 0/0 0/0 R";
    QTest::newRow("a first unsatisfied path followed by a satisfied one is a return")
        << false << "u s" << "0/0 0/0 0/0 R";
    QTest::newRow("a first satisfied path is no return") << false << "s" << "0/0 0/0";
    QTest::newRow("power-saver on keeps the last metered value")
        << false << "m P" << "0/0 1/0 1/1";
    // The repeated u still counts as one outage: R follows the first s, and the second s adds just
    // its report.
    QTest::newRow("satisfied twice is no return") << false << "u u s s" << "0/0 0/0 0/0 0/0 R 0/0";
  }

  void conditions() {
    QFETCH(bool, lowPowerAtStart);
    QFETCH(QString, events);
    QFETCH(QString, expected);
    std::function<void(NetworkSource::Path)> onPath;
    std::function<void()> powerChanged;
    bool lowPower = lowPowerAtStart;
    QStringList seen;
    bool batteryFieldsEmpty = true;
    ConditionsMonitor monitor(
        std::make_unique<FakeNetwork>(&onPath), std::make_unique<FakePower>(&lowPower, &powerChanged),
        [&](pello::SystemConditions c) {
          batteryFieldsEmpty = batteryFieldsEmpty && !c.onBattery && !c.batteryPercent;
          QVERIFY(c.metered.has_value());
          // A missing lowPower shows as a trailing ?, so it can't pass for a false one.
          seen << QString("%1/%2%3").arg(int(*c.metered)).arg(int(c.lowPower.value_or(false))).arg(c.lowPower ? "" : "?");
        },
        [&] { seen << "R"; });
    monitor.start();
    for (const QString& event : events.split(' ', Qt::SkipEmptyParts)) {
      // Sources report from their own threads.
      std::thread source([&] {
        if (event == "s") onPath({true, false});
        if (event == "u") onPath({false, false});
        if (event == "m") onPath({true, true});
        if (event == "P") {
          lowPower = true;
          powerChanged();
        }
      });
      // Joining first means the source has finished reporting before the event loop runs, so each
      // event is handled before the next one begins.
      source.join();
      QCoreApplication::processEvents();
    }
    QCOMPARE(seen.join(' '), expected);
    QVERIFY(batteryFieldsEmpty);
  }

  void a_report_for_a_monitor_that_is_gone_is_dropped() {
    std::function<void(NetworkSource::Path)> onPath;
    int reports = 0;
    {
      ConditionsMonitor monitor(std::make_unique<FakeNetwork>(&onPath), nullptr,
                                [&](pello::SystemConditions) { ++reports; }, nullptr);
      monitor.start();
      onPath({true, false});
    }
    onPath({false, false});
    QCoreApplication::processEvents();
    // The one report is start's own. processEvents above gives a stale report the chance to
    // arrive, so a count of 2 or 3 would mean one got through.
    QCOMPARE(reports, 1);
  }

  // What a desktop makes of our Exec line: GLib reads the value as a key file string,
  // splits it by the shell rules and turns "%%" back into "%".
  static QStringList execAsGLibReadsIt(const std::filesystem::path& entry) {
    QProcess python;
    python.start("/usr/bin/python3",
                 {"-c",
                  "import sys\n"
                  "from gi.repository import GLib\n"
                  "k = GLib.KeyFile()\n"
                  "k.load_from_file(sys.argv[1], GLib.KeyFileFlags.NONE)\n"
                  "ok, argv = GLib.shell_parse_argv(k.get_string('Desktop Entry', 'Exec'))\n"
                  "print('\\0'.join(a.replace('%%', '%') for a in argv), end='')\n",
                  QString::fromStdString(entry.string())});
    // A failure comes back as a list no expected argv equals, so the comparison fails and prints
    // it.
    if (!python.waitForFinished(30000) || python.exitCode() != 0) return {"python failed"};
    return QString::fromUtf8(python.readAllStandardOutput()).split(QChar(0));
  }

  void launchAtLogin_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("launch");
    // GLib's loader looks for the program with "%%" still doubled and refuses the entry,
    // so gio starts only the second one.
    QTest::newRow("a percent sign") << "100%.AppImage" << false;
    QTest::newRow("quotes, a dollar and a backslash") << "it's \"$HOME\" \\.AppImage" << true;
  }

  void launchAtLogin() {
    QFETCH(QString, name);
    QFETCH(bool, launch);
    QTemporaryDir temp;
    // The temporary folder may be reached through a symlink; resolving it first lets paths be
    // compared as plain text.
    const fs::path t = fs::canonical(temp.path().toStdString());
    const fs::path program = t / "My Apps" / name.toStdString();
    const fs::path argsOut = t / "args";
    // The program writes the arguments it was started with, one a line.
    writeFile(program, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + argsOut.string() + "'\n",
              fs::perms::owner_all);
    LaunchAtLogin::Context context;
    context.environment = {{"XDG_CONFIG_HOME", (t / "config").string()}};
    // home differs from the XDG folder, so the entry path shows which of the two was used.
    context.home = t / "home";
    context.program = program;
    const fs::path entry = t / "config" / "autostart" / "com.zembrot.Pello.desktop";
    QCOMPARE(LaunchAtLogin::entryPath(context), entry);
    QCOMPARE(LaunchAtLogin::status(context), LaunchAtLogin::Status::notRegistered);

    TestLogSink log;
    LaunchAtLogin::apply(true, false, context);
    QVERIFY(fs::exists(entry));
    QCOMPARE(LaunchAtLogin::status(context), LaunchAtLogin::Status::enabled);
    QCOMPARE(QProcess::execute("desktop-file-validate", {QString::fromStdString(entry)}), 0);
    QCOMPARE(execAsGLibReadsIt(entry),
             (QStringList{QString::fromStdString(program.string()), "--launched-at-login"}));
    if (launch) {
      QCOMPARE(QProcess::execute("gio", {"launch", QString::fromStdString(entry)}), 0);
      // gio doesn't wait for the program, and the shell creates the file before printf fills it.
      // Waiting for the last line, not for the file, keeps the exact comparison below from reading
      // half the text.
      QTRY_VERIFY(readFile(argsOut).find("--launched-at-login\n") != std::string::npos);
      QCOMPARE(readFile(argsOut), program.string() + "\n--launched-at-login\n");
    }

    LaunchAtLogin::apply(true, false, context);  // already there: left alone
    QCOMPARE(LaunchAtLogin::status(context), LaunchAtLogin::Status::enabled);
    LaunchAtLogin::apply(false, false, context);
    QVERIFY(!fs::exists(entry));
    LaunchAtLogin::apply(false, false, context);
    QVERIFY(!fs::exists(entry));

    // Either key switches an existing entry off. It then counts as not registered, and apply has
    // to replace it with one that lacks the key, unlike the enabled entry above, which stays as it
    // is.
    for (const char* off : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
      writeFile(entry, std::string("[Desktop Entry]\nType=Application\nName=Pello\nExec=x\n") +
                           off + "\n");
      QCOMPARE(LaunchAtLogin::status(context), LaunchAtLogin::Status::notRegistered);
      LaunchAtLogin::apply(true, false, context);
      QCOMPARE(LaunchAtLogin::status(context), LaunchAtLogin::Status::enabled);
      QVERIFY(readFile(entry).find(off) == std::string::npos);
    }
    QVERIFY(log.lines().empty());

    // Without a program nothing is found, and nothing is written.
    fs::remove(entry);
    LaunchAtLogin::Context noProgram = context;
    noProgram.program.reset();
    QCOMPARE(LaunchAtLogin::status(noProgram), LaunchAtLogin::Status::notFound);
    LaunchAtLogin::apply(true, false, noProgram);
    QVERIFY(!fs::exists(entry));

    // A sandboxed copy only says so.
    LaunchAtLogin::apply(true, true, context);
    LaunchAtLogin::apply(false, true, context);
    QVERIFY(!fs::exists(entry));
    // The exact list also shows that the apply call without a program logged nothing.
    QCOMPARE(log.lines(), (std::vector<std::string>{
                              "Development copy: open at login stays on in settings only",
                              "Development copy: open at login stays off in settings only"}));
    QCOMPARE(log.entries()[0].level, zembrot::kit::LogLevel::info);

    // A relative XDG_CONFIG_HOME is ignored.
    context.environment = {{"XDG_CONFIG_HOME", "config"}};
    QCOMPARE(LaunchAtLogin::entryPath(context),
             t / "home" / ".config" / "autostart" / "com.zembrot.Pello.desktop");
    // A file where the autostart folder should be: the change fails and is logged.
    writeFile(t / "home" / ".config" / "autostart", "not a folder");
    log.clear();
    LaunchAtLogin::apply(true, false, context);
    QCOMPARE(log.lines().size(), 1u);
    QVERIFY(log.lines()[0].starts_with("Login item change failed: "));
  }

  void launchedAtLogin_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("expected");
    QTest::newRow("with the flag") << QStringList{"pello", "--launched-at-login"} << true;
    QTest::newRow("without it") << QStringList{"pello", "--moved"} << false;
    QTest::newRow("a look-alike") << QStringList{"pello", "--launched-at-login=1"} << false;
  }

  void launchedAtLogin() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, expected);
    std::vector<std::string> args;
    for (const auto& a : arguments) args.push_back(a.toStdString());
    QCOMPARE(LaunchAtLogin::launchedAtLogin(args), expected);
  }

  void exec_quoting_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("exec");
    QTest::newRow("plain") << "/opt/p" << "/opt/p --launched-at-login";
    // The space brings the quotes, and % is doubled because Exec uses single % signs for field
    // codes.
    QTest::newRow("space and percent") << "/a b/1%" << "\"/a b/1%%\" --launched-at-login";
    // Two escapes stack up. Quoting puts one backslash before the quote, the dollar and the
    // backquote, then the key file's string rules double that backslash, so $ becomes \\$ in the
    // file.
    QTest::newRow("quote, dollar, backquote")
        << "/a\"$`" << "\"/a\\\\\"\\\\$\\\\`\" --launched-at-login";
    // The same two steps turn one backslash into two and then four.
    QTest::newRow("backslash") << "/a\\b" << "\"/a\\\\\\\\b\" --launched-at-login";
  }

  void exec_quoting() {
    QFETCH(QString, program);
    QFETCH(QString, exec);
    QCOMPARE(QString::fromStdString(LaunchAtLogin::execValue(program.toStdString())), exec);
  }

  void processes() {
    QTemporaryDir temp;
    const fs::path t = fs::canonical(temp.path().toStdString());
    const fs::path app = t / "App";
    fs::create_directories(app);
    fs::copy_file("/bin/sleep", app / "sleep");
    writeFile(app / "x", "");
    const std::string tail = QStandardPaths::findExecutable("tail").toStdString();
    const std::string sleep = fs::canonical("/bin/sleep").string();

    // Three cases: a program inside the folder, a program outside it that merely has a file there
    // open, and one outside it whose APPIMAGE names a path under t. The destructors end whichever
    // are left.
    Child first({(app / "sleep").string(), "30"});
    Child tailer({tail, "-f", (app / "x").string()});
    Child image({sleep, "30"}, {"APPIMAGE=" + (t / "x.AppImage").string()});
    QVERIFY(first.pid > 0 && tailer.pid > 0 && image.pid > 0);
    // Processes are found by what /proc shows, so each child must show its own program before the
    // rows run.
    QVERIFY(first.execed(app / "sleep"));
    QVERIFY(tailer.execed(fs::canonical(tail)));
    QVERIFY(image.execed(sleep));

    using Pids = std::vector<pid_t>;
    const Pids none;
    // One row per call; "signalled" is who ends by SIGTERM.
    struct Row {
      const char* name;
      std::function<void()> check;
    };
    // The rows share the three children and run in this order: the ones that quit come last,
    // because they end processes the earlier rows expect to find.
    const std::vector<Row> rows = {
        {"inside the folder: the copied sleep only, not the tail",
         [&] { QCOMPARE(ProcessList::processes(app), Pids{first.pid}); }},
        {"inside a folder with a trailing slash",
         [&] { QCOMPARE(ProcessList::processes(app.string() + "/"), Pids{first.pid}); }},
        {"a sibling prefix matches nothing",
         [&] { QCOMPARE(ProcessList::processes(t / "Ap"), none); }},
        {"APPIMAGE inside the folder counts",
         [&] { QCOMPARE(ProcessList::processes(t), (Pids{first.pid, image.pid})); }},
        {"command line: exe, then argv",
         [&] {
           // The path appears twice: once from the exe link and once as argv[0], which Child was
           // given as the same path.
           QCOMPARE(ProcessList::commandLine(first.pid),
                    (std::vector<std::string>{(app / "sleep").string(), (app / "sleep").string(),
                                              "30"}));
         }},
        {"command line of a process that is not there",
         [&] { QCOMPARE(ProcessList::commandLine(0x7ffffff0), std::vector<std::string>{}); }},
        {"quit of a folder, not sandboxed: nothing",
         [&] {
           QCOMPARE(GracefulQuit::quit(app, false), none);
           QVERIFY(first.running() && tailer.running() && image.running());
         }},
        {"quit of a folder, sandboxed: the copied sleep ends by SIGTERM, the tail runs",
         [&] {
           QCOMPARE(GracefulQuit::quit(app, true), Pids{first.pid});
           QCOMPARE(first.endedBySignal(), SIGTERM);
           QVERIFY(tailer.running());
         }},
        {"quit of an AppImage: the copy started with that APPIMAGE ends by SIGTERM",
         [&] {
           // No such file exists in the folder; the match rests on the APPIMAGE value given to the
           // child.
           QCOMPARE(GracefulQuit::quit(t / "x.AppImage", false), Pids{image.pid});
           QCOMPARE(image.endedBySignal(), SIGTERM);
           QVERIFY(tailer.running());
         }},
    };
    for (const Row& row : rows) {
      qInfo("%s", row.name);
      row.check();
      // QCOMPARE and QVERIFY return only from the lambda on failure, so the loop has to stop
      // itself.
      if (QTest::currentTestFailed()) return;
    }
  }

  void an_injected_proc_root_is_read() {
    QTemporaryDir temp;
    const fs::path proc = temp.path().toStdString();
    const fs::path self = proc / std::to_string(::getpid());
    const fs::path other = proc / "4242";
    const fs::path init = proc / "1";
    // All three look alike except for the pid, so the results below show that this process and pid
    // 1 are left out.
    for (const fs::path& p : {self, other, init}) {
      fs::create_directories(p);
      fs::create_symlink("/srv/App/bin/app", p / "exe");
      // The length is explicit because a plain literal would end at the first NUL. The 8 bytes are
      // app, two NULs, -x and a NUL; the empty argument between the NULs is absent from the
      // expected list.
      writeFile(p / "cmdline", std::string("app\0\0-x\0", 8));
    }
    QCOMPARE(ProcessList::processes("/srv/App", proc), std::vector<pid_t>{4242});
    QCOMPARE(ProcessList::runningCopies("/srv/App/bin/app", proc), std::vector<pid_t>{4242});
    QCOMPARE(ProcessList::commandLine(4242, proc),
             (std::vector<std::string>{"/srv/App/bin/app", "app", "-x"}));
  }
};

// The monitor's reports need an event loop, but nothing here draws, so a core application is
// enough.
PELLO_TEST_GUILESS_MAIN(SystemServicesTest)
#include "system_services_test.moc"

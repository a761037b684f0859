// The live permissions in a temporary home: where the running copy lies, the login item,
// and moving an AppImage into ~/Applications through the real trash.

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "TestSuites.h"
#include "StagedCopy.h"
#include "SystemPermissions.h"
#include "TestSupport.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Starts nothing: it notes each request and, if told to, fails as a real start would.
class FakeLauncher final : public Launcher {
 public:
  struct Call {
    fs::path program;
    std::vector<std::string> arguments;
    // Taken at the moment of the call, which is how a test learns whether the original was removed
    // before or after the launch.
    bool sourceStillThere = false;
  };
  std::vector<Call> calls;
  fs::path watched;  // whether this still exists when the launch happens
  bool fail = false;

  void start(const fs::path& program, const std::vector<std::string>& arguments) override {
    // Noted before the throw, so a failed start is counted in `calls` as well.
    calls.push_back({program, arguments, fs::exists(watched)});
    if (fail) throw std::runtime_error("no such program");
  }
};

// A home, a data home and a working folder of their own; the process environment follows
// the context, since the trash is found through it.
struct Home {
  // The members are initialised in this order, and each path builds on `root`, so `temp` has to
  // stay first. It also goes last, taking the whole tree with it.
  QTemporaryDir temp;
  // Resolved at once, so that the paths expected here still match resolved ones when the temporary
  // folder itself is reached through a link.
  fs::path root = fs::canonical(temp.path().toStdString());
  fs::path home = root / "home";
  fs::path dataHome = root / "data";  // made by nobody but the code under test
  fs::path cwd = root / "cwd";
  LaunchAtLogin::Context context;

  Home() {
    fs::create_directories(home);
    fs::create_directories(cwd);
    // A folder of its own, so that anything written to a relative path by mistake shows up there.
    // The directory and the variables below belong to the process and stay set until the next Home
    // replaces them.
    QDir::setCurrent(QString::fromStdString(cwd.string()));
    qputenv("HOME", home.c_str());
    qputenv("XDG_DATA_HOME", dataHome.c_str());
    context.environment = {{"XDG_DATA_HOME", dataHome.string()},
                           {"XDG_CONFIG_HOME", (root / "config").string()}};
    context.home = home;
    // Only the path: the file isn't there until a test writes it.
    context.program = home / "Downloads" / "App.AppImage";
  }
};

// A move's outcome, once it has come back to the main thread.
struct Outcome {
  // Stays false until the callback has run, which tells a move still under way from one that
  // succeeded; in both cases `failure` is empty.
  bool ended = false;
  std::optional<std::string> failure;

  // The callback keeps a pointer to this Outcome, which therefore has to outlive the move. A
  // second call fails the test and leaves the first result in place.
  SystemPermissions::MoveDone done() {
    return [this](std::optional<std::string> reason) {
      QVERIFY(!ended);
      ended = true;
      failure = std::move(reason);
    };
  }
};

// Holds the copy before its `holdAt`-th chunk until the test releases it or the move is
// given up.
class CopyGate {
 public:
  explicit CopyGate(int holdAt = 1) : holdAt_(holdAt) {}

  // The returned function runs on the copying thread and points back at this gate, so a test
  // declares the gate before the permissions that use it.
  LivePermissions::CopyPace pace() {
    return [this](const std::atomic<bool>& givenUp) {
      std::unique_lock guard(lock_);
      // Every chunk is counted but only one is held: with `holdAt` 2, chunk 1 passes, chunk 2
      // waits, and chunk 3 passes again.
      if (++chunks_ != holdAt_) return;
      // Giving up raises a flag and says nothing, so it is looked at now and then; the
      // fuse only keeps a move that never comes back from hanging the suite.
      const auto fuse = std::chrono::steady_clock::now() + 60s;
      // The wait lets go of the lock, so `chunks` and `release` can get in while the copy is held.
      // A give-up is noticed within about 10 ms.
      while (!released_ && !givenUp && std::chrono::steady_clock::now() < fuse)
        changed_.wait_for(guard, 10ms);
    };
  }
  int chunks() {
    std::lock_guard guard(lock_);
    return chunks_;
  }
  // The release lasts: a chunk that gets to the gate later finds the flag set and doesn't wait.
  void release() {
    std::lock_guard guard(lock_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  // Guards `chunks_` and `released_`, which the test's thread and the copying thread share.
  std::mutex lock_;
  std::condition_variable changed_;
  const int holdAt_;
  int chunks_ = 0;
  bool released_ = false;
};

std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // The error code makes a missing folder an empty list instead of an exception; some cases never
  // make ~/Applications.
  for (const auto& entry : fs::directory_iterator(folder, error))
    names.push_back(entry.path().filename().string());
  // Directory entries come in no particular order.
  std::ranges::sort(names);
  return names;
}

// Starts programs as the application does, and remembers which it was asked to start.
class StartsRecorded final : public Launcher {
 public:
  // One entry per start: the program's file name, then its arguments. The folder is left out,
  // since it is a temporary one that differs for each case.
  std::vector<std::vector<std::string>> calls;

  void start(const fs::path& program, const std::vector<std::string>& arguments) override {
    calls.push_back({program.filename().string()});
    calls.back().insert(calls.back().end(), arguments.begin(), arguments.end());
    // The request is noted first and then carried out for real, so a test can check both what was
    // asked for and what ran.
    system_->start(program, arguments);
  }

 private:
  std::shared_ptr<Launcher> system_ = Launcher::system();
};

// A program of that name in `bin` that writes its name and arguments, a line each, to
// `record` once it has run.
void recordingProgram(const fs::path& bin, const std::string& name, const fs::path& record) {
  const fs::path path = bin / name;
  std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"${0##*/}\" \"$@\" > '" << record.string()
                      << ".part' && mv '" << record.string() << ".part' '" << record.string()
                      << "'\n";
  // Without the execute bit the script couldn't be started as a program.
  fs::permissions(path, fs::perms::owner_all);
}

}  // namespace

// Runs the live permissions against a throwaway home. Most tests replace the launcher and pass a
// D-Bus connection by a name that was never opened, so they don't depend on the desktop they run
// on.
class PermissionsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Set anew for each row, because Qt Test forgets it at the end of a test function.
  void init() { QTest::failOnWarning(QRegularExpression(".*")); }

  void location_data() {
    QTest::addColumn<QString>("bundle");
    QTest::addColumn<bool>("sandbox");
    QTest::addColumn<bool>("appBundle");
    QTest::addColumn<int>("expected");
    const int applications = int(AppLocation::applications),
              elsewhere = int(AppLocation::elsewhere),
              development = int(AppLocation::development);
    // Only a file lying directly in the folder counts; the next row has it one level deeper and is
    // elsewhere.
    QTest::newRow("directly in ~/Applications") << "Applications/App.AppImage" << false << true
                                                << applications;
    QTest::newRow("in a subfolder of it") << "Applications/sub/App.AppImage" << false << true
                                          << elsewhere;
    // The link lies in Downloads but its target doesn't: the resolved path decides.
    QTest::newRow("a link resolving into it") << "Downloads/link.AppImage" << false << true
                                              << applications;
    QTest::newRow("in Downloads") << "Downloads/App.AppImage" << false << true << elsewhere;
    // Here the bundle is a plain folder outside ~/Applications, not an AppImage file.
    QTest::newRow("an installed copy") << "prefix" << false << true << applications;
    // The same path as in the first row. A sandbox, or not being an app bundle, outweighs where
    // the file lies.
    QTest::newRow("a sandbox") << "Applications/App.AppImage" << true << true << development;
    QTest::newRow("a build tree") << "Applications/App.AppImage" << false << false
                                  << development;
  }

  void location() {
    QFETCH(QString, bundle);
    QFETCH(bool, sandbox);
    QFETCH(bool, appBundle);
    QFETCH(int, expected);
    Home h;
    // Each row gets the same tree and differs only in which path is said to be running.
    writeFile(h.home / "Applications" / "App.AppImage", "app");
    writeFile(h.home / "Applications" / "sub" / "App.AppImage", "app");
    writeFile(h.home / "Downloads" / "App.AppImage", "app");
    fs::create_symlink(h.home / "Applications" / "App.AppImage",
                       h.home / "Downloads" / "link.AppImage");
    fs::create_directories(h.home / "prefix");
    std::optional<fs::path> sandboxRoot;
    if (sandbox) sandboxRoot = h.root / "sandbox";
    auto launcher = std::make_shared<FakeLauncher>();
    LivePermissions permissions(sandboxRoot, RunningCopy{h.home / bundle.toStdString(), appBundle},
                                h.context, launcher, QDBusConnection("none"));
    // The login item goes from off to on and back to off. In a sandbox it stays unavailable
    // throughout, and enabling it must change nothing.
    QCOMPARE(int(permissions.location()), expected);
    QCOMPARE(permissions.loginItem(),
             sandbox ? LaunchAtLogin::State::unavailable : LaunchAtLogin::State::off);
    permissions.enableLoginItem();
    QCOMPARE(permissions.loginItem(),
             sandbox ? LaunchAtLogin::State::unavailable : LaunchAtLogin::State::on);
    permissions.disableLoginItem();
    QCOMPARE(permissions.loginItem(),
             sandbox ? LaunchAtLogin::State::unavailable : LaunchAtLogin::State::off);
  }

  void moveToApplications_data() {
    QTest::addColumn<QString>("case_");
    QTest::newRow("a missing ~/Applications is made; the copy starts, then Downloads goes")
        << "fresh";
    QTest::newRow("an old copy lands in the trash, with no data home yet") << "old-copy";
    QTest::newRow("a copy that doesn't start: thrown, logged, Downloads kept") << "no-start";
    QTest::newRow("running from the target: thrown, nothing moved") << "same";
    QTest::newRow("not an AppImage: thrown") << "no-appimage";
  }

  void moveToApplications() {
    QFETCH(QString, case_);
    Home h;
    // Collects what is logged from here on; the "no-start" case reads it back.
    TestLogSink log;
    const fs::path downloads = h.home / "Downloads" / "App.AppImage";
    const fs::path target = h.home / "Applications" / "App.AppImage";
    const fs::path trash = h.dataHome / "Trash" / "files";
    writeFile(downloads, "new");
    auto launcher = std::make_shared<FakeLauncher>();
    // Lets the launcher note whether the original is still there when the copy starts.
    launcher->watched = downloads;
    int quits = 0;
    // The AppImage runtime sets this variable to the path of the running AppImage. The cases
    // "same" and "no-appimage" change nothing but this variable and the target; the RunningCopy
    // below names Downloads in each case.
    h.context.environment["APPIMAGE"] = downloads.string();
    if (case_ == "same") {
      writeFile(target, "running");
      h.context.environment["APPIMAGE"] = target.string();
    }
    if (case_ == "no-appimage") h.context.environment.erase("APPIMAGE");
    if (case_ == "old-copy") writeFile(target, "old");
    launcher->fail = case_ == "no-start";
    // The last argument stands in for quitting the application, so a test can count how often that
    // is asked for.
    LivePermissions permissions(std::nullopt, RunningCopy{downloads, true}, h.context, launcher,
                                QDBusConnection("none"), [&] { ++quits; });

    Outcome outcome;
    permissions.moveToApplications(outcome.done());
    // The copy is made on another thread and its result comes back through the event loop, which
    // this macro keeps turning while it waits.
    QTRY_VERIFY_WITH_TIMEOUT(outcome.ended, 30000);
    const bool threw = outcome.failure.has_value();
    // Whatever happened, nothing went into the working folder's "files", and no partial
    // copy was left beside the target.
    QVERIFY(!fs::exists(h.cwd / "files"));
    for (const auto& name : namesIn(target.parent_path()))
      QCOMPARE(name, std::string("App.AppImage"));

    if (case_ == "fresh" || case_ == "old-copy") {
      QVERIFY(!threw);
      QCOMPARE(readFile(target), std::string("new"));
      // The copy has to be executable, or it couldn't be launched from its new place.
      QCOMPARE(fs::status(target).permissions(), fs::perms(0755));
      QCOMPARE(launcher->calls.size(), 1u);
      QCOMPARE(launcher->calls[0].program, target);
      QCOMPARE(launcher->calls[0].arguments, std::vector<std::string>{"--moved"});
      // The original goes only after the copy was started. In the other order, a copy that fails
      // to start would leave the user without the file they ran.
      QVERIFY(launcher->calls[0].sourceStillThere);
      QVERIFY(!fs::exists(downloads));
      QCOMPARE(quits, 1);
      if (case_ == "old-copy") {
        // Two files of one name in the trash: ours keeps the name, or gets a suffix.
        std::vector<std::string> trashed;
        // Both the replaced copy and the one from Downloads are called App.AppImage. Which of them
        // gets a suffix is up to the trash, so the contents are compared and not the names.
        for (const auto& entry : fs::directory_iterator(trash))
          trashed.push_back(readFile(entry.path()));
        std::ranges::sort(trashed);
        QCOMPARE(trashed, (std::vector<std::string>{"new", "old"}));
      } else {
        QCOMPARE(readFile(trash / "App.AppImage"), std::string("new"));
      }
    } else if (case_ == "no-start") {
      QVERIFY(threw);
      QCOMPARE(readFile(downloads), std::string("new"));
      QCOMPARE(quits, 0);
      // Exactly one line, ending in the text that FakeLauncher threw.
      QCOMPARE(log.lines(),
               std::vector<std::string>{"Couldn't open the moved copy: no such program"});
    } else {
      QVERIFY(threw);
      QVERIFY(launcher->calls.empty());
      QCOMPARE(quits, 0);
      // The trash folder isn't even made, so neither file can have passed through it.
      QVERIFY(!fs::exists(trash));
      if (case_ == "same") QCOMPARE(readFile(target), std::string("running"));
      if (case_ == "no-appimage") QVERIFY(!fs::exists(target));
    }
  }

  // The gate stops the copy before its first chunk, which gives the test a fixed moment to look at
  // the main thread and press again. Both callers then get their result from a single copy, one
  // launch and one quit.
  void theCopyRunsOffTheMainThreadAndASecondPressJoinsIt() {
    Home h;
    const fs::path downloads = h.home / "Downloads" / "App.AppImage";
    const fs::path target = h.home / "Applications" / "App.AppImage";
    writeFile(downloads, "new");
    h.context.environment["APPIMAGE"] = downloads.string();
    auto launcher = std::make_shared<FakeLauncher>();
    // Declared before the permissions and so destroyed after them: the copying thread may use it
    // until they are gone.
    CopyGate gate;
    int quits = 0;
    LivePermissions permissions(std::nullopt, RunningCopy{downloads, true}, h.context, launcher,
                                QDBusConnection("none"), [&] { ++quits; }, gate.pace());

    Outcome first, second;
    permissions.moveToApplications(first.done());
    // The call has returned and the result is still to come.
    QVERIFY(!first.ended);
    // From here on the worker is known to stand at the gate, so the checks below don't race with
    // the copy.
    QTRY_VERIFY_WITH_TIMEOUT(gate.chunks() == 1, 30000);
    // The main thread's loop goes on turning while the copy is held, and nothing is at the
    // target yet.
    bool ticked = false;
    // A zero timer fires only when the event loop gets a turn, so it would stay silent if the move
    // blocked this thread.
    QTimer::singleShot(0, this, [&] { ticked = true; });
    QTRY_VERIFY(ticked);
    QVERIFY(!first.ended);
    QVERIFY(!fs::exists(target));
    // A second press while it copies waits for the same move.
    permissions.moveToApplications(second.done());
    gate.release();

    QTRY_VERIFY_WITH_TIMEOUT(first.ended && second.ended, 30000);
    QCOMPARE(first.failure, std::nullopt);
    QCOMPARE(second.failure, std::nullopt);
    QCOMPARE(readFile(target), std::string("new"));
    // Two presses, one launch: the second only added its callback to the move under way.
    QCOMPARE(launcher->calls.size(), 1u);
    QCOMPARE(quits, 1);
  }

  void aMoveGivenUpWhileItCopiesLeavesTheTargetAsItWas_data() {
    QTest::addColumn<bool>("oldCopy");
    QTest::newRow("nothing at the target") << false;
    QTest::newRow("an old copy at the target") << true;
  }

  // The gate stops the copy half way, and the permissions are then destroyed. The partial file has
  // to vanish, the target and Downloads stay as they were, and the callback must not run.
  void aMoveGivenUpWhileItCopiesLeavesTheTargetAsItWas() {
    QFETCH(bool, oldCopy);
    Home h;
    const fs::path downloads = h.home / "Downloads" / "App.AppImage";
    const fs::path folder = h.home / "Applications";
    const fs::path target = folder / "App.AppImage";
    // Two full chunks and 10 bytes make three chunks. Held before the second, the copy has written
    // something and still has work left.
    const std::string contents(2 * StagedCopy::chunkSize + 10, 'n');
    writeFile(downloads, contents);
    if (oldCopy) writeFile(target, "old");
    h.context.environment["APPIMAGE"] = downloads.string();
    auto launcher = std::make_shared<FakeLauncher>();
    CopyGate gate(2);
    int quits = 0;
    // On the heap, so that the test can choose the moment of destruction.
    auto permissions = std::make_unique<LivePermissions>(
        std::nullopt, RunningCopy{downloads, true}, h.context, launcher, QDBusConnection("none"),
        [&] { ++quits; }, gate.pace());
    Outcome outcome;
    permissions->moveToApplications(outcome.done());
    QTRY_VERIFY_WITH_TIMEOUT(gate.chunks() == 2, 30000);
    // One chunk is written, beside the target.
    QCOMPARE(namesIn(folder).size(), oldCopy ? 2u : 1u);

    // As when the application quits: the permissions go with the model.
    permissions.reset();
    // Gives a result that was already queued the chance to arrive, which the next line forbids.
    // Nothing waits after this, so the partial copy has to be gone by now as well.
    QCoreApplication::processEvents();
    QVERIFY(!outcome.ended);
    if (oldCopy)
      QCOMPARE(readFile(target), std::string("old"));
    // With an old copy there were two names while the gate held; now only the target is left, or
    // nothing at all.
    QCOMPARE(namesIn(folder), oldCopy ? std::vector<std::string>{"App.AppImage"}
                                      : std::vector<std::string>{});
    QCOMPARE(readFile(downloads), contents);
    QVERIFY(launcher->calls.empty());
    QCOMPARE(quits, 0);
    QVERIFY(!fs::exists(h.dataHome / "Trash"));
  }

  // The running desktop's own notification settings, wherever its program is on PATH; none
  // for a desktop whose program is missing, one we don't know, or no desktop at all, even
  // with another desktop's program at hand. Without one, nothing offers or starts anything.
  void notificationSettingsAreTheDesktopsOwn() {
    // One desktop, the programs on its PATH, and what should be started from them.
    struct Case {
      const char* desktop;  // XDG_CURRENT_DESKTOP; nullptr for unset
      std::vector<std::string> programs;
      std::vector<std::string> started;  // program and arguments; empty for none
    };
    const std::vector<std::string> gnome{"gnome-control-center", "notifications"};
    for (const Case& c : {
             // The variable holds a colon-separated list. "Budgie:GNOME" uses Budgie's program
             // when it is there and falls back to GNOME's when it isn't. For KDE, `systemsettings`
             // is preferred to `systemsettings5`.
             Case{"GNOME", {"gnome-control-center"}, gnome},
             Case{"ubuntu:GNOME", {"gnome-control-center"}, gnome},
             Case{"KDE", {"systemsettings", "systemsettings5"}, {"systemsettings", "kcm_notifications"}},
             Case{"KDE", {"systemsettings5"}, {"systemsettings5", "kcm_notifications"}},
             Case{"XFCE", {"xfce4-notifyd-config"}, {"xfce4-notifyd-config"}},
             Case{"X-Cinnamon", {"cinnamon-settings"}, {"cinnamon-settings", "notifications"}},
             Case{"MATE", {"mate-notification-properties"}, {"mate-notification-properties"}},
             Case{"LXQt", {"lxqt-config-notificationd"}, {"lxqt-config-notificationd"}},
             Case{"Budgie:GNOME", {"budgie-control-center", "gnome-control-center"},
                  {"budgie-control-center", "notifications"}},
             Case{"Budgie:GNOME", {"gnome-control-center"}, gnome},
             Case{"KDE", {"gnome-control-center", "xfce4-notifyd-config"}, {}},
             Case{"XFCE", {}, {}},
             Case{"Hyprland", {"gnome-control-center", "systemsettings"}, {}},
             Case{nullptr, {"gnome-control-center"}, {}},
         }) {
      // Names the case in failure messages, since these cases share one test function and have no
      // row names of their own.
      const QByteArray row = QByteArray(c.desktop ? c.desktop : "no desktop") + " with " +
                             QByteArray::number(qsizetype(c.programs.size())) + " programs";
      // New for each case, so that neither programs nor a record are left over from the one
      // before.
      QTemporaryDir temp;
      const fs::path bin = fs::path(temp.path().toStdString()) / "bin";
      const fs::path record = fs::path(temp.path().toStdString()) / "started";
      fs::create_directories(bin);
      for (const std::string& program : c.programs) recordingProgram(bin, program, record);
      LaunchAtLogin::Context context;
      // PATH is this one folder, so settings programs installed on the machine can't change the
      // answer.
      context.environment = {{"PATH", bin.string()}};
      if (c.desktop) context.environment["XDG_CURRENT_DESKTOP"] = c.desktop;
      context.home = temp.path().toStdString();
      auto launcher = std::make_shared<StartsRecorded>();
      LivePermissions permissions(std::nullopt, {}, context, launcher);
      QVERIFY2(permissions.canOpenNotificationSettings() == !c.started.empty(), row);
      // Called even when the line above said it can't be done: it must then start nothing.
      permissions.openNotificationSettings();
      if (c.started.empty()) {
        QVERIFY2(launcher->calls.empty(), row);
        // Nothing was started, so there is no record to wait for.
        continue;
      }
      QVERIFY2(launcher->calls == std::vector<std::vector<std::string>>{c.started}, row);
      // The program itself ran, with those arguments.
      QTRY_VERIFY2(fs::exists(record), row);
      // For KDE the record reads "systemsettings" and "kcm_notifications" on a line each. The last
      // line break would add an empty part, which the split drops.
      QStringList expected;
      for (const auto& part : c.started) expected << QString::fromStdString(part);
      QCOMPARE(QString::fromStdString(readFile(record)).split(u'\n', Qt::SkipEmptyParts), expected);
    }
  }

  // The preview answers at once, within the call, so each result is checked without waiting. The
  // order of the calls matters, because the list at the end is compared as a whole.
  void preview() {
    PreviewPermissions preview;
    // The next move fails with this text, and the location stays elsewhere.
    preview.moveError = "disk full";
    Outcome failed;
    preview.moveToApplications(failed.done());
    QCOMPARE(failed.failure, std::optional<std::string>("disk full"));
    QCOMPARE(preview.location(), AppLocation::elsewhere);
    // A held move ends when the test says, as the preview is then.
    preview.moveError.reset();
    // The move now keeps its callback until `endHeldMoves`, and the location changes only then.
    preview.holdsMoves = true;
    Outcome held;
    preview.moveToApplications(held.done());
    QVERIFY(!held.ended);
    QCOMPARE(preview.location(), AppLocation::elsewhere);
    preview.endHeldMoves();
    QVERIFY(held.ended);
    QCOMPARE(held.failure, std::nullopt);
    QCOMPARE(preview.location(), AppLocation::applications);
    preview.enableLoginItem();
    QCOMPARE(preview.loginItem(), LaunchAtLogin::State::on);
    preview.disableLoginItem();
    QCOMPARE(preview.loginItem(), LaunchAtLogin::State::off);
    std::optional<NotificationPermission> answered;
    // Asking alone changes nothing: the answer stays undecided until the request below.
    preview.notificationPermission([&](NotificationPermission p) { answered = p; });
    QCOMPARE(answered, NotificationPermission::notDetermined);
    preview.requestNotifications([&](NotificationPermission p) { answered = p; });
    QCOMPARE(answered, NotificationPermission::allowed);
    preview.openLoginItemsSettings();
    preview.openNotificationSettings();
    // The failed move is listed like the held one. Questions such as `location`, `loginItem` and
    // `notificationPermission` leave no entry; neither does `endHeldMoves`.
    QCOMPARE(preview.calls,
             (std::vector<std::string>{"moveToApplications", "moveToApplications",
                                       "enableLoginItem", "disableLoginItem",
                                       "requestNotifications", "openLoginItemsSettings",
                                       "openNotificationSettings"}));
  }
};

// As the class is declared in this .cpp file, its generated .moc has to be included after it.
PELLO_TEST_GUILESS_MAIN(PermissionsTest)
#include "permissions_test.moc"

// The system services as a desktop meets them, one table: a login entry left by a copy
// that has moved, a fresh install's welcome, a notification server the bus starts on
// demand, a sandbox address override that would send tokens in the clear, and a system
// that doesn't say its version. Each row runs against the real service: files in a
// private config folder, a private dbus-daemon, the kit's configuration, the real engine.

#include <sodium.h>

#include <QDBusConnection>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <functional>

#include "TestSuites.h"
#include "EngineStartup.h"
#include "FakeEngine.h"
#include "LaunchAtLogin.h"
#include "LogNotifier.h"
#include "ModelServices.h"
#include "PelloEnvironment.h"
#include "PelloModel.h"
#include "PrivateBus.h"
#include "SystemPermissions.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

// A config folder and a program the login entry starts.
struct LoginFolder {
  // Declared before the context whose paths lie inside it. The folder is deleted with this object,
  // so anything that still reads the entry must be done by then.
  QTemporaryDir dir;
  LaunchAtLogin::Context context;

  LoginFolder() {
    const fs::path t = dir.path().toStdString();
    // The entry's location follows from this environment, so the tests write below the temporary
    // folder and leave the login items of whoever runs them alone.
    context.environment = {{"XDG_CONFIG_HOME", (t / "config").string()}};
    context.home = t / "home";
    context.program = t / "Applications" / "Zembrot.AppImage";
    // The program really exists and is executable, so an entry that names it points at something
    // that could be started.
    writeFile(*context.program, "#!/bin/sh\n", fs::perms::owner_all);
  }
  fs::path entry() const { return LaunchAtLogin::entryPath(context); }
  // The program the entry starts.
  std::optional<std::string> started() const {
    const std::string text = readFile(entry());
    // The newline in the search ties the match to the start of a line, so TryExec= isn't taken for
    // Exec=. The match is six characters long, which is why the value starts at + 6.
    const auto at = text.find("\nExec=");
    if (at == std::string::npos) return std::nullopt;
    const auto from = at + 6;
    // When the line is the last one without a newline, find() returns npos and the length stays
    // huge, so substr takes the rest of the text. execProgram then separates the program from its
    // arguments.
    return LaunchAtLogin::execProgram(text.substr(from, text.find('\n', from) - from));
  }
  std::shared_ptr<LivePermissions> permissions() const {
    // A new object on every call, so an answer asked for after a change can't come from what an
    // earlier object remembered.
    return std::make_shared<LivePermissions>(std::nullopt, RunningCopy{*context.program, true},
                                             context, Launcher::system(),
                                             QDBusConnection::sessionBus());
  }
};

// The central model over the fake engine, with the login item of `folder`.
struct DesktopModel {
  // Members are destroyed in reverse order: the model goes first, while its data folder and the
  // engine still exist.
  std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
  QTemporaryDir data;
  std::unique_ptr<PelloModel> model;

  DesktopModel(const LoginFolder& folder, const InterfaceState& state) {
    pello::Snapshot snapshot;
    snapshot.settings.launchAtLogin = true;
    // The engine holds the setting and the store holds the saved state before the model is built,
    // so the model finds both as it would on a real start.
    engine->setSnapshot(snapshot);
    InterfaceStore store(data.path().toStdString());
    store.save(state);
    ModelServices services;
    // The callbacks live in the model and may run after this constructor, so they capture a copy
    // of the context and not a reference to the folder.
    LaunchAtLogin::Context context = folder.context;
    services.applyLoginItem = [context](bool enabled, bool sandboxed) {
      LaunchAtLogin::apply(enabled, sandboxed, context);
    };
    services.loginItemStatus = [context] { return LaunchAtLogin::status(context); };
    model = std::make_unique<PelloModel>(engine, nullptr, PelloEnvironment{}, store,
                                         std::make_shared<LogNotifier>(), folder.permissions(),
                                         std::move(services));
  }
};

// The real engine over a cached catalog of one app whose release needs system 99, with a
// key for it so that only the system can hold it back.
std::optional<pello::AppView> appOnSystem(const std::string& osRelease) {
  // The folder outlives the engine, which is declared later and so destroyed first. What is
  // returned is a copy of the app and needs neither.
  QTemporaryDir temp;
  const fs::path data = fs::path(temp.path().toStdString()) / "data";
  // The catalog has to be in place before the engine is made, since the engine is asked for its
  // snapshot straight away and nothing here waits for a fetch.
  writeFile(data / "catalog.json",
            R"({"apps": [{"id": "lumen", "name": "Lumen", "listed": true,
                "platform": {"identifier": "test.zembrot.lumen", "pelloInstallable": true},
                "releases": [{"id": "r1", "version": "2.0.0", "channel": "stable",
                  "releasedAt": 1700000000, "minimumOS": "99",
                  "artifact": {"url": "http://127.0.0.1:8787/a/lumen", "size": 10,
                               "format": "appimage", "fileName": "Lumen.AppImage"},
                  "signature": {"scheme": "ed25519", "value": "AAAA"}}]}],
              "locale": "en-US", "bucket": 1, "channel": "stable", "platform": "linux"})");
  unsigned char key[crypto_sign_PUBLICKEYBYTES] = {1};
  // The macro's length already includes the terminating zero, so the buffer can be used as a C
  // string below.
  char encoded[sodium_base64_ENCODED_LEN(sizeof key, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(encoded, sizeof encoded, key, sizeof key, sodium_base64_VARIANT_ORIGINAL);
  PelloEnvironment environment;
  environment.apiURL = QUrl("http://127.0.0.1:8787");
  environment.dataDirectory = data;
  environment.sandboxRoot = temp.path().toStdString();
  environment.handshakeDirectory = data.parent_path() / "handshake";
  environment.pelloVersion = "1.0.0";
  // The key is filed under the same id as the app in the catalog; under another id the release
  // would lack a key and could be held back for that instead.
  environment.trustedKeys = {{"lumen", pello::SignatureScheme::ed25519, encoded}};
  // The os-release text is the only input that differs between two calls, so a different result
  // can come from nothing else.
  auto engine = makePelloEngine(environment.engineConfig(QLocale("en_US"), osRelease));
  for (const auto& app : engine->snapshot().apps)
    if (app.id == "lumen") return app;
  // Without the app there is no value, which the caller checks before it looks at a field.
  return std::nullopt;
}

}  // namespace

class DesktopServicesTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() { QTest::failOnWarning(QRegularExpression(".*")); }

  // Each row builds its own fixtures inside its lambda, so nothing carries over and rows can be
  // added or moved freely.
  void theSystemServicesOnADesktop() {
    struct Row {
      const char* name;
      std::function<void()> check;
    };
    const std::vector<Row> rows = {
        {"an entry whose Exec names a moved copy reads off, and a start with the setting on "
         "rewrites it",
         [] {
           LoginFolder folder;
           writeFile(folder.entry(),
                     "[Desktop Entry]\nType=Application\nName=Pello\n"
                     "Exec=/home/u/Downloads/Zembrot.AppImage --launched-at-login\n");
           // The entry is well formed but names a program other than the context's. That reads as
           // stale, which the permissions report as off, although the file exists.
           QCOMPARE(LaunchAtLogin::status(folder.context), LaunchAtLogin::Status::stale);
           QCOMPARE(folder.permissions()->loginItem(), LaunchAtLogin::State::off);
           InterfaceState state;
           // Both flags are set so that this is the start of a copy already in use: the entry is
           // repaired by start() and not by a first-run welcome.
           state.hasCompletedWelcome = true;
           state.hasRegisteredLoginItem = true;
           DesktopModel desktop(folder, state);
           desktop.model->start();
           desktop.model->stop();
           QCOMPARE(folder.started(), std::optional(folder.context.program->string()));
           QCOMPARE(folder.permissions()->loginItem(), LaunchAtLogin::State::on);
           // The stale entry read as off, yet that must not be taken for the user's choice: the
           // setting is still on after the start.
           QCOMPARE(desktop.model->snapshot().settings.launchAtLogin, true);
         }},
        {"a fresh install's welcome keeps open at login on and writes the entry",
         [] {
           LoginFolder folder;
           // A default state stands for a first run: no entry has been written, and
           // completeWelcome() alone has to create it.
           DesktopModel desktop(folder, InterfaceState{});
           desktop.model->completeWelcome();
           QCOMPARE(desktop.model->snapshot().settings.launchAtLogin, true);
           QVERIFY(fs::exists(folder.entry()));
           QCOMPARE(folder.started(), std::optional(folder.context.program->string()));
           QCOMPARE(folder.permissions()->loginItem(), LaunchAtLogin::State::on);
         }},
        {"a notification server the bus starts on demand allows notifications",
         [] {
           // The name is only activatable on this bus; no server has been started under it. A
           // check that looked at running names alone would answer wrongly.
           PrivateBus bus({"org.freedesktop.Notifications"});
           LivePermissions permissions(std::nullopt, RunningCopy{}, LaunchAtLogin::Context{},
                                       Launcher::system(), bus.connection());
           std::optional<NotificationPermission> answer;
           permissions.notificationPermission([&](NotificationPermission p) { answer = p; });
           // The answer arrives through a callback, so the macro keeps the event loop running
           // until it matches or 30 seconds have passed. The optional stays empty until then, so
           // no answer at all fails too.
           QTRY_COMPARE_WITH_TIMEOUT(answer, NotificationPermission::allowed, 30'000);
         }},
        {"without a server, running or activatable, they are denied",
         [] {
           PrivateBus bus;
           LivePermissions permissions(std::nullopt, RunningCopy{}, LaunchAtLogin::Context{},
                                       Launcher::system(), bus.connection());
           std::optional<NotificationPermission> answer;
           permissions.notificationPermission([&](NotificationPermission p) { answer = p; });
           QTRY_COMPARE_WITH_TIMEOUT(answer, NotificationPermission::denied, 30'000);
         }},
        {"--api with plain http to another host: refused with the kit's message",
         [] {
           // The bundle's own address is valid https, so only the address given with --api can
           // decide the outcome.
           FakeBundle bundle;
           bundle.set("ZembrotAPIURL", "https://api.example")
               .set("ZembrotProductID", "pello")
               .set("ZembrotOAuthClientID", "pello-desktop")
               .set("ZembrotOAuthRedirectURI", "zembrot-pello:/oauth/callback");
           TestLogSink log;
           for (const auto& [api, accepted] :
                {std::pair{"http://accounts.example.net", false},
                 std::pair{"http://127.0.0.1:8787", true}}) {
             // Cleared for each address, so the lines checked below come from this pass alone.
             log.clear();
             auto environment = PelloEnvironment::current(
                 {"zembrot-pello", "--sandbox", "/s", "--api", api}, {}, bundle, "/h", "/h");
             // The override is kept as given in both cases; it is accountConfiguration() that
             // refuses plain http, except to the loopback address.
             QCOMPARE(environment.apiURL.toString(), QString(api));
             auto configuration = environment.accountConfiguration(bundle);
             QCOMPARE(configuration.has_value(), accepted);
             if (accepted) {
               QCOMPARE(configuration->apiBaseURL.absoluteString(), std::string(api));
               QVERIFY(log.lines().empty());
             } else {
               QCOMPARE(log.lines(), std::vector<std::string>{
                                         "Info.plist has an invalid ZembrotAPIURL; see README.md."});
             }
           }
         }},
        {"os-release without VERSION_ID: a release's minimum system is met",
         [] {
           // There is no version to compare with the minimum of 99, and an unknown version mustn't
           // lock the user out of the release.
           auto unknown = appOnSystem("NAME=\"Some Linux\"\nID=some\n");
           QVERIFY(unknown);
           QVERIFY(unknown->available);
           QVERIFY(!unknown->heldBack);
           // The same release on a system that says its version is held back.
           auto known = appOnSystem("ID=debian\nVERSION_ID=\"12\"\n");
           QVERIFY(known);
           QVERIFY(!known->available);
           // System 12 is below 99. The reason is checked as well, since a release held back for
           // any other cause would also be unavailable.
           QVERIFY(known->heldBack &&
                   std::holds_alternative<pello::held_back::needsNewerSystem>(*known->heldBack));
         }},
    };
    for (const Row& row : rows) {
      qInfo("%s", row.name);
      row.check();
      // A failed QVERIFY or QCOMPARE returns from the row's lambda only, so the loop has to ask
      // whether it failed. It stops there and names the row. The name is logged with qInfo, which
      // the warning pattern doesn't cover.
      if (QTest::currentTestFailed()) QFAIL(row.name);
    }
  }
};

PELLO_TEST_GUILESS_MAIN(DesktopServicesTest)
#include "desktop_services_test.moc"

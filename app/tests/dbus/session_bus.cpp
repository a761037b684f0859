// What the application reads from D-Bus, against services this suite puts on a private
// session bus (run inside dbus-run-session): the power profile and the notification server,
// which also takes our notifications and sends the user's answers.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QRegularExpression>
#include <QTest>

#include "TestSuites.h"
#include "ConditionsMonitor.h"
#include "FileManager.h"
#include "Strings.generated.h"
#include "SystemNotifier.h"
#include "SystemPermissions.h"
#include "TestSupport.h"

namespace {

// Enough of power-profiles-daemon: the ActiveProfile property and its change signal.
class FakePowerProfiles final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "net.hadess.PowerProfiles")
  Q_PROPERTY(QString ActiveProfile READ activeProfile)

 public:
  explicit FakePowerProfiles(QDBusConnection bus, QString profile)
      : bus_(std::move(bus)), profile_(std::move(profile)) {}
  QString activeProfile() const { return profile_; }

  void switchTo(const QString& profile) {
    profile_ = profile;
    QDBusMessage changed = QDBusMessage::createSignal(
        "/net/hadess/PowerProfiles", "org.freedesktop.DBus.Properties", "PropertiesChanged");
    changed << QString("net.hadess.PowerProfiles") << QVariantMap{{"ActiveProfile", profile}}
            << QStringList{};
    bus_.send(changed);
  }

 private:
  QDBusConnection bus_;
  QString profile_;
};

// A notification server on a connection of its own: it records what Notify is given,
// numbers notifications from 1 as a freshly started server does, and sends signals.
class FakeNotificationServer final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  struct Call {
    QString appName;
    uint replacesId;
    QString appIcon, summary, body;
    QStringList actions;
    QVariantMap hints;
    int timeout;
  };

  FakeNotificationServer(const QString& connectionName, QStringList capabilities)
      : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName)),
        name_(connectionName),
        capabilities_(std::move(capabilities)) {
    bus_.registerObject(SystemNotifier::path, this, QDBusConnection::ExportAllSlots);
  }
  ~FakeNotificationServer() override {
    bus_.unregisterObject(SystemNotifier::path);
    QDBusConnection::disconnectFromBus(name_);
  }

  bool own() { return bus_.registerService(SystemNotifier::service); }
  bool release() { return bus_.unregisterService(SystemNotifier::service); }

  bool send(const char* signal, const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createSignal(SystemNotifier::path,
                                                      SystemNotifier::interface, signal);
    message.setArguments(arguments);
    return bus_.send(message);
  }

  std::vector<Call> calls;
  int capabilityQuestions = 0;

 public Q_SLOTS:
  uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
              const QString& summary, const QString& body, const QStringList& actions,
              const QVariantMap& hints, int timeout) {
    calls.push_back({appName, replacesId, appIcon, summary, body, actions, hints, timeout});
    return replacesId != 0 ? replacesId : ++lastId_;
  }
  QStringList GetCapabilities() {
    ++capabilityQuestions;
    return capabilities_;
  }

 private:
  QDBusConnection bus_;
  QString name_;
  QStringList capabilities_;
  uint lastId_ = 0;
};

// The file manager's ShowItems, on a connection of its own; it records what it is given.
class FakeFileManager final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

 public:
  FakeFileManager() : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "files")) {
    bus_.registerObject("/org/freedesktop/FileManager1", this, QDBusConnection::ExportAllSlots);
  }
  ~FakeFileManager() override {
    bus_.unregisterService("org.freedesktop.FileManager1");
    bus_.unregisterObject("/org/freedesktop/FileManager1");
    QDBusConnection::disconnectFromBus("files");
  }
  bool own() { return bus_.registerService("org.freedesktop.FileManager1"); }

  QStringList calls;

 public Q_SLOTS:
  void ShowItems(const QStringList& uris, const QString& startupId) {
    calls << uris.join('|') + " / \"" + startupId + "\"";
  }

 private:
  QDBusConnection bus_;
};

class RecordingOpener final : public UrlOpener {
 public:
  QStringList opened;
  void open(const QUrl& url) override { opened << url.toString(QUrl::FullyEncoded); }
};

QString describe(const notification::Response& response) {
  if (const auto* r = std::get_if<notification::response::restart>(&response))
    return "restart(" + QString::fromStdString(r->productId) + ")";
  const auto& open = std::get<notification::response::open>(response);
  return "open(" + (open.productId ? QString::fromStdString(*open.productId) : "none") + ")";
}

// A method call on the notifier's connection: once it returns, every signal sent to that
// connection before it has been read.
void roundTrip() {
  QDBusConnection::sessionBus().interface()->isServiceRegistered(SystemNotifier::service);
  QTest::qWait(50);
}

}  // namespace

class SessionBusTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() { QTest::failOnWarning(QRegularExpression(".*")); }

  void initTestCase() { QVERIFY(QDBusConnection::sessionBus().isConnected()); }

  void powerProfiles_data() {
    QTest::addColumn<QString>("atStart");  // empty: no daemon
    QTest::addColumn<QString>("switchTo");
    QTest::addColumn<QString>("expected");  // lowPower of every report, in order
    QTest::newRow("balanced, then power-saver") << "balanced" << "power-saver" << "0 1";
    QTest::newRow("power-saver from the start") << "power-saver" << "" << "0 1";
    QTest::newRow("power-saver, then performance") << "power-saver" << "performance"
                                                  << "0 1 0";
    QTest::newRow("no daemon reads as not low power") << "" << "" << "0";
  }

  void powerProfiles() {
    QFETCH(QString, atStart);
    QFETCH(QString, switchTo);
    QFETCH(QString, expected);
    // The daemon's side on a connection of its own.
    QDBusConnection daemon = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                           "power-profiles-" + atStart);
    FakePowerProfiles fake(daemon, atStart);
    if (!atStart.isEmpty()) {
      QVERIFY(daemon.registerObject("/net/hadess/PowerProfiles", &fake,
                                    QDBusConnection::ExportAllProperties));
      QVERIFY(daemon.registerService("net.hadess.PowerProfiles"));
    }
    QStringList reports;
    auto power = std::make_unique<PowerProfilesSource>(QDBusConnection::sessionBus());
    ConditionsMonitor monitor(nullptr, std::move(power),
                              [&](pello::SystemConditions c) {
                                reports << QString::number(int(c.lowPower.value_or(false))) + (c.lowPower ? "" : "?");
                              },
                              nullptr);
    monitor.start();
    const QString before = atStart == "power-saver" ? "0 1" : "0";
    QTRY_COMPARE(reports.join(' '), before);
    if (!switchTo.isEmpty()) fake.switchTo(switchTo);
    QTRY_COMPARE(reports.join(' '), expected);
    QTest::qWait(100);  // and nothing more comes
    QCOMPARE(reports.join(' '), expected);
    if (!atStart.isEmpty()) {
      daemon.unregisterService("net.hadess.PowerProfiles");
      daemon.unregisterObject("/net/hadess/PowerProfiles");
    }
    QDBusConnection::disconnectFromBus("power-profiles-" + atStart);
  }

  void notifications() {
    LivePermissions permissions(std::nullopt, RunningCopy{"/opt/zembrot-pello", true},
                                LaunchAtLogin::Context{},
                                Launcher::system(), QDBusConnection::sessionBus());
    std::optional<NotificationPermission> answer;
    permissions.notificationPermission([&](NotificationPermission p) { answer = p; });
    QTRY_COMPARE(answer, NotificationPermission::denied);

    QDBusConnection server =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, "notification-server");
    QVERIFY(server.registerService("org.freedesktop.Notifications"));
    answer.reset();
    permissions.requestNotifications([&](NotificationPermission p) { answer = p; });
    QTRY_COMPARE(answer, NotificationPermission::allowed);
    server.unregisterService("org.freedesktop.Notifications");
    QDBusConnection::disconnectFromBus("notification-server");
    answer.reset();
    permissions.notificationPermission([&](NotificationPermission p) { answer = p; });
    QTRY_COMPARE(answer, NotificationPermission::denied);
  }

  // What goes out, what replaces what, and which answers come back.
  void systemNotifier() {
    FakeNotificationServer server("notifications-a", {"body", "actions"});
    QVERIFY(server.own());
    FakeNotificationServer forger("forger", {});
    SystemNotifier notifier;
    QStringList answers;
    notifier.onResponse = [&](const notification::Response& r) { answers << describe(r); };
    QVERIFY(!notifier.authorized());

    notifier.deliver(notification::restart{"p", "Foo", "2.0"});
    notifier.deliver(notification::updated{{"A", "B"}});
    notifier.deliver(notification::failed{"p", "Foo", "1.0"});
    notifier.deliver(notification::failed{"p", "Foo", "1.0"});
    QCOMPARE(server.calls.size(), 0u);  // deliver returns before anything is sent
    QTRY_COMPARE(server.calls.size(), 4u);
    QCOMPARE(server.capabilityQuestions, 1);
    QVERIFY(notifier.authorized());

    const auto& restart = server.calls[0];
    QCOMPARE(restart.appName, "Zembrot");
    QCOMPARE(restart.replacesId, 0u);
    QCOMPARE(restart.appIcon, "com.zembrot.Pello");
    QCOMPARE(restart.summary, "Foo 2.0 is ready");
    QCOMPARE(restart.body, "Restart Foo to finish updating.");
    QCOMPARE(restart.actions, (QStringList{"default", "", "restart", "Restart"}));
    QCOMPARE(restart.hints, (QVariantMap{{"desktop-entry", "com.zembrot.Pello"}}));
    QCOMPARE(restart.timeout, -1);
    QCOMPARE(server.calls[1].body, "Zembrot updated A and B.");
    QCOMPARE(server.calls[1].summary, "Zembrot");
    QCOMPARE(server.calls[1].actions, (QStringList{"default", ""}));
    QCOMPARE(server.calls[2].replacesId, 0u);
    QCOMPARE(server.calls[3].replacesId, 3u);  // the same failure replaces the first
    QCOMPARE(server.calls[3].body, "Foo couldn't be updated, so 1.0 is back.");

    // Ids 1 (restart p), 2 (updated), 3 (failed p). Answers: the product comes from what we
    // posted; an id we never posted and a signal from another client are dropped.
    struct Answer { FakeNotificationServer* from; uint id; const char* key; };
    const Answer sent[] = {{&server, 1, "restart"}, {&server, 1, "default"}, {&server, 2, "default"},
                           {&server, 2, "restart"}, {&server, 3, "default"}, {&server, 99, "default"},
                           {&forger, 1, "restart"}, {&forger, 2, "default"}};
    for (const Answer& answer : sent)
      QVERIFY(answer.from->send("ActionInvoked", {answer.id, QString(answer.key)}));
    roundTrip();
    QTRY_COMPARE(answers, (QStringList{"restart(p)", "open(p)", "open(none)", "open(none)", "open(p)"}));
    roundTrip();
    QCOMPARE(answers.size(), 5);

    // A closed notification is forgotten: no answer, and the next one isn't a replacement.
    QVERIFY(server.send("NotificationClosed", {3u, 2u}));
    roundTrip();
    QVERIFY(server.send("ActionInvoked", {3u, QString("default")}));
    notifier.deliver(notification::failed{"p", "Foo", "1.0"});
    QTRY_COMPARE(server.calls.size(), 5u);
    QCOMPARE(server.calls[4].replacesId, 0u);
    QCOMPARE(answers.size(), 5);

    // The name moves to another server: only its signals count, and it numbers afresh.
    answers.clear();
    FakeNotificationServer next("notifications-b", {"body", "body-markup"});
    QVERIFY(server.release());
    QVERIFY(next.own());
    roundTrip();
    // Id 2 was the old server's: here it is some other client's notification.
    QVERIFY(next.send("ActionInvoked", {2u, QString("default")}));
    roundTrip();
    QCOMPARE(answers, QStringList{});
    notifier.deliver(notification::restart{"q", "A&B <i>", "3.0"});
    QTRY_COMPARE(next.calls.size(), 1u);
    QCOMPARE(next.calls[0].replacesId, 0u);
    QCOMPARE(next.calls[0].body, "Restart A&amp;B &lt;i&gt; to finish updating.");
    QCOMPARE(next.calls[0].summary, "A&B <i> 3.0 is ready");
    QCOMPARE(next.capabilityQuestions, 1);
    QVERIFY(server.send("ActionInvoked", {1u, QString("restart")}));
    QVERIFY(forger.send("ActionInvoked", {1u, QString("restart")}));
    roundTrip();
    QVERIFY(next.send("ActionInvoked", {1u, QString("restart")}));
    QTRY_COMPARE(answers, QStringList{"restart(q)"});
    roundTrip();
    QCOMPARE(answers, QStringList{"restart(q)"});
    QVERIFY(next.release());
  }

  // Without a server nothing is shown and nothing breaks; a later server gets the next one.
  void systemNotifierWithoutServer() {
    SystemNotifier notifier;
    notifier.deliver(notification::updated{{"A"}});
    QTest::qWait(200);
    QVERIFY(!notifier.authorized());
    FakeNotificationServer server("notifications-late", {"body"});
    QVERIFY(server.own());
    roundTrip();
    notifier.deliver(notification::updated{{"B"}});
    QTRY_COMPARE(server.calls.size(), 1u);
    QCOMPARE(server.calls[0].body, "Zembrot updated B.");
    // The server has the call before the notifier has its answer.
    QTRY_VERIFY(notifier.authorized());
    QVERIFY(server.release());
  }

  // The path goes to the file manager as one encoded file URL; without one, the folder
  // opens instead.
  void showInFiles() {
    const QString path = "/tmp/x/My App #1.AppImage";
    RecordingOpener opener;
    FileManager::showItem(path, QDBusConnection::sessionBus(), opener);
    QCOMPARE(opener.opened, QStringList{"file:///tmp/x"});

    FakeFileManager files;
    QVERIFY(files.own());
    opener.opened.clear();
    FileManager::showItem(path, QDBusConnection::sessionBus(), opener);
    QTRY_COMPARE(files.calls, QStringList{"file:///tmp/x/My%20App%20%231.AppImage / \"\""});
    QVERIFY(opener.opened.isEmpty());
  }
};

PELLO_TEST_GUILESS_MAIN(SessionBusTest)
#include "session_bus.moc"

// What the application reads from D-Bus, against services this suite puts on a private
// session bus (run inside dbus-run-session): the power profile and the notification server.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QRegularExpression>
#include <QTest>

#include "ConditionsMonitor.h"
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
    FakeBundle bundle;
    bundle.appBundle = true;
    LivePermissions permissions(PelloEnvironment{}, bundle, LaunchAtLogin::Context{},
                                Launcher::system(), QDBusConnection::sessionBus());
    std::optional<NotificationPermission> answer;
    permissions.notificationPermission([&](NotificationPermission p) { answer = p; });
    QCOMPARE(answer, NotificationPermission::denied);

    QDBusConnection server =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, "notification-server");
    QVERIFY(server.registerService("org.freedesktop.Notifications"));
    permissions.requestNotifications([&](NotificationPermission p) { answer = p; });
    QCOMPARE(answer, NotificationPermission::allowed);
    server.unregisterService("org.freedesktop.Notifications");
    QDBusConnection::disconnectFromBus("notification-server");
    permissions.notificationPermission([&](NotificationPermission p) { answer = p; });
    QCOMPARE(answer, NotificationPermission::denied);
  }
};

QTEST_GUILESS_MAIN(SessionBusTest)
#include "session_bus.moc"

// Light and dark from the desktop portal: a fake Settings portal on a private session bus
// (run under dbus-run-session) answers color-scheme and announces changes; a live QML
// item's Theme colours follow. A signal forged by another bus client changes nothing.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRegularExpression>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <memory>

#include "TestSuites.h"
#include "Appearance.h"

Q_IMPORT_QML_PLUGIN(Zembrot_PelloPlugin)

namespace {

const QString service = "org.freedesktop.portal.Desktop";
const QString path = "/org/freedesktop/portal/desktop";
const QString interface = "org.freedesktop.portal.Settings";

QDBusMessage settingChanged(uint scheme) {
  QDBusMessage signal = QDBusMessage::createSignal(path, interface, "SettingChanged");
  signal << QString("org.freedesktop.appearance") << QString("color-scheme")
         << QVariant::fromValue(QDBusVariant(scheme));
  return signal;
}

}  // namespace

// The portal's Settings interface, as much of it as the application reads.
class FakePortal : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

 public:
  uint scheme = 1;
  int reads = 0;

 public Q_SLOTS:
  // The portal answers a variant holding the value's variant.
  QDBusVariant Read(const QString& group, const QString& key) {
    ++reads;
    if (group != "org.freedesktop.appearance" || key != "color-scheme") return QDBusVariant(QVariant());
    return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
  }
};

class AppearancePortalTest : public QObject {
  Q_OBJECT

  FakePortal portal;
  QDBusConnection portalBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "portal");
  QDBusConnection otherBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "other");

 private Q_SLOTS:
  void initTestCase() {
    QVERIFY2(portalBus.isConnected(), "run under dbus-run-session");
    QVERIFY(portalBus.registerObject(path, &portal, QDBusConnection::ExportAllSlots));
    QVERIFY(portalBus.registerService(service));
    QVERIFY(qgetenv("ZEMBROT_PELLO_APPEARANCE").isEmpty());
  }

  void followsThePortal() {
    QTest::failOnWarning(QRegularExpression(".*"));
    Appearance& appearance = Appearance::instance();  // reads the portal as it starts
    QTRY_VERIFY(appearance.dark());
    QCOMPARE(portal.reads, 1);

    QQmlEngine engine;
    engine.addImportPath(":/");
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Zembrot.Pello\nRectangle { color: Theme.canvas }", QUrl());
    std::unique_ptr<QObject> item(component.create());
    QVERIFY2(item, qPrintable(component.errorString()));
    QCOMPARE(item->property("color").value<QColor>(), QColor("#212121"));

    // Another client can't speak for the portal.
    QVERIFY(otherBus.send(settingChanged(0)));
    // A round trip on the application's connection, so the forged signal has arrived.
    QDBusConnection::sessionBus().interface()->isServiceRegistered(service);
    QTest::qWait(100);
    QVERIFY(appearance.dark());

    QVERIFY(portalBus.send(settingChanged(0)));
    QTRY_VERIFY(!appearance.dark());
    QCOMPARE(item->property("color").value<QColor>(), QColor("#f6f6f6"));

    QVERIFY(portalBus.send(settingChanged(1)));
    QTRY_COMPARE(item->property("color").value<QColor>(), QColor("#212121"));
  }
};

PELLO_TEST_MAIN(AppearancePortalTest)
#include "appearance_portal.moc"

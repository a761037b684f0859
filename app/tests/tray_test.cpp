// The tray item against a panel of the test's own on a private bus: a StatusNotifierWatcher
// that takes items and reads them as a panel does. The item appears when the panel starts
// after the application, comes back when the panel restarts, names a symbolic glyph the
// panel can recolour (with pixels in the desktop's ink beside it), serves its menu and
// answers its clicks, and leaves the panel while the user doesn't want it there.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QFile>
#include <QGuiApplication>
#include <QPalette>
#include <QRegularExpression>
#include <QTest>

#include "TestSuites.h"
#include "FakeEngine.h"
#include "ModelFixture.h"
#include "PrivateBus.h"
#include "SnapshotFixture.h"
#include "StatusNotifierItem.h"
#include "TestSupport.h"
#include "TrayHost.h"
#include "TrayItem.h"
#include "TrayTypes.h"

namespace {

// A call from the panel's connection, answered while events run: the item lives in this
// process too.
QDBusMessage ask(QDBusConnection& bus, const QString& service, const QString& path,
                 const QString& interface, const QString& method, const QVariantList& arguments) {
  QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
  call.setArguments(arguments);
  return bus.call(call, QDBus::BlockWithGui, 10'000);
}

QVariant itemProperty(QDBusConnection& bus, const QString& service, const QString& name) {
  QDBusMessage reply = ask(bus, service, StatusNotifierItem::itemPath,
                           "org.freedesktop.DBus.Properties", "Get",
                           {"org.kde.StatusNotifierItem", name});
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  return reply.arguments().first().value<QDBusVariant>().variant();
}

bool nameOnBus(QDBusConnection& bus, const QString& name) {
  QDBusMessage reply = ask(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "NameHasOwner", {name});
  return !reply.arguments().isEmpty() && reply.arguments().first().toBool();
}

// The menu's labels as the panel reads them, separators as "-".
QStringList menuLabels(QDBusConnection& bus, const QString& service) {
  QDBusMessage reply = ask(bus, service, StatusNotifierItem::menuPath, "com.canonical.dbusmenu",
                           "GetLayout", {0, -1, QStringList{}});
  if (reply.arguments().size() != 2) return {"no layout"};
  TrayMenuNode root = qdbus_cast<TrayMenuNode>(reply.arguments().at(1));
  QStringList labels;
  for (const TrayMenuNode& child : root.children)
    labels << (child.properties.value("type").toString() == "separator"
                   ? QString("-")
                   : child.properties.value("label").toString());
  return labels;
}

// "a" has an update waiting for the user: the glyph carries its dot.
const char* trayCatalog =
    "{\"apps\": [{ \"id\": \"a\", \"name\": \"Alpha\", \"listed\": true, \"latestVersion\": \"2\","
    "\"available\": { \"version\": \"2\" }, \"automaticUpdates\": false,"
    "\"installed\": { \"version\": \"1\", \"path\": \"/apps/a\", \"source\": \"pello\", \"managed\": true } }]}";

}  // namespace

class TrayTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() { QTest::failOnWarning(QRegularExpression(".*")); }

  void theItemFollowsThePanel() {
    registerTrayTypes();
    PrivateBus bus;
    QVERIFY(bus.started());
    QDBusConnection app = bus.connection("tray-app");
    QDBusConnection panel = bus.connection("tray-panel");
    HeldSignInModel rig(snapshotFromJSON(trayCatalog), InterfaceState{}, QUrl("https://a.example"));
    int shown = 0;
    TrayItem::Actions actions;
    actions.showWindow = [&] { ++shown; };
    TrayItem tray(*rig.model, rig.engine, actions, nullptr, app);
    StatusNotifierItem& item = tray.statusNotifierItem();
    const QString service = item.serviceName();

    // No panel yet: the bus says so, and nothing is registered.
    QTRY_COMPARE_WITH_TIMEOUT(item.watcherPresent(), std::optional<bool>(false), 30'000);
    QVERIFY(!item.registered());
    QVERIFY(nameOnBus(panel, service));

    // The panel starts after the application: the item goes to it.
    auto watcher = std::make_unique<TrayHost>(panel);
    QVERIFY(watcher->start());
    QTRY_COMPARE_WITH_TIMEOUT(watcher->registrations, QStringList{service}, 30'000);
    QTRY_VERIFY_WITH_TIMEOUT(item.registered(), 30'000);
    QVERIFY(!tray.showsFallback());

    // What the panel reads: a symbolic glyph it recolours, with its dot, the folder it may
    // lie in, and pixels in the desktop's ink for a panel that can't find the name.
    QCOMPARE(itemProperty(panel, service, "IconName").toString(),
             QString("com.zembrot.Pello-attention-symbolic"));
    // The program of a copy that isn't installed has the glyphs in a theme folder beside it.
    const QString themePath = itemProperty(panel, service, "IconThemePath").toString();
    QVERIFY(QFile::exists(themePath + "/hicolor/symbolic/apps/com.zembrot.Pello-attention-symbolic.svg"));
    QCOMPARE(itemProperty(panel, service, "Title").toString(), QString("Zembrot"));
    QCOMPARE(itemProperty(panel, service, "Status").toString(), QString("Active"));
    QCOMPARE(itemProperty(panel, service, "Menu").value<QDBusObjectPath>().path(),
             StatusNotifierItem::menuPath);
    auto pixmaps = qdbus_cast<TrayPixmaps>(itemProperty(panel, service, "IconPixmap"));
    QCOMPARE(pixmaps.size(), 2);
    QCOMPARE(pixmaps[0].width, 22);
    QCOMPARE(pixmaps[0].pixels.size(), 22 * 22 * 4);
    const QColor ink = TrayItem::panelInk();
    bool inked = false;
    for (qsizetype i = 0; i + 3 < pixmaps[1].pixels.size(); i += 4) {
      const auto* p = reinterpret_cast<const uchar*>(pixmaps[1].pixels.constData() + i);
      // Network order: alpha, red, green, blue; an opaque pixel shows the ink itself.
      if (p[0] == 255) inked = p[1] == ink.red() && p[2] == ink.green() && p[3] == ink.blue();
    }
    QVERIFY2(inked, "the glyph's opaque pixels are in the desktop's ink");

    // Its menu, and a click on Open Zembrot.
    const QStringList labels = menuLabels(panel, service);
    QVERIFY2(labels.contains("Open Zembrot") && labels.contains("Quit Zembrot"),
             qPrintable(labels.join(" | ")));
    const int open = int(labels.indexOf("Open Zembrot")) + 1;
    ask(panel, service, StatusNotifierItem::menuPath, "com.canonical.dbusmenu", "Event",
        {open, QString("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
    QTRY_COMPARE_WITH_TIMEOUT(shown, 1, 30'000);
    ask(panel, service, StatusNotifierItem::itemPath, "org.kde.StatusNotifierItem", "Activate",
        {0, 0});
    QTRY_COMPARE_WITH_TIMEOUT(shown, 2, 30'000);

    // The panel stops and starts again: the item returns to it.
    watcher.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!item.registered(), 30'000);
    watcher = std::make_unique<TrayHost>(panel);
    QVERIFY(watcher->start());
    QTRY_COMPARE_WITH_TIMEOUT(watcher->registrations, QStringList{service}, 30'000);
    QTRY_VERIFY_WITH_TIMEOUT(item.registered(), 30'000);

    // The user takes it out of the panel: its name leaves the bus; back in, it returns.
    rig.model->setShowsInMenuBar(false);
    QTRY_VERIFY_WITH_TIMEOUT(!nameOnBus(panel, service), 30'000);
    QVERIFY(!item.registered());
    watcher->registrations.clear();
    rig.model->setShowsInMenuBar(true);
    QTRY_COMPARE_WITH_TIMEOUT(watcher->registrations, QStringList{service}, 30'000);
    QVERIFY(nameOnBus(panel, service));
  }
};

PELLO_TEST_MAIN(TrayTest)
#include "tray_test.moc"

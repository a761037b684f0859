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
#include <QMap>
#include <QPalette>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <mutex>

#include "TestSuites.h"
#include "BusCall.h"
#include "FakeEngine.h"
#include "ModelFixture.h"
#include "PrivateBus.h"
#include "SerialWorker.h"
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
  return callWithEventsRunning(bus, call, 10'000);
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

// The menu as a panel holds it: each item's label by id ("—" for a separator, "root" for
// the menu itself), read from the layout.
struct PanelMenu {
  uint revision = 0;
  QMap<int, QString> labels;

  // The id of the first item with this label; "?" stands for an id no item has.
  int id(const QString& label) const {
    if (label == "root") return 0;
    if (label == "?") return labels.isEmpty() ? 1000 : labels.lastKey() + 1000;
    for (auto it = labels.begin(); it != labels.end(); ++it)
      if (*it == label) return it.key();
    return -1;
  }
};

PanelMenu readMenu(QDBusConnection& bus, const QString& service) {
  QDBusMessage reply = ask(bus, service, StatusNotifierItem::menuPath, "com.canonical.dbusmenu",
                           "GetLayout", {0, -1, QStringList{}});
  PanelMenu menu;
  if (reply.arguments().size() != 2) return menu;
  menu.revision = reply.arguments().at(0).toUInt();
  const TrayMenuNode root = qdbus_cast<TrayMenuNode>(reply.arguments().at(1));
  menu.labels.insert(0, "root");
  for (const TrayMenuNode& child : root.children)
    menu.labels.insert(child.id, child.properties.value("type") == "separator"
                                     ? QString("—")
                                     : child.properties.value("label").toString());
  return menu;
}

// A reply's value as text: every id (an int) as the label of its item, "unknown" for an id
// the menu doesn't have; strings bare, lists in [], structures in (), dictionaries in {}.
QString render(const QVariant& value, const PanelMenu& menu);

QString render(const QDBusArgument& argument, const PanelMenu& menu) {
  QStringList parts;
  switch (argument.currentType()) {
    case QDBusArgument::BasicType:
      return render(argument.asVariant(), menu);
    case QDBusArgument::VariantType: {
      QDBusVariant inner;
      argument >> inner;
      return render(inner.variant(), menu);
    }
    case QDBusArgument::ArrayType:
      argument.beginArray();
      while (!argument.atEnd()) parts << render(argument, menu);
      argument.endArray();
      return "[" + parts.join(", ") + "]";
    case QDBusArgument::StructureType:
      argument.beginStructure();
      while (!argument.atEnd()) parts << render(argument, menu);
      argument.endStructure();
      return "(" + parts.join(", ") + ")";
    case QDBusArgument::MapType:
      argument.beginMap();
      while (!argument.atEnd()) {
        argument.beginMapEntry();
        const QString key = render(argument, menu);
        parts << key + ": " + render(argument, menu);
        argument.endMapEntry();
      }
      argument.endMap();
      return "{" + parts.join(", ") + "}";
    default:
      return "?";
  }
}

QString render(const QVariant& value, const PanelMenu& menu) {
  if (value.metaType() == QMetaType::fromType<QDBusArgument>())
    return render(value.value<QDBusArgument>(), menu);
  if (value.metaType() == QMetaType::fromType<QDBusVariant>())
    return render(value.value<QDBusVariant>().variant(), menu);
  if (value.metaType() == QMetaType::fromType<int>())
    return menu.labels.value(value.toInt(), "unknown");
  if (value.metaType() == QMetaType::fromType<bool>()) return value.toBool() ? "true" : "false";
  if (value.metaType() == QMetaType::fromType<QStringList>())
    return "[" + value.toStringList().join(", ") + "]";
  if (value.metaType() == QMetaType::fromType<QList<int>>()) {
    QStringList parts;
    for (int id : value.value<QList<int>>()) parts << menu.labels.value(id, "unknown");
    return "[" + parts.join(", ") + "]";
  }
  return value.toString();
}

// The members (methods and signals) of `interface` that an introspection lists, sorted.
QString members(const QString& xml, const QString& interface) {
  const qsizetype start = xml.indexOf("<interface name=\"" + interface + "\">");
  if (start < 0) return "no " + interface;
  const QString block = xml.mid(start, xml.indexOf("</interface>", start) - start);
  QStringList names;
  static const QRegularExpression member("<(?:method|signal) name=\"(\\w+)\"");
  for (const QRegularExpressionMatch& match : member.globalMatch(block)) names << match.captured(1);
  names.sort();
  return names.join(" ");
}

// A panel's signals from the menu, as they arrive.
class MenuSignals final : public QObject {
  Q_OBJECT

 public:
  QList<QDBusMessage> received;
  QStringList names() const {
    QStringList out;
    for (const QDBusMessage& message : received) out << message.member();
    return out;
  }

 public Q_SLOTS:
  void take(const QDBusMessage& message) { received << message; }
};

// "a" is running with its update staged: the menu offers to restart it.
const char* stagedCatalog =
    "{\"apps\": [{ \"id\": \"a\", \"name\": \"Alpha\", \"listed\": true, \"latestVersion\": \"2\","
    "\"available\": { \"version\": \"2\" }, \"automaticUpdates\": false,"
    "\"installed\": { \"version\": \"1\", \"path\": \"/apps/a\", \"source\": \"pello\","
    "\"managed\": true, \"running\": true, \"stagedVersion\": \"2\" } }]}";
// The same app while its update is still only available.
const char* availableCatalog =
    "{\"apps\": [{ \"id\": \"a\", \"name\": \"Alpha\", \"listed\": true, \"latestVersion\": \"2\","
    "\"available\": { \"version\": \"2\" }, \"automaticUpdates\": false,"
    "\"installed\": { \"version\": \"1\", \"path\": \"/apps/a\", \"source\": \"pello\","
    "\"managed\": true, \"running\": true } }]}";

// The application's tray item over the fake engine on a bus of the test's, and a panel's
// connection to it. What the menu's items did is noted: the engine's commands and "open",
// "settings" or "quit". Some commands reach the engine from the model's worker, so the
// notes are read once the worker has run what it was given.
struct TrayRig {
  explicit TrayRig(const char* catalog)
      : rig(snapshotFromJSON(catalog), InterfaceState{}, QUrl("https://a.example"), services()),
        tray(*rig.model, rig.engine, actions(), nullptr, app) {
    rig.engine->onCommand = [this](const std::string& line) { note(QString::fromStdString(line)); };
  }

  ModelServices services() {
    ModelServices services;
    services.worker = worker;
    return services;
  }
  TrayItem::Actions actions() {
    TrayItem::Actions actions;
    actions.showWindow = [this] { note("open"); };
    actions.openSettings = [this] { note("settings"); };
    actions.quit = [this] { note("quit"); };
    return actions;
  }
  void note(const QString& effect) {
    std::lock_guard guard(effectsLock);
    noted << effect;
  }
  QStringList effects() {
    worker->flush();
    std::lock_guard guard(effectsLock);
    return noted;
  }
  void clearEffects() {
    worker->flush();
    std::lock_guard guard(effectsLock);
    noted.clear();
  }
  QString service() const { return tray.statusNotifierItem().serviceName(); }
  QDBusMessage menuCall(const QString& method, const QVariantList& arguments) {
    return ask(panel, service(), StatusNotifierItem::menuPath, "com.canonical.dbusmenu", method,
               arguments);
  }
  void stage(const char* catalog) {
    rig.engine->setSnapshot(snapshotFromJSON(catalog));
    rig.model->refresh();
  }

  PrivateBus bus;
  QDBusConnection app = bus.connection("tray-app");
  QDBusConnection panel = bus.connection("tray-panel");
  std::mutex effectsLock;
  QStringList noted;
  std::shared_ptr<SerialWorker> worker = std::make_shared<SerialWorker>("tray-test");
  HeldSignInModel rig;
  TrayItem tray;
};

// A click as a panel sends it, through either method.
QDBusMessage click(TrayRig& rig, const QString& how, const QList<int>& ids,
                   const QString& eventId = "clicked") {
  if (how == "Event")
    return rig.menuCall("Event", {ids.value(0), eventId, QVariant::fromValue(QDBusVariant(0)), 0u});
  TrayMenuEvents events;
  for (int id : ids) events.push_back({id, eventId, QDBusVariant(0), 0u});
  return rig.menuCall("EventGroup", {QVariant::fromValue(events)});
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

  // Every call a panel makes, through the bus: a click runs its item's action once, on
  // either click path; an id the menu doesn't have does nothing; every call is answered,
  // with an error where it names what isn't there. Items are named by label ("—" a
  // separator, "?" an id no item has); "*" asks of every property of every item.
  void everyCallIsAnsweredAndAClickRunsItsItemOnce_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("word");  // the event, or the property names
    QTest::addColumn<QString>("answer");  // the reply as text, or the error's name
    QTest::addColumn<QStringList>("effects");

    const QString everyItem =
        "root: {children-display: submenu}; "
        "1 update ready: {enabled: false, label: 1 update ready}; "
        "—: {type: separator}; "
        "Restart Alpha to Update: {enabled: true, label: Restart Alpha to Update}; "
        "—: {type: separator}; "
        "Check for Updates: {enabled: true, label: Check for Updates, shortcut: [[Control, R]]}; "
        "Open Zembrot: {enabled: true, label: Open Zembrot, shortcut: [[Control, O]]}; "
        "Settings…: {enabled: true, label: Settings…, shortcut: [[Control, comma]]}; "
        "—: {type: separator}; "
        "Quit Zembrot: {enabled: true, label: Quit Zembrot, shortcut: [[Control, Q]]}";
    const QStringList none;
    for (const QString how : {"Event", "EventGroup"}) {
      const QString answer = how == "Event" ? "" : "[]";
      const char* path = how == "Event" ? "Event" : "EventGroup";
      QTest::addRow("%s: restart", path) << how << QStringList{"Restart Alpha to Update"} << "clicked" << answer << QStringList{"restart a"};
      QTest::addRow("%s: check", path) << how << QStringList{"Check for Updates"} << "clicked" << answer << QStringList{"checkForUpdates"};
      QTest::addRow("%s: open", path) << how << QStringList{"Open Zembrot"} << "clicked" << answer << QStringList{"open"};
      QTest::addRow("%s: settings", path) << how << QStringList{"Settings…"} << "clicked" << answer << QStringList{"settings"};
      QTest::addRow("%s: quit", path) << how << QStringList{"Quit Zembrot"} << "clicked" << answer << QStringList{"quit"};
      QTest::addRow("%s: the status line does nothing", path) << how << QStringList{"1 update ready"} << "clicked" << answer << none;
      QTest::addRow("%s: a separator does nothing", path) << how << QStringList{"—"} << "clicked" << answer << none;
      QTest::addRow("%s: hovering does nothing", path) << how << QStringList{"Quit Zembrot"} << "hovered" << answer << none;
      QTest::addRow("%s: an unknown id does nothing", path) << how << QStringList{"?"} << "clicked" << "InvalidArgs" << none;
    }
    QTest::newRow("EventGroup: the known ones run, the unknown come back")
        << "EventGroup" << QStringList{"?", "Check for Updates"} << "clicked" << "[unknown]" << QStringList{"checkForUpdates"};

    QTest::newRow("GetProperty: every property of every item") << "GetProperty" << QStringList{"*"} << "*" << everyItem << none;
    QTest::newRow("GetProperty: an unknown id") << "GetProperty" << QStringList{"?"} << "label" << "InvalidArgs" << none;
    QTest::newRow("GetProperty: a property the item lacks") << "GetProperty" << QStringList{"Check for Updates"} << "icon-name" << "InvalidArgs" << none;
    QTest::newRow("GetProperty: a separator has no label") << "GetProperty" << QStringList{"—"} << "label" << "InvalidArgs" << none;

    QTest::newRow("GetGroupProperties: named items and properties")
        << "GetGroupProperties" << QStringList{"Quit Zembrot", "Check for Updates"} << "label"
        << "[(Quit Zembrot, {label: Quit Zembrot}), (Check for Updates, {label: Check for Updates})]" << none;
    QTest::newRow("GetGroupProperties: unknown ids are left out")
        << "GetGroupProperties" << QStringList{"?", "Open Zembrot"} << ""
        << "[(Open Zembrot, {enabled: true, label: Open Zembrot, shortcut: [[Control, O]]})]" << none;
    QTest::newRow("GetGroupProperties: no ids, every item")
        << "GetGroupProperties" << QStringList{} << "type"
        << "[(root, {}), (1 update ready, {}), (—, {type: separator}), (Restart Alpha to Update, {}), "
           "(—, {type: separator}), (Check for Updates, {}), (Open Zembrot, {}), (Settings…, {}), "
           "(—, {type: separator}), (Quit Zembrot, {})]" << none;

    QTest::newRow("GetLayout: the whole menu")
        << "GetLayout" << QStringList{"root"} << "label"
        << "2, (root, {}, [(1 update ready, {label: 1 update ready}, []), (—, {}, []), "
           "(Restart Alpha to Update, {label: Restart Alpha to Update}, []), (—, {}, []), "
           "(Check for Updates, {label: Check for Updates}, []), (Open Zembrot, {label: Open Zembrot}, []), "
           "(Settings…, {label: Settings…}, []), (—, {}, []), (Quit Zembrot, {label: Quit Zembrot}, [])])" << none;
    QTest::newRow("GetLayout: one item") << "GetLayout" << QStringList{"Check for Updates"} << "enabled"
        << "2, (Check for Updates, {enabled: true}, [])" << none;
    QTest::newRow("GetLayout: an unknown item") << "GetLayout" << QStringList{"?"} << "" << "InvalidArgs" << none;

    QTest::newRow("AboutToShow: the menu") << "AboutToShow" << QStringList{"root"} << "" << "false" << none;
    QTest::newRow("AboutToShow: an unknown item") << "AboutToShow" << QStringList{"?"} << "" << "InvalidArgs" << none;
    QTest::newRow("AboutToShowGroup: the unknown come back")
        << "AboutToShowGroup" << QStringList{"root", "?"} << "" << "[], [unknown]" << none;
    QTest::newRow("AboutToShowGroup: none known") << "AboutToShowGroup" << QStringList{"?"} << "" << "InvalidArgs" << none;

    QTest::newRow("Activate opens the window") << "Activate" << none << "" << "" << QStringList{"open"};
    QTest::newRow("SecondaryActivate") << "SecondaryActivate" << none << "" << "" << none;
    QTest::newRow("ContextMenu") << "ContextMenu" << none << "" << "" << none;
    QTest::newRow("Scroll") << "Scroll" << none << "" << "" << none;

    QTest::newRow("the menu's interface, whole")
        << "Introspect" << QStringList{StatusNotifierItem::menuPath} << "com.canonical.dbusmenu"
        << "AboutToShow AboutToShowGroup Event EventGroup GetGroupProperties GetLayout GetProperty "
           "ItemActivationRequested ItemsPropertiesUpdated LayoutUpdated" << none;
    QTest::newRow("the item's interface, whole")
        << "Introspect" << QStringList{StatusNotifierItem::itemPath} << "org.kde.StatusNotifierItem"
        << "Activate ContextMenu NewIcon NewStatus NewTitle NewToolTip Scroll SecondaryActivate" << none;
  }

  void everyCallIsAnsweredAndAClickRunsItsItemOnce() {
    QFETCH(QString, method);
    QFETCH(QStringList, items);
    QFETCH(QString, word);
    QFETCH(QString, answer);
    QFETCH(QStringList, effects);
    registerTrayTypes();
    TrayRig rig(stagedCatalog);
    QVERIFY(rig.bus.started());
    QTRY_VERIFY_WITH_TIMEOUT(nameOnBus(rig.panel, rig.service()), 30'000);
    const PanelMenu menu = readMenu(rig.panel, rig.service());
    QList<int> ids;
    for (const QString& label : items) ids << menu.id(label);
    const QStringList names = word.isEmpty() ? QStringList{} : QStringList{word};
    rig.clearEffects();

    // One reply, or the error's short name: a call left unanswered reads "NoReply".
    auto text = [&](const QDBusMessage& reply) {
      if (reply.type() == QDBusMessage::ErrorMessage) return reply.errorName().section('.', -1);
      QStringList parts;
      for (const QVariant& argument : reply.arguments()) parts << render(argument, menu);
      return parts.join(", ");
    };
    QString got;
    if (method == "Event" || method == "EventGroup") {
      got = text(click(rig, method, ids, word));
    } else if (method == "GetProperty" && items == QStringList{"*"}) {
      // Each property the layout gives an item, asked one at a time.
      QStringList lines;
      const QDBusMessage all = rig.menuCall("GetGroupProperties", {QVariant::fromValue(QList<int>{}), QStringList{}});
      const auto list = qdbus_cast<TrayMenuItemPropertiesList>(all.arguments().value(0));
      QVERIFY2(!list.isEmpty(), qPrintable(text(all)));
      for (const TrayMenuItemProperties& item : list) {
        QStringList values;
        for (const QString& name : item.properties.keys())
          values << name + ": " + text(rig.menuCall("GetProperty", {item.id, name}));
        lines << menu.labels.value(item.id, "unknown") + ": {" + values.join(", ") + "}";
      }
      got = lines.join("; ");
    } else if (method == "GetProperty") {
      got = text(rig.menuCall("GetProperty", {ids.value(0), word}));
    } else if (method == "GetGroupProperties") {
      got = text(rig.menuCall("GetGroupProperties", {QVariant::fromValue(ids), names}));
    } else if (method == "GetLayout") {
      got = text(rig.menuCall("GetLayout", {ids.value(0), -1, names}));
    } else if (method == "AboutToShow") {
      got = text(rig.menuCall("AboutToShow", {ids.value(0)}));
    } else if (method == "AboutToShowGroup") {
      got = text(rig.menuCall("AboutToShowGroup", {QVariant::fromValue(ids)}));
    } else if (method == "Introspect") {
      const QDBusMessage reply = ask(rig.panel, rig.service(), items.value(0),
                                     "org.freedesktop.DBus.Introspectable", "Introspect", {});
      got = members(reply.arguments().value(0).toString(), word);
    } else {
      const QVariantList arguments =
          method == "Scroll" ? QVariantList{1, QString("vertical")} : QVariantList{0, 0};
      got = text(ask(rig.panel, rig.service(), StatusNotifierItem::itemPath,
                     "org.kde.StatusNotifierItem", method, arguments));
    }
    QCOMPARE(got, answer);
    // Whatever a click does is done by the time a second call is answered (an open runs
    // right after its reply, once for the opens that came meanwhile); nothing more follows.
    rig.menuCall("AboutToShow", {0});
    QCOMPARE(rig.effects(), effects);
  }

  // A panel clicks an item of the menu it read before an update became ready for a running
  // app, which put a restart item above the rest: the item it showed runs, nothing else.
  void aClickOnAMenuReadBeforeAChangeRunsTheItemShown_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QStringList>("effects");
    for (const QString how : {"Event", "EventGroup"}) {
      QTest::addRow("%s: Check for Updates", qPrintable(how)) << how << "Check for Updates" << QStringList{"checkForUpdates"};
      QTest::addRow("%s: Settings…", qPrintable(how)) << how << "Settings…" << QStringList{"settings"};
      QTest::addRow("%s: Quit Zembrot", qPrintable(how)) << how << "Quit Zembrot" << QStringList{"quit"};
    }
  }

  void aClickOnAMenuReadBeforeAChangeRunsTheItemShown() {
    QFETCH(QString, how);
    QFETCH(QString, label);
    QFETCH(QStringList, effects);
    registerTrayTypes();
    TrayRig rig(availableCatalog);
    QVERIFY(rig.bus.started());
    QTRY_VERIFY_WITH_TIMEOUT(nameOnBus(rig.panel, rig.service()), 30'000);
    const PanelMenu before = readMenu(rig.panel, rig.service());
    const int id = before.id(label);
    QVERIFY2(id > 0, qPrintable(before.labels.values().join(" | ")));

    rig.stage(stagedCatalog);
    const PanelMenu after = readMenu(rig.panel, rig.service());
    QVERIFY2(after.labels.values().contains("Restart Alpha to Update"),
             qPrintable(after.labels.values().join(" | ")));
    rig.clearEffects();
    click(rig, how, {id});
    rig.menuCall("AboutToShow", {0});
    QCOMPARE(rig.effects(), effects);
    // The item the panel showed still has its id in the new menu.
    QCOMPARE(after.id(label), id);
  }

  // The panel hears of the menu only when it changed: a new layout and revision when items
  // come or go, the changed properties alone when the same items read differently.
  void thePanelHearsOfTheMenuOnlyWhenItChanged() {
    registerTrayTypes();
    TrayRig rig(availableCatalog);
    QVERIFY(rig.bus.started());
    QTRY_VERIFY_WITH_TIMEOUT(nameOnBus(rig.panel, rig.service()), 30'000);
    MenuSignals heard;
    for (const char* name : {"LayoutUpdated", "ItemsPropertiesUpdated"})
      QVERIFY(rig.panel.connect(rig.service(), StatusNotifierItem::menuPath, "com.canonical.dbusmenu",
                                name, &heard, SLOT(take(QDBusMessage))));
    const PanelMenu first = readMenu(rig.panel, rig.service());

    // A snapshot that shows the same menu: nothing, and the same revision. (A round trip
    // after it brings any signal sent before its reply.)
    rig.stage(availableCatalog);
    const PanelMenu same = readMenu(rig.panel, rig.service());
    QCOMPARE(heard.names(), QStringList{});
    QCOMPARE(same.revision, first.revision);

    // A check starts: the check item reads differently and is disabled; the same items.
    QString checking = QString(availableCatalog).chopped(1) + ", \"updates\": {\"checking\": true}}";
    rig.stage(checking.toUtf8().constData());
    QTRY_COMPARE_WITH_TIMEOUT(heard.names(), QStringList{"ItemsPropertiesUpdated"}, 30'000);
    const PanelMenu menu = readMenu(rig.panel, rig.service());
    QCOMPARE(menu.revision, first.revision);
    const QList<QVariant> arguments = heard.received[0].arguments();
    QCOMPARE(render(arguments.value(0), menu),
             QString("[(Checking for updates…, {enabled: false, label: Checking for updates…, shortcut: [[Control, R]]})]"));
    QCOMPARE(render(arguments.value(1), menu), QString("[]"));

    // An update is staged for the running app: a restart item comes, the layout is new.
    heard.received.clear();
    rig.stage(stagedCatalog);
    QTRY_COMPARE_WITH_TIMEOUT(heard.names(), QStringList{"LayoutUpdated"}, 30'000);
    const PanelMenu staged = readMenu(rig.panel, rig.service());
    QVERIFY(staged.revision != first.revision);
    QCOMPARE(heard.received[0].arguments().value(0).toUInt(), staged.revision);
    QCOMPARE(heard.received[0].arguments().value(1).toInt(), 0);
  }

  // The panel hears of the icon and its tooltip only when they changed: each New… signal
  // makes it read every property of the item again. Snapshots that keep the glyph (the same
  // one, a check under way, an update staged) say nothing; the dot going and coming back
  // says so, once each.
  void thePanelHearsOfTheIconOnlyWhenItChanged() {
    registerTrayTypes();
    TrayRig rig(availableCatalog);
    QVERIFY(rig.bus.started());
    QTRY_VERIFY_WITH_TIMEOUT(nameOnBus(rig.panel, rig.service()), 30'000);
    MenuSignals heard;
    for (const char* name : {"NewIcon", "NewToolTip", "NewTitle", "NewStatus"})
      QVERIFY(rig.panel.connect(rig.service(), StatusNotifierItem::itemPath,
                                "org.kde.StatusNotifierItem", name, &heard, SLOT(take(QDBusMessage))));

    const QString checking = QString(availableCatalog).chopped(1) + ", \"updates\": {\"checking\": true}}";
    const QString noApps = "{\"apps\": []}";
    QString icon = itemProperty(rig.panel, rig.service(), "IconName").toString();
    QCOMPARE(icon, TrayItem::glyphName(true));
    QStringList expected;
    for (const QString& catalog : {QString(availableCatalog), checking, QString(stagedCatalog),
                                   QString(stagedCatalog), noApps, noApps, QString(availableCatalog),
                                   QString(availableCatalog)}) {
      rig.stage(catalog.toUtf8().constData());
      const QString now = itemProperty(rig.panel, rig.service(), "IconName").toString();
      if (now != icon) expected << "NewIcon" << "NewToolTip";
      icon = now;
    }
    QCOMPARE(expected.size(), 4);
    // Signals come in the order they were sent; a round trip after the last brings any
    // that the last snapshot sent.
    QTRY_VERIFY_WITH_TIMEOUT(heard.names().size() >= expected.size(), 30'000);
    itemProperty(rig.panel, rig.service(), "IconName");
    QCOMPARE(heard.names(), expected);
  }

  // Debian's reference dbusmenu client reads the menu, follows its changes and clicks its
  // items as panels built on it do: each click runs its item once.
  void theReferenceClientReadsTheMenuAndClicksIt() {
    registerTrayTypes();
    TrayRig rig(availableCatalog);
    QVERIFY(rig.bus.started());
    QTRY_VERIFY_WITH_TIMEOUT(nameOnBus(rig.panel, rig.service()), 30'000);
    QProcess client;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SESSION_BUS_ADDRESS", rig.bus.address());
    client.setProcessEnvironment(environment);
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.start("/usr/bin/python3", {QString(pelloAppTestDir()) + "/dbus/menu_client.py",
                                      rig.service(), StatusNotifierItem::menuPath});
    auto line = [&]() -> QString {
      if (!QTest::qWaitFor([&] { return client.canReadLine() || client.state() == QProcess::NotRunning; }, 60'000))
        return "no answer";
      return client.canReadLine() ? QString::fromUtf8(client.readLine()).trimmed() : "the client ended";
    };
    auto tell = [&](const QString& command) { client.write((command + "\n").toUtf8()); };

    QCOMPARE(line(), QString("menu 1 update available (disabled) | — | Check for Updates | Open Zembrot | Settings… | — | Quit Zembrot"));
    rig.clearEffects();
    tell("click Settings…");
    QCOMPARE(line(), QString("clicked Settings… ok"));
    QCOMPARE(rig.effects(), QStringList{"settings"});

    // The restart item comes with a new layout, the check's new label alone with new
    // properties; the client follows both.
    rig.stage(stagedCatalog);
    tell("wait Restart Alpha to Update");
    QCOMPARE(line(), QString("menu 1 update ready (disabled) | — | Restart Alpha to Update | — | Check for Updates | Open Zembrot | Settings… | — | Quit Zembrot"));
    tell("click Check for Updates");
    QCOMPARE(line(), QString("clicked Check for Updates ok"));
    tell("click Restart Alpha to Update");
    QCOMPARE(line(), QString("clicked Restart Alpha to Update ok"));
    QCOMPARE(rig.effects(), (QStringList{"settings", "checkForUpdates", "restart a"}));
    QString checking = QString(stagedCatalog).chopped(1) + ", \"updates\": {\"checking\": true}}";
    rig.stage(checking.toUtf8().constData());
    tell("wait Checking for updates… (disabled)");
    QCOMPARE(line(), QString("menu 1 update ready (disabled) | — | Restart Alpha to Update | — | Checking for updates… (disabled) | Open Zembrot | Settings… | — | Quit Zembrot"));
    tell("click Quit Zembrot");
    QCOMPARE(line(), QString("clicked Quit Zembrot ok"));
    QCOMPARE(rig.effects(), (QStringList{"settings", "checkForUpdates", "restart a", "quit"}));

    client.closeWriteChannel();
    QVERIFY(QTest::qWaitFor([&] { return client.state() == QProcess::NotRunning; }, 60'000));
    QCOMPARE(client.exitCode(), 0);
  }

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

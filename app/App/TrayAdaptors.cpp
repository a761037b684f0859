#include "TrayAdaptors.h"

#include "AppIdentity.h"
#include "StatusNotifierItem.h"

StatusNotifierAdaptor::StatusNotifierAdaptor(QObject* object, StatusNotifierItem& item)
    : QDBusAbstractAdaptor(object), item_(item) {
  // Properties read by the host are answered here; no property-change signals of the
  // Properties interface exist for them, only the New… signals.
  setAutoRelaySignals(false);
}

QString StatusNotifierAdaptor::id() const { return QString::fromLatin1(AppIdentity::desktopId); }
QString StatusNotifierAdaptor::title() const { return item_.title(); }
QString StatusNotifierAdaptor::iconName() const { return item_.iconName(); }
TrayPixmaps StatusNotifierAdaptor::iconPixmap() const { return item_.iconPixels(); }
QString StatusNotifierAdaptor::iconThemePath() const { return item_.iconThemePath(); }

TrayToolTip StatusNotifierAdaptor::toolTip() const {
  return TrayToolTip{item_.iconName(), item_.iconPixels(), item_.title(), {}};
}

QDBusObjectPath StatusNotifierAdaptor::menu() const {
  return QDBusObjectPath(StatusNotifierItem::menuPath);
}

void StatusNotifierAdaptor::Activate(int, int) { Q_EMIT item_.activated(); }
void StatusNotifierAdaptor::SecondaryActivate(int, int) {}
// Hosts show the exported menu themselves; there is no menu of ours to pop up.
void StatusNotifierAdaptor::ContextMenu(int, int) {}
void StatusNotifierAdaptor::Scroll(int, const QString&) {}

DBusMenuAdaptor::DBusMenuAdaptor(QObject* object, StatusNotifierItem& item)
    : QDBusAbstractAdaptor(object), item_(item) {
  setAutoRelaySignals(false);
}

QVariantMap DBusMenuAdaptor::properties(int id) const {
  if (id == 0) return {{QStringLiteral("children-display"), QStringLiteral("submenu")}};
  const auto& menu = item_.menu();
  if (id < 1 || id > menu.size()) return {};
  const StatusNotifierItem::MenuEntry& entry = menu[id - 1];
  if (entry.separator) return {{QStringLiteral("type"), QStringLiteral("separator")}};
  QVariantMap values{{QStringLiteral("label"), entry.label},
                     {QStringLiteral("enabled"), entry.enabled}};
  if (!entry.shortcut.isEmpty()) {
    QDBusArgument keys;
    keys.beginArray(qMetaTypeId<QStringList>());
    keys << entry.shortcut;
    keys.endArray();
    values.insert(QStringLiteral("shortcut"), QVariant::fromValue(keys));
  }
  return values;
}

TrayMenuNode DBusMenuAdaptor::layout() const {
  TrayMenuNode root{0, properties(0), {}};
  for (int id = 1; id <= item_.menu().size(); ++id)
    root.children.push_back(TrayMenuNode{id, properties(id), {}});
  return root;
}

uint DBusMenuAdaptor::GetLayout(int parentId, int, const QStringList&, TrayMenuNode& layout) {
  // One level deep: the entries have no submenus.
  if (parentId == 0)
    layout = this->layout();
  else
    layout = TrayMenuNode{parentId, properties(parentId), {}};
  return item_.menuRevision();
}

TrayMenuItemPropertiesList DBusMenuAdaptor::GetGroupProperties(const QList<int>& ids,
                                                               const QStringList&) {
  TrayMenuItemPropertiesList list;
  for (int id : ids) list.push_back({id, properties(id)});
  return list;
}

QDBusVariant DBusMenuAdaptor::GetProperty(int id, const QString& name) {
  return QDBusVariant(properties(id).value(name));
}

void DBusMenuAdaptor::Event(int id, const QString& eventId, const QDBusVariant&, uint) {
  if (eventId != QLatin1String("clicked")) return;
  if (id < 1 || id > item_.menu().size()) return;
  const StatusNotifierItem::MenuEntry& entry = item_.menu()[id - 1];
  if (entry.separator || !entry.enabled) return;
  Q_EMIT item_.triggered(id - 1);
}

QList<int> DBusMenuAdaptor::EventGroup(const TrayMenuEvents& events) {
  QList<int> unknown;
  for (const TrayMenuEvent& event : events) {
    if (event.id < 0 || event.id > item_.menu().size())
      unknown.push_back(event.id);
    else
      Event(event.id, event.eventId, event.data, event.timestamp);
  }
  return unknown;
}

bool DBusMenuAdaptor::AboutToShow(int) { return false; }

QList<int> DBusMenuAdaptor::AboutToShowGroup(const QList<int>&, QList<int>& idErrors) {
  idErrors.clear();
  return {};
}

/*
 * Answers a panel's D-Bus calls about the tray item and its menu from the state StatusNotifierItem
 * holds, read through `item_` at each call. Clicks go the other way, as that object's `activated`
 * and `triggered` signals. Menu calls check an id with `exists`, build their answer from
 * `properties`, and turn down unknown ids through `refuse`. When the menu changes,
 * StatusNotifierItem::setMenu calls `announceChanges` if the ids stayed the same and emits
 * LayoutUpdated otherwise.
 */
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

// The tool tip is made of the icon and the title, which is why setTitle and setIcon each emit
// NewToolTip too.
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
  // The menu's signals are emitted on this adaptor itself; its parent is a plain QObject with none
  // to relay.
  setAutoRelaySignals(false);
}

namespace {

// A separator carries its type alone, so an entry that turns into one loses label and enabled, and
// `announceChanges` reports both as removed.
QVariantMap entryProperties(const StatusNotifierItem::MenuEntry& entry) {
  if (entry.separator) return {{QStringLiteral("type"), QStringLiteral("separator")}};
  QVariantMap values{{QStringLiteral("label"), entry.label},
                     {QStringLiteral("enabled"), entry.enabled}};
  if (!entry.shortcut.isEmpty()) {
    // dbusmenu wants a list of key combinations, each a list of strings, so the one combination is
    // wrapped in an outer array: {"Control", "R"} goes out as [["Control", "R"]].
    QDBusArgument keys;
    keys.beginArray(qMetaTypeId<QStringList>());
    keys << entry.shortcut;
    keys.endArray();
    values.insert(QStringLiteral("shortcut"), QVariant::fromValue(keys));
  }
  return values;
}

const QString unknownItem = QStringLiteral("The menu has no item %1");

}  // namespace

// The root, 0, has no entry in the menu's list and is let through by itself.
bool DBusMenuAdaptor::exists(int id) const { return id == 0 || item_.entry(id); }

// Empty `names` asks for all properties; names the item lacks are left out. An unknown id gives an
// empty map, the same as an item with none of the names, so callers check `exists` first.
QVariantMap DBusMenuAdaptor::properties(int id, const QStringList& names) const {
  QVariantMap values;
  if (id == 0)
    values = {{QStringLiteral("children-display"), QStringLiteral("submenu")}};
  else if (const StatusNotifierItem::MenuEntry* entry = item_.entry(id))
    values = entryProperties(*entry);
  if (names.isEmpty()) return values;
  QVariantMap named;
  for (const QString& name : names)
    if (values.contains(name)) named.insert(name, values.value(name));
  return named;
}

void DBusMenuAdaptor::announceChanges(const QList<StatusNotifierItem::MenuEntry>& before,
                                      const QList<StatusNotifierItem::MenuEntry>& after) {
  // The same ids in the same order: each changed item is sent whole, with the properties
  // it no longer has.
  TrayMenuItemPropertiesList updated;
  TrayMenuItemKeysList removed;
  // Pairing by index relies on setMenu having found the same ids in the same order.
  for (qsizetype i = 0; i < after.size() && i < before.size(); ++i) {
    if (before[i] == after[i]) continue;
    const QVariantMap was = entryProperties(before[i]);
    const QVariantMap now = entryProperties(after[i]);
    updated.push_back({after[i].id, now});
    TrayMenuItemKeys gone{after[i].id, {}};
    // An entry that lost its shortcut had label, enabled and shortcut and now has label and
    // enabled, so shortcut alone is listed as gone.
    for (auto it = was.begin(); it != was.end(); ++it)
      if (!now.contains(it.key())) gone.keys.push_back(it.key());
    if (!gone.keys.isEmpty()) removed.push_back(gone);
  }
  if (!updated.isEmpty()) Q_EMIT ItemsPropertiesUpdated(updated, removed);
}

void DBusMenuAdaptor::refuse(const QDBusMessage& message, const QString& why) const {
  // Keeps QtDBus from also sending the calling method's return value as a reply; what a method
  // returns after `refuse` never reaches the panel.
  message.setDelayedReply(true);
  item_.bus().send(message.createErrorReply(QDBusError::InvalidArgs, why));
}

uint DBusMenuAdaptor::GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                                const QDBusMessage& message, TrayMenuNode& layout) {
  if (!exists(parentId)) {
    refuse(message, unknownItem.arg(parentId));
    return 0;
  }
  layout = TrayMenuNode{parentId, properties(parentId, propertyNames), {}};
  // One level deep: the entries have no submenus.
  if (parentId == 0 && recursionDepth != 0)
    for (const StatusNotifierItem::MenuEntry& entry : item_.menu())
      layout.children.push_back(TrayMenuNode{entry.id, properties(entry.id, propertyNames), {}});
  // Goes up only when ids are added, removed or reordered; changed properties leave it as it is.
  return item_.menuRevision();
}

TrayMenuItemPropertiesList DBusMenuAdaptor::GetGroupProperties(const QList<int>& ids,
                                                               const QStringList& propertyNames) {
  // No ids asks for every item; ids the menu doesn't have are left out.
  QList<int> wanted = ids;
  if (wanted.isEmpty()) {
    wanted.push_back(0);
    for (const StatusNotifierItem::MenuEntry& entry : item_.menu()) wanted.push_back(entry.id);
  }
  TrayMenuItemPropertiesList list;
  for (int id : wanted)
    if (exists(id)) list.push_back({id, properties(id, propertyNames)});
  return list;
}

QDBusVariant DBusMenuAdaptor::GetProperty(int id, const QString& name,
                                          const QDBusMessage& message) {
  if (!exists(id)) {
    refuse(message, unknownItem.arg(id));
    return {};
  }
  const QVariantMap values = properties(id);
  if (!values.contains(name)) {
    refuse(message, QStringLiteral("The menu's item %1 has no property \"%2\"").arg(id).arg(name));
    return {};
  }
  return QDBusVariant(values.value(name));
}

// Returns whether the id is known, not whether anything happened: a click on a disabled entry or
// an event other than "clicked" gives true without a signal.
bool DBusMenuAdaptor::deliver(int id, const QString& eventId) {
  if (!exists(id)) return false;
  // Null for the root. The pointer leads into the menu's list, which a slot on `triggered` may
  // replace through setMenu, so it isn't used after the signal.
  const StatusNotifierItem::MenuEntry* entry = item_.entry(id);
  if (eventId == QLatin1String("clicked") && entry && !entry->separator && entry->enabled)
    Q_EMIT item_.triggered(id);
  return true;
}

void DBusMenuAdaptor::Event(int id, const QString& eventId, const QDBusVariant&, uint,
                            const QDBusMessage& message) {
  if (!deliver(id, eventId)) refuse(message, unknownItem.arg(id));
}

QList<int> DBusMenuAdaptor::EventGroup(const TrayMenuEvents& events, const QDBusMessage& message) {
  // With entries 1 to 3, events for 1 and 9 deliver the first and return {9}; events for 8 and 9
  // get the error instead.
  QList<int> unknown;
  for (const TrayMenuEvent& event : events)
    if (!deliver(event.id, event.eventId)) unknown.push_back(event.id);
  // The interface's rule: an error only when none of the items was found.
  if (!events.isEmpty() && unknown.size() == events.size())
    refuse(message, QStringLiteral("The menu has none of the items"));
  return unknown;
}

bool DBusMenuAdaptor::AboutToShow(int id, const QDBusMessage& message) {
  // The menu is always up to date: nothing to do before it shows.
  if (!exists(id)) refuse(message, unknownItem.arg(id));
  return false;
}

QList<int> DBusMenuAdaptor::AboutToShowGroup(const QList<int>& ids, const QDBusMessage& message,
                                             QList<int>& idErrors) {
  // Unknown ids go out through `idErrors`; the returned list, of items whose layout must be read
  // again, stays empty.
  idErrors.clear();
  for (int id : ids)
    if (!exists(id)) idErrors.push_back(id);
  if (!ids.isEmpty() && idErrors.size() == ids.size())
    refuse(message, QStringLiteral("The menu has none of the items"));
  return {};
}

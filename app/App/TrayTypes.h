/*
 * Plain value types that carry icons, tooltips, menus and menu events between the tray code and
 * QtDBus, with the operators that write and read them. The structs hold no logic beyond the image
 * conversion, and the order in which the operators handle their fields is the wire format.
 */
#pragma once
// The D-Bus shapes of the tray protocols: an icon's pixels (iiay), a tooltip
// (sa(iiay)ss), a menu layout node (ia{sv}av) and a node's properties (ia{sv}). Registered
// once with QtDBus by `registerTrayTypes`.

#include <QByteArray>
#include <QDBusArgument>
#include <QImage>
#include <QList>
#include <QString>
#include <QVariantMap>

struct TrayPixmap {
  int width = 0;
  int height = 0;
  QByteArray pixels;  // ARGB32, each pixel in network byte order

  static TrayPixmap fromImage(const QImage& image);
  // Compares the size and every pixel byte, which also makes two TrayPixmaps lists comparable.
  bool operator==(const TrayPixmap&) const = default;
};
using TrayPixmaps = QList<TrayPixmap>;

struct TrayToolTip {
  QString iconName;
  TrayPixmaps icons;
  QString title;
  QString text;
};

struct TrayMenuNode {
  int id = 0;
  QVariantMap properties;
  // Nested to any depth; an empty list marks a node with nothing under it.
  QList<TrayMenuNode> children;
};

struct TrayMenuItemProperties {
  int id = 0;
  QVariantMap properties;
};
using TrayMenuItemPropertiesList = QList<TrayMenuItemProperties>;

// Names properties without their values, as the menu's update signal needs for those an item has
// lost.
struct TrayMenuItemKeys {
  int id = 0;
  QStringList keys;
};
using TrayMenuItemKeysList = QList<TrayMenuItemKeys>;

// One entry of a batched EventGroup call, with the same four values a single Event call takes.
struct TrayMenuEvent {
  int id = 0;
  QString eventId;
  QDBusVariant data;
  uint timestamp = 0;
};
using TrayMenuEvents = QList<TrayMenuEvent>;

// Lets QVariant hold these types; the menu node needs it, as its children are sent inside
// variants.
Q_DECLARE_METATYPE(TrayPixmap)
Q_DECLARE_METATYPE(TrayToolTip)
Q_DECLARE_METATYPE(TrayMenuNode)
Q_DECLARE_METATYPE(TrayMenuItemProperties)
Q_DECLARE_METATYPE(TrayMenuItemKeys)
Q_DECLARE_METATYPE(TrayMenuEvent)

QDBusArgument& operator<<(QDBusArgument& argument, const TrayPixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& argument, TrayPixmap& pixmap);
QDBusArgument& operator<<(QDBusArgument& argument, const TrayToolTip& tip);
const QDBusArgument& operator>>(const QDBusArgument& argument, TrayToolTip& tip);
QDBusArgument& operator<<(QDBusArgument& argument, const TrayMenuNode& node);
const QDBusArgument& operator>>(const QDBusArgument& argument, TrayMenuNode& node);
QDBusArgument& operator<<(QDBusArgument& argument, const TrayMenuItemProperties& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, TrayMenuItemProperties& item);
QDBusArgument& operator<<(QDBusArgument& argument, const TrayMenuItemKeys& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, TrayMenuItemKeys& item);
QDBusArgument& operator<<(QDBusArgument& argument, const TrayMenuEvent& event);
const QDBusArgument& operator>>(const QDBusArgument& argument, TrayMenuEvent& event);

void registerTrayTypes();

/*
 * Converts images to the pixel layout panels expect and gives each tray struct its D-Bus form.
 * Every writer has a reader that takes the same fields in the same order; D-Bus structures carry
 * no field names, so the two must change together. Lists of these structs go through the same
 * operators element by element. registerTrayTypes has to run before QtDBus can carry any of them.
 */
#include "TrayTypes.h"

#include <QDBusMetaType>
#include <QtEndian>

// ARGB32 holds a pixel as one 0xAARRGGBB number in the machine's own byte order, so each is
// swapped where needed to lie as A, R, G, B. Opaque blue, 0xFF0000FF, becomes the bytes FF 00 00
// FF.
TrayPixmap TrayPixmap::fromImage(const QImage& image) {
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  TrayPixmap pixmap{argb.width(), argb.height(), {}};
  // Four bytes a pixel, so 22 × 22 takes 1936; the cast comes first so that the product is
  // computed in the wide type. A null image gives 0 × 0 and no bytes.
  pixmap.pixels.resize(qsizetype(argb.width()) * argb.height() * 4);
  auto* out = reinterpret_cast<quint32*>(pixmap.pixels.data());
  for (int y = 0; y < argb.height(); ++y) {
    const auto* line = reinterpret_cast<const quint32*>(argb.constScanLine(y));
    for (int x = 0; x < argb.width(); ++x) *out++ = qToBigEndian(line[x]);
  }
  return pixmap;
}

QDBusArgument& operator<<(QDBusArgument& argument, const TrayPixmap& pixmap) {
  argument.beginStructure();
  argument << pixmap.width << pixmap.height << pixmap.pixels;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, TrayPixmap& pixmap) {
  argument.beginStructure();
  argument >> pixmap.width >> pixmap.height >> pixmap.pixels;
  argument.endStructure();
  return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const TrayToolTip& tip) {
  argument.beginStructure();
  argument << tip.iconName << tip.icons << tip.title << tip.text;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, TrayToolTip& tip) {
  argument.beginStructure();
  argument >> tip.iconName >> tip.icons >> tip.title >> tip.text;
  argument.endStructure();
  return argument;
}

// A D-Bus signature can't contain itself, so each child travels inside a variant. Writing that
// variant calls this operator again for the child, down to the leaves.
QDBusArgument& operator<<(QDBusArgument& argument, const TrayMenuNode& node) {
  argument.beginStructure();
  argument << node.id << node.properties;
  // The element type is given up front, so that a node without children still writes a properly
  // typed empty array.
  argument.beginArray(qMetaTypeId<QDBusVariant>());
  for (const TrayMenuNode& child : node.children)
    argument << QDBusVariant(QVariant::fromValue(child));
  argument.endArray();
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, TrayMenuNode& node) {
  argument.beginStructure();
  argument >> node.id >> node.properties;
  argument.beginArray();
  // Reading into a node that already has children replaces them.
  node.children.clear();
  while (!argument.atEnd()) {
    QDBusVariant child;
    argument >> child;
    // The variant holds the child still undecoded; the cast runs this operator on it, one level
    // deeper.
    node.children.push_back(qdbus_cast<TrayMenuNode>(child.variant()));
  }
  argument.endArray();
  argument.endStructure();
  return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const TrayMenuItemProperties& item) {
  argument.beginStructure();
  argument << item.id << item.properties;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, TrayMenuItemProperties& item) {
  argument.beginStructure();
  argument >> item.id >> item.properties;
  argument.endStructure();
  return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const TrayMenuItemKeys& item) {
  argument.beginStructure();
  argument << item.id << item.keys;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, TrayMenuItemKeys& item) {
  argument.beginStructure();
  argument >> item.id >> item.keys;
  argument.endStructure();
  return argument;
}

// Written as (isvu): `data` is already a QDBusVariant, so it goes out as a variant whatever it
// holds.
QDBusArgument& operator<<(QDBusArgument& argument, const TrayMenuEvent& event) {
  argument.beginStructure();
  argument << event.id << event.eventId << event.data << event.timestamp;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, TrayMenuEvent& event) {
  argument.beginStructure();
  argument >> event.id >> event.eventId >> event.data >> event.timestamp;
  argument.endStructure();
  return argument;
}

// The static's initialiser runs once, even with several threads calling, so repeated calls cost
// nothing and any user of the types may call this first.
void registerTrayTypes() {
  static const bool registered = [] {
    qDBusRegisterMetaType<TrayPixmap>();
    qDBusRegisterMetaType<TrayPixmaps>();
    qDBusRegisterMetaType<TrayToolTip>();
    qDBusRegisterMetaType<TrayMenuNode>();
    qDBusRegisterMetaType<TrayMenuItemProperties>();
    qDBusRegisterMetaType<TrayMenuItemPropertiesList>();
    qDBusRegisterMetaType<TrayMenuItemKeys>();
    qDBusRegisterMetaType<TrayMenuItemKeysList>();
    qDBusRegisterMetaType<TrayMenuEvent>();
    qDBusRegisterMetaType<TrayMenuEvents>();
    // QtDBus reads an adaptor's parameter types by the names its signatures spell, and a
    // typedef's name is only known where it is registered as such: without these, the
    // methods and signals that take the lists are left out of the interface.
    qRegisterMetaType<TrayPixmaps>("TrayPixmaps");
    qRegisterMetaType<TrayMenuItemPropertiesList>("TrayMenuItemPropertiesList");
    qRegisterMetaType<TrayMenuItemKeysList>("TrayMenuItemKeysList");
    qRegisterMetaType<TrayMenuEvents>("TrayMenuEvents");
    return true;
  }();
  (void)registered;
}

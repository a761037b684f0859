#pragma once
// What the icon views take from C++: an app's initial, its tile and glow colours, and its
// icon address.

#include <QColor>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// The first character a reader sees (a grapheme, so "é" written with a combining accent
// stays whole), upper-cased with the full mapping ("ß" becomes "SS"); "?" for an empty name.
QString initialFor(const QString& name);

class Icons : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;

  Q_INVOKABLE QString initialFor(const QString& name) const { return ::initialFor(name); }
  // {top, bottom, shade}: the tile's gradient ends and the initial's shadow colour, from
  // the accent, or from the brand colour "#5b54f0" when the accent doesn't parse.
  Q_INVOKABLE QVariantMap tileColors(const QString& accent) const;
  // The glow under an app's icon: the app's palette raised in saturation.
  Q_INVOKABLE QColor glowColor(const QString& accent) const;
  // The icon's address; an empty one when there is none or it doesn't parse.
  Q_INVOKABLE QUrl address(const QString& text) const;
};

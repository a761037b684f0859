#pragma once
// What the page frame and its notices ask of C++: the clipboard, the offline banner's
// relative date, the status lines' looks and the width body text wraps at.

#include <QFont>
#include <QObject>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class Scaffold : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;

  // Replaces the clipboard's text.
  Q_INVOKABLE void copyText(const QString& text) const;
  // The offline banner's sentence: a null or undefined `fetchedAt` gives the first-launch
  // text; otherwise the fetch time, in seconds since 1970, relative to `now`.
  Q_INVOKABLE QString offlineText(const QVariant& fetchedAt, double now) const;
  Q_INVOKABLE double now() const;
  // A category key's display name and symbol (a fallback for keys without an entry).
  Q_INVOKABLE QString categoryName(const QString& key) const;
  Q_INVOKABLE QString categorySymbol(const QString& key) const;
  // {key, text, symbol, colourRole, medium} of a status chip by its name ("upToDate", …).
  Q_INVOKABLE QVariantMap statusStyle(const QString& chip) const;
  // The width to wrap `text` at, in `font`, in a room `width` wide: where it would end in a
  // line of one word, the widest narrower width at which its last line holds more; otherwise
  // (or where that would take more than a third of the room) `width`. Headers' subtitles and
  // body text wrap so.
  Q_INVOKABLE qreal wrapWidth(const QString& text, const QFont& font, qreal width) const;
};

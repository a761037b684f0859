#pragma once
// What the app cards and their grid ask of C++: an accent's palette colours, in the
// current appearance, and a card grid's columns for a width.

#include <QColor>
#include <QObject>
#include <QQmlEngine>
#include <QVariantMap>

class Cards : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;

  // Words in the accent's colour on the window, for `dark` or light appearance: a shade of
  // it that reads on the canvas, on cards and on the accent's own tint.
  Q_INVOKABLE QColor paletteText(const QString& accent, bool dark) const;
  // Symbols in the accent's colour on the window: the palette's text colour itself.
  Q_INVOKABLE QColor paletteSymbol(const QString& accent, bool dark) const;
  // The accent's base colour, opaque; the fallback colour for a text that isn't one.
  Q_INVOKABLE QColor paletteBase(const QString& accent) const;
  Q_INVOKABLE QColor paletteGlow(const QString& accent) const;
  Q_INVOKABLE bool paletteIsLight(const QString& accent) const;
  // Words on the accent's own fill: white where it reads, else a deep shade of its hue
  // (black at 0.84 on a light accent).
  Q_INVOKABLE QColor paletteWords(const QString& accent) const;
  // A card in the accent's colours: the colour its words stand on, and the words, a quieter
  // line at less `strength` (the opacity it would have been drawn at).
  Q_INVOKABLE QColor cardSurface(const QString& accent, bool dark) const;
  Q_INVOKABLE QColor cardText(const QString& accent, bool dark, double strength = 1) const;
  // {count, width} of the app grid's columns for a grid `width` wide.
  Q_INVOKABLE QVariantMap gridColumns(double width) const;
  // {count, width} of any card grid: as many columns of at least `minimum` as fit with
  // `spacing` between them, sharing the width, each at most `maximum`.
  Q_INVOKABLE QVariantMap columns(double width, double minimum, double spacing,
                                  double maximum) const;
};

/*
 * Stateless bridge from QML to the colour and grid functions: a colour call parses the accent's
 * hex text into a `Palette` anew and converts the answer to a `QColor`, while the grid calls give
 * a map that QML reads by key.
 */
#include "Cards.h"

#include "AppMenu.h"
#include "CapsuleStyle.h"
#include "Legibility.h"
#include "Palette.h"
#include "Theme.h"

namespace {

QColor color(const RGB& rgb) { return QColor::fromRgbF(float(rgb.red), float(rgb.green), float(rgb.blue)); }
Palette palette(const QString& accent) { return Palette::fromHex(accent.toStdString()); }

}  // namespace

QColor Cards::paletteText(const QString& accent, bool dark) const {
  return color(legiblePaletteText(palette(accent), dark));
}

QColor Cards::paletteSymbol(const QString& accent, bool dark) const {
  return color(palette(accent).text(dark));
}

QColor Cards::paletteBase(const QString& accent) const { return color(palette(accent).base); }

QColor Cards::paletteGlow(const QString& accent) const { return color(palette(accent).glow()); }

bool Cards::paletteIsLight(const QString& accent) const { return palette(accent).isLight(); }

QColor Cards::paletteWords(const QString& accent) const {
  // These words can be translucent, so their alpha goes along; `color` would make them opaque.
  const Colour words = wordsOn(palette(accent));
  return toColor(words.rgb, words.alpha);
}

QColor Cards::cardSurface(const QString& accent, bool dark) const {
  // The `::` reaches the free function; unqualified, the name would find this member.
  return color(::cardSurface(palette(accent), dark));
}

QColor Cards::cardText(const QString& accent, bool dark, double strength) const {
  // `strength` is worked into the colour itself: what comes back is opaque.
  return color(cardWords(palette(accent), dark, strength));
}

QVariantMap Cards::gridColumns(double width) const {
  const auto columns = ::gridColumns(width);
  return {{"count", columns.count}, {"width", columns.width}};
}

QVariantMap Cards::columns(double width, double minimum, double spacing, double maximum) const {
  const auto columns = ::gridColumns(width, minimum, spacing, maximum);
  return {{"count", columns.count}, {"width", columns.width}};
}

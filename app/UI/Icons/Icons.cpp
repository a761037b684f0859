/*
 * Derives an app's initial, colours and icon address from plain texts, with a fallback where a
 * text is empty or doesn't parse.
 */
#include "Icons.h"

#include <QTextBoundaryFinder>

#include "Palette.h"
#include "Theme.h"

QString initialFor(const QString& name) {
  if (name.isEmpty()) return QStringLiteral("?");
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
  qsizetype end = graphemes.toNextBoundary();
  // Without a boundary, one code unit is taken.
  if (end <= 0) end = 1;
  return name.left(end).toUpper();
}

QVariantMap Icons::tileColors(const QString& accent) const {
  // The tile's own fallback is the brand colour, a little apart from the palette's.
  RGB base = RGB::fromHex(accent.toStdString()).value_or(Palette::brand.base);
  return {{"top", toColor(base.lightened(0.22))},
          {"bottom", toColor(base.darkened(0.12))},
          {"shade", toColor(base.darkened(0.5), 0.35)}};
}

QColor Icons::glowColor(const QString& accent) const {
  return toColor(Palette::fromHex(accent.toStdString()).glow());
}

QUrl Icons::address(const QString& text) const {
  if (text.isEmpty()) return {};
  QUrl url(text, QUrl::StrictMode);
  // An address needs its scheme: "icons/a.png" is valid but relative, so it comes back empty.
  return url.isValid() && !url.isRelative() ? url : QUrl();
}

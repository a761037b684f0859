#pragma once
// Symbols by their design names. Each name maps to a glyph of the "Material Icons" font,
// drawn by ligature (the glyph's name as text), or, for a symbol the font lacks, to an SVG
// of ours under the module's "symbols/" folder.

#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

struct Symbol {
  QString name;      // the design name, "arrow.down"
  QString ligature;  // the font's glyph name, or empty
  QString svg;       // "qrc:/…" of our drawing, or empty
};

namespace Symbols {

inline const QString fontFamily = QStringLiteral("Material Icons");

const std::vector<Symbol>& table();
std::optional<Symbol> find(QStringView name);

}  // namespace Symbols

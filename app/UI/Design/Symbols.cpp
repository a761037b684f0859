#include "Symbols.h"

namespace Symbols {

const std::vector<Symbol>& table() {
  // One row per design name, application-wide.
  static const std::vector<Symbol> rows = {
      {QStringLiteral("arrow.down"), QStringLiteral("arrow_downward"), {}},
      {QStringLiteral("arrow.up.forward"), QStringLiteral("north_east"), {}},
      {QStringLiteral("checkmark"), QStringLiteral("check"), {}},
      {QStringLiteral("ellipsis"), QStringLiteral("more_horiz"), {}},
      // Category symbols.
      {QStringLiteral("wrench.and.screwdriver"), QStringLiteral("build"), {}},
      {QStringLiteral("checklist"), QStringLiteral("checklist"), {}},
      {QStringLiteral("music.note"), QStringLiteral("music_note"), {}},
      {QStringLiteral("heart"), QStringLiteral("favorite_border"), {}},
      {QStringLiteral("hammer"), QStringLiteral("hardware"), {}},
      {QStringLiteral("paintbrush.pointed"), QStringLiteral("brush"), {}},
      {QStringLiteral("pencil.line"), QStringLiteral("edit"), {}},
      {QStringLiteral("lock.shield"), QStringLiteral("security"), {}},
      {QStringLiteral("chart.line.uptrend.xyaxis"), QStringLiteral("trending_up"), {}},
      {QStringLiteral("graduationcap"), QStringLiteral("school"), {}},
      {QStringLiteral("square.grid.2x2"), QStringLiteral("grid_view"), {}},
  };
  return rows;
}

std::optional<Symbol> find(QStringView name) {
  for (const Symbol& row : table())
    if (row.name == name) return row;
  return std::nullopt;
}

}  // namespace Symbols

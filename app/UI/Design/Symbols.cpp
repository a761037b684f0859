#include "Symbols.h"

namespace Symbols {

const std::vector<Symbol>& table() {
  // One row per design name, application-wide.
  static const std::vector<Symbol> rows = {
      {QStringLiteral("arrow.down"), QStringLiteral("arrow_downward"), {}},
      {QStringLiteral("arrow.up.forward"), QStringLiteral("north_east"), {}},
      {QStringLiteral("checkmark"), QStringLiteral("check"), {}},
  };
  return rows;
}

std::optional<Symbol> find(QStringView name) {
  for (const Symbol& row : table())
    if (row.name == name) return row;
  return std::nullopt;
}

}  // namespace Symbols

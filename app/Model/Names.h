#pragma once
// Display names and symbols of the catalog's category keys. Keys compare exactly, case
// included; a key outside the table reads "Apps" with the grid symbol.

#include <QString>
#include <string_view>

namespace Names {

QString category(std::string_view key);
// A design symbol name, drawn through the glyph table.
QString categorySymbol(std::string_view key);

}  // namespace Names

/*
 * Finds a category key's row in one fixed table, for its display name or its symbol. Both look-ups
 * share the search and add their own fallback for an unknown key, so a new category takes one new
 * row.
 */
#include "Names.h"

#include <array>

#include "Strings.generated.h"

namespace Names {
namespace {

struct Category {
  std::array<std::string_view, 2> keys;  // the second may be empty
  // A function rather than a text, so the name is fetched anew at each look-up.
  QString (*name)();
  const char16_t* symbol;
};

constexpr Category categories[] = {
    {{"utilities", ""}, L10n::categoryUtilities, u"wrench.and.screwdriver"},
    {{"productivity", ""}, L10n::categoryProductivity, u"checklist"},
    {{"media", ""}, L10n::categoryMedia, u"music.note"},
    {{"health", ""}, L10n::categoryHealth, u"heart"},
    {{"developer-tools", "developer"}, L10n::categoryDeveloper, u"hammer"},
    {{"design", "graphics"}, L10n::categoryGraphics, u"paintbrush.pointed"},
    {{"writing", ""}, L10n::categoryWriting, u"pencil.line"},
    {{"security", ""}, L10n::categorySecurity, u"lock.shield"},
    {{"finance", ""}, L10n::categoryFinance, u"chart.line.uptrend.xyaxis"},
    {{"education", ""}, L10n::categoryEducation, u"graduationcap"},
};

const Category* find(std::string_view key) {
  // Rows with one key leave the second empty, so an empty key would match the first of them
  // instead of reaching the fallback.
  if (key.empty()) return nullptr;
  for (const Category& row : categories)
    if (row.keys[0] == key || row.keys[1] == key) return &row;
  return nullptr;
}

}  // namespace

QString category(std::string_view key) {
  const Category* row = find(key);
  return row ? row->name() : L10n::categoryOther();
}

QString categorySymbol(std::string_view key) {
  const Category* row = find(key);
  return QString::fromUtf16(row ? row->symbol : u"square.grid.2x2");
}

}  // namespace Names

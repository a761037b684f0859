/*
 * Keeps the application's symbols in one table and looks them up by design name. The table is
 * built on the first call and not changed afterwards, so lookups need no lock. Design::symbol
 * passes a found row on to QML, choosing between font and image by whether the ligature is empty.
 */
#include "Symbols.h"

namespace Symbols {

// Columns follow the order of Symbol's members: name, ligature, svg. All three are strings, so a
// swapped pair still compiles. Each row fills exactly one of the last two, and a new row must do
// the same: with both filled, Design::symbol would hand out a font text and an image together;
// with neither, the symbol would come out blank. Names are unique, but ligatures may repeat:
// "person.crop.circle" and "person.crop.circle.fill" both give "account_circle". A ligature must
// match the font's glyph name exactly, or its letters are drawn as plain text.
const std::vector<Symbol>& table() {
  // One row per design name, application-wide.
  static const std::vector<Symbol> rows = {
      {QStringLiteral("arrow.down"), QStringLiteral("arrow_downward"), {}},
      {QStringLiteral("arrow.up.forward"), QStringLiteral("north_east"), {}},
      {QStringLiteral("checkmark"), QStringLiteral("check"), {}},
      {QStringLiteral("ellipsis"), QStringLiteral("more_horiz"), {}},
      // Status lines and notices.
      {QStringLiteral("checkmark.circle.fill"), QStringLiteral("check_circle"), {}},
      {QStringLiteral("arrow.down.circle.fill"), QStringLiteral("arrow_circle_down"), {}},
      {QStringLiteral("arrow.clockwise.circle.fill"), {}, QStringLiteral("qrc:/Zembrot/Pello/symbols/arrow.clockwise.circle.fill.svg")},
      {QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("sync"), {}},
      {QStringLiteral("bag"), QStringLiteral("shopping_bag"), {}},
      {QStringLiteral("arrow.triangle.2.circlepath.circle"), {}, QStringLiteral("qrc:/Zembrot/Pello/symbols/arrow.triangle.2.circlepath.circle.svg")},
      {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("warning"), {}},
      {QStringLiteral("exclamationmark.circle.fill"), QStringLiteral("error"), {}},
      {QStringLiteral("wifi.slash"), QStringLiteral("wifi_off"), {}},
      {QStringLiteral("icloud.slash"), QStringLiteral("cloud_off"), {}},
      // The window shell's sidebar, foot line and adoption note.
      {QStringLiteral("sparkles"), QStringLiteral("auto_awesome"), {}},
      {QStringLiteral("square.stack"), QStringLiteral("filter_none"), {}},
      {QStringLiteral("arrow.down.circle"), QStringLiteral("arrow_circle_down"), {}},
      {QStringLiteral("person.crop.circle"), QStringLiteral("account_circle"), {}},
      {QStringLiteral("xmark"), QStringLiteral("close"), {}},
      // Search fields, going back, the account screen.
      {QStringLiteral("magnifyingglass"), QStringLiteral("search"), {}},
      {QStringLiteral("xmark.circle.fill"), QStringLiteral("cancel"), {}},
      {QStringLiteral("chevron.left"), QStringLiteral("chevron_left"), {}},
      // The app page.
      {QStringLiteral("questionmark.app.dashed"), QStringLiteral("help_outline"), {}},
      {QStringLiteral("tag"), QStringLiteral("local_offer"), {}},
      {QStringLiteral("square.stack.3d.up.fill"), QStringLiteral("layers"), {}},
      {QStringLiteral("flask.fill"), QStringLiteral("science"), {}},
      {QStringLiteral("chevron.right"), QStringLiteral("chevron_right"), {}},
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
      // The Settings window's tabs.
      {QStringLiteral("gearshape"), QStringLiteral("settings"), {}},
      {QStringLiteral("info.circle"), QStringLiteral("info"), {}},
      // The settings' pop-up choices and the About tab's move row.
      {QStringLiteral("chevron.up.chevron.down"), QStringLiteral("unfold_more"), {}},
      {QStringLiteral("folder.badge.plus"), QStringLiteral("create_new_folder"), {}},
      // The Updates screen's Check Now, hero and deferral note.
      {QStringLiteral("arrow.clockwise"), QStringLiteral("refresh"), {}},
      {QStringLiteral("battery.50percent"), QStringLiteral("battery_4_bar"), {}},
      {QStringLiteral("antenna.radiowaves.left.and.right"), QStringLiteral("cell_tower"), {}},
      // The first run's pictures, choices and checklist. A badge (the bell's dot, the
      // person's check) is drawn by the view over the plain symbol.
      {QStringLiteral("bell"), QStringLiteral("notifications_none"), {}},
      {QStringLiteral("bell.fill"), QStringLiteral("notifications"), {}},
      {QStringLiteral("wifi"), QStringLiteral("wifi"), {}},
      {QStringLiteral("battery.75percent"), QStringLiteral("battery_5_bar"), {}},
      {QStringLiteral("largecircle.fill.circle"), QStringLiteral("radio_button_checked"), {}},
      {QStringLiteral("circle"), QStringLiteral("radio_button_unchecked"), {}},
      {QStringLiteral("power"), QStringLiteral("power_settings_new"), {}},
      {QStringLiteral("person.crop.circle.fill"), QStringLiteral("account_circle"), {}},
      {QStringLiteral("folder.fill"), QStringLiteral("folder"), {}},
      {QStringLiteral("menubar.rectangle"), QStringLiteral("web_asset"), {}},
      {QStringLiteral("moon.fill"), QStringLiteral("dark_mode"), {}},
      {QStringLiteral("minus.circle"), QStringLiteral("remove_circle_outline"), {}},
  };
  // The static vector lives until the program ends, so the reference stays good for callers that
  // keep it.
  return rows;
}

// Scans the rows from the top and returns a copy of the first match, so a second row with the same
// name would never be reached. The comparison is exact and case-sensitive: "arrow.down" finds
// "arrow_downward" and not the row for "arrow.down.circle", while "Arrow.Down" finds nothing. With
// a few dozen rows a linear search is enough, and the order of the rows doesn't affect the result
// while names stay unique.
std::optional<Symbol> find(QStringView name) {
  for (const Symbol& row : table())
    if (row.name == name) return row;
  // An empty optional, not an empty Symbol, marks an unknown name; Design::symbol turns it into
  // empty strings.
  return std::nullopt;
}

}  // namespace Symbols

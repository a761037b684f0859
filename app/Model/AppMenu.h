#pragma once
// The commands of one app's menu, the channel its pill names, and the app grid's columns.
// Pure functions of their arguments, evaluated each time a menu opens or a card is drawn.

#include <pello/engine.h>

#include <QString>
#include <optional>
#include <vector>

// One entry of an app's menu. A switch is `checkable`; `separatorBefore` draws a line above.
struct AppMenuItem {
  QString id;  // "open", "website", "showInFiles", "rollBack", "automaticUpdates", "beta"
  QString title;
  bool visible = true;
  bool enabled = true;
  bool checkable = false;
  bool checked = false;
  bool separatorBefore = false;
  bool operator==(const AppMenuItem&) const = default;
};

// Every item, in menu order, with `visible` saying which ones the menu shows.
std::vector<AppMenuItem> appMenuItems(const pello::AppView& app, const pello::Snapshot& snapshot);

// The channel the pill beside an app's name shows, or none for no pill. The grid's cards
// name the offered release's channel, the library's cards the app's own.
std::optional<pello::Channel> gridPillChannel(const pello::AppView& app);
std::optional<pello::Channel> libraryPillChannel(const pello::AppView& app);

struct GridColumns {
  int count = 1;
  double width = 0;
  bool operator==(const GridColumns&) const = default;
};

// Columns of a grid `width` wide: as many of at least `minimum` as fit with `spacing`
// between them, sharing the width, each at most `maximum`.
GridColumns gridColumns(double width, double minimum = 340, double spacing = 18,
                        double maximum = 580);

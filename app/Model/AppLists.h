#pragma once
// The app lists the screens show, derived from a snapshot and the navigation state. Pure
// functions of their arguments: the model calls them on every read and caches nothing.

#include <pello/engine.h>

#include <QCollator>
#include <QString>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Navigation.h"

namespace AppLists {

using Apps = std::vector<pello::AppView>;
using LiveProgress = std::map<std::string, DownloadProgress>;

// Whether `text` contains `query`, ignoring case and diacritics, in the current locale.
// An empty query is contained in everything.
bool localizedContains(const QString& text, const QString& query);

// Listed apps whose name, else tagline, contains the search text trimmed of spaces and
// tabs; an empty query gives every listed app.
Apps discoverApps(const pello::Snapshot& snapshot, const QString& searchText);
// Listed apps that are installed, released or busy: the catalog's grid.
bool countsForGrid(const pello::AppView& app);
// The grid apps' categories, first-seen order; empty when fewer than two.
std::vector<std::string> discoverCategories(const pello::Snapshot& snapshot);
Apps discoverGridApps(const pello::Snapshot& snapshot,
                      const std::optional<std::string>& category);
Apps comingSoonApps(const pello::Snapshot& snapshot);
// At most four: candidates with screenshots first, each group in snapshot order.
Apps featuredApps(const pello::Snapshot& snapshot);
// The apps by name with `collator`; equal names keep their order.
Apps sortedByName(Apps apps, const QCollator& collator);
// Installed apps by name with `collator` (numeric, case-insensitive), stable; the updates
// filter keeps those whose chip says an update is on its way.
Apps libraryApps(const pello::Snapshot& snapshot, LibraryFilter filter,
                 const LiveProgress& liveProgress, const QCollator& collator);
Apps adoptedApps(const pello::Snapshot& snapshot);

// The collator the library sorts with: the current locale, numeric, case-insensitive.
QCollator libraryCollator(const QLocale& locale = QLocale());

}  // namespace AppLists

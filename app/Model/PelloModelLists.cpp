// The derived app lists, computed from the last snapshot on each read, and their QML form.
#include "PelloModel.h"

// The typed lists are for C++ callers. The methods ending in Value build their QML form from them,
// so a change to a filter here reaches both.
AppLists::Apps PelloModel::discoverApps() const {
  return AppLists::discoverApps(snapshot_, searchText_);
}
std::vector<std::string> PelloModel::discoverCategories() const {
  return AppLists::discoverCategories(snapshot_);
}
AppLists::Apps PelloModel::discoverGridApps() const {
  return AppLists::discoverGridApps(snapshot_, discoverCategory_);
}
AppLists::Apps PelloModel::comingSoonApps() const { return AppLists::comingSoonApps(snapshot_); }
AppLists::Apps PelloModel::featuredApps() const { return AppLists::featuredApps(snapshot_); }
// Takes liveProgress_ besides the filter, so its result can change while the snapshot stays the
// same.
AppLists::Apps PelloModel::libraryApps() const {
  return AppLists::libraryApps(snapshot_, libraryFilter_, liveProgress_,
                               AppLists::libraryCollator());
}
AppLists::Apps PelloModel::adoptedApps() const { return AppLists::adoptedApps(snapshot_); }

// Progress is kept apart from the snapshot, so it has to be passed along with the list for the
// entries to include it.
QVariantList PelloModel::discoverAppsValue() const { return appValues(discoverApps(), liveProgress_); }
// Hands out the category keys themselves, only converted to QString, so QML can pass one back to
// setDiscoverCategoryValue.
QStringList PelloModel::discoverCategoriesValue() const {
  QStringList keys;
  for (const auto& key : discoverCategories()) keys.push_back(toQString(key));
  return keys;
}
QVariantList PelloModel::discoverGridAppsValue() const { return appValues(discoverGridApps(), liveProgress_); }
QVariantList PelloModel::comingSoonAppsValue() const { return appValues(comingSoonApps(), liveProgress_); }
QVariantList PelloModel::featuredAppsValue() const { return appValues(featuredApps(), liveProgress_); }
QVariantList PelloModel::libraryAppsValue() const { return appValues(libraryApps(), liveProgress_); }
QVariantList PelloModel::adoptedAppsValue() const { return appValues(adoptedApps(), liveProgress_); }

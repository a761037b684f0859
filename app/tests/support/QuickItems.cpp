/*
 * Searches the visual tree depth first by object name, and uses that search to tell whether the
 * loader named windowRoot is ready and holds an item.
 */
#include "QuickItems.h"

QQuickItem* findItem(QQuickItem* item, const QString& name) {
  if (!item) return nullptr;
  if (item->objectName() == name) return item;
  for (QQuickItem* child : item->childItems())
    if (QQuickItem* found = findItem(child, name)) return found;
  return nullptr;
}

bool mainWindowBuilt(QQuickItem* root) {
  QQuickItem* loader = findItem(root, QStringLiteral("windowRoot"));
  // 1: Loader.Ready, once the loaded item is complete.
  return loader && loader->property("status").toInt() == 1 &&
         loader->property("item").value<QObject*>();
}

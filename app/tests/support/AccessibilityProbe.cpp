/*
 * Finds an item's accessible actions through Qt; a null item, or one without an accessible element
 * or actions, yields an empty list or false.
 */
#include "AccessibilityProbe.h"

#include <QAccessible>

namespace {

QAccessibleActionInterface* actionsOf(QQuickItem* item) {
  QAccessibleInterface* element = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
  return element ? element->actionInterface() : nullptr;
}

}  // namespace

QStringList AccessibilityProbe::actions(QQuickItem* item) const {
  QAccessibleActionInterface* actions = actionsOf(item);
  return actions ? actions->actionNames() : QStringList();
}

bool AccessibilityProbe::press(QQuickItem* item) const {
  QAccessibleActionInterface* actions = actionsOf(item);
  if (!actions || !actions->actionNames().contains(QAccessibleActionInterface::pressAction()))
    return false;
  // doAction() reports no result, so true means only that Press was offered and requested.
  actions->doAction(QAccessibleActionInterface::pressAction());
  return true;
}

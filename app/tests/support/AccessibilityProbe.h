#pragma once
// What an assistive technology does to an item, for QML tests: the actions Qt's
// accessibility layer offers for it and running one, as the desktop's accessibility bus
// would ask for them.

#include <QObject>
#include <QQuickItem>
#include <QStringList>

class AccessibilityProbe : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // The names of the item's actions ("Press", …); empty when it has none.
  Q_INVOKABLE QStringList actions(QQuickItem* item) const;
  // Runs the Press action; false when the item offers none.
  Q_INVOKABLE bool press(QQuickItem* item) const;
};

#pragma once
// The two D-Bus interfaces of the tray item, read from its StatusNotifierItem: the item
// itself (org.kde.StatusNotifierItem) and its menu (com.canonical.dbusmenu, version 3).

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QStringList>

#include "StatusNotifierItem.h"
#include "TrayTypes.h"

class StatusNotifierAdaptor final : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
  Q_PROPERTY(QString Category READ category)
  Q_PROPERTY(QString Id READ id)
  Q_PROPERTY(QString Title READ title)
  Q_PROPERTY(QString Status READ status)
  Q_PROPERTY(int WindowId READ windowId)
  Q_PROPERTY(QString IconName READ iconName)
  Q_PROPERTY(TrayPixmaps IconPixmap READ iconPixmap)
  Q_PROPERTY(QString IconThemePath READ iconThemePath)
  Q_PROPERTY(QString OverlayIconName READ empty)
  Q_PROPERTY(TrayPixmaps OverlayIconPixmap READ noPixmaps)
  Q_PROPERTY(QString AttentionIconName READ empty)
  Q_PROPERTY(TrayPixmaps AttentionIconPixmap READ noPixmaps)
  Q_PROPERTY(QString AttentionMovieName READ empty)
  Q_PROPERTY(TrayToolTip ToolTip READ toolTip)
  Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
  Q_PROPERTY(QDBusObjectPath Menu READ menu)

 public:
  StatusNotifierAdaptor(QObject* object, StatusNotifierItem& item);

  QString category() const { return QStringLiteral("ApplicationStatus"); }
  QString id() const;
  QString title() const;
  QString status() const { return QStringLiteral("Active"); }
  int windowId() const { return 0; }
  QString iconName() const;
  TrayPixmaps iconPixmap() const;
  QString iconThemePath() const;
  QString empty() const { return {}; }
  TrayPixmaps noPixmaps() const { return {}; }
  TrayToolTip toolTip() const;
  bool itemIsMenu() const { return false; }
  QDBusObjectPath menu() const;

 public Q_SLOTS:
  void Activate(int x, int y);
  void SecondaryActivate(int x, int y);
  void ContextMenu(int x, int y);
  void Scroll(int delta, const QString& orientation);

 Q_SIGNALS:
  void NewTitle();
  void NewIcon();
  void NewToolTip();
  void NewStatus(const QString& status);

 private:
  StatusNotifierItem& item_;
};

class DBusMenuAdaptor final : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
  Q_PROPERTY(uint Version READ version)
  Q_PROPERTY(QString TextDirection READ textDirection)
  Q_PROPERTY(QString Status READ status)
  Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

 public:
  DBusMenuAdaptor(QObject* object, StatusNotifierItem& item);

  uint version() const { return 3; }
  QString textDirection() const { return QStringLiteral("ltr"); }
  QString status() const { return QStringLiteral("normal"); }
  QStringList iconThemePath() const { return {}; }

  // Tells the panel which properties of the same items changed from `before` to `after`.
  void announceChanges(const QList<StatusNotifierItem::MenuEntry>& before,
                       const QList<StatusNotifierItem::MenuEntry>& after);

  // Every call is answered: one naming an item the menu doesn't have (any more), or a
  // property the item doesn't have, gets an error instead of a value.
 public Q_SLOTS:
  uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                 const QDBusMessage& message, TrayMenuNode& layout);
  TrayMenuItemPropertiesList GetGroupProperties(const QList<int>& ids,
                                                const QStringList& propertyNames);
  QDBusVariant GetProperty(int id, const QString& name, const QDBusMessage& message);
  void Event(int id, const QString& eventId, const QDBusVariant& data, uint timestamp,
             const QDBusMessage& message);
  QList<int> EventGroup(const TrayMenuEvents& events, const QDBusMessage& message);
  bool AboutToShow(int id, const QDBusMessage& message);
  QList<int> AboutToShowGroup(const QList<int>& ids, const QDBusMessage& message,
                              QList<int>& idErrors);

 Q_SIGNALS:
  void ItemsPropertiesUpdated(const TrayMenuItemPropertiesList& updated,
                              const TrayMenuItemKeysList& removed);
  void LayoutUpdated(uint revision, int parent);
  void ItemActivationRequested(int id, uint timestamp);

 private:
  bool exists(int id) const;
  // The item's properties; `names` keeps only those named, when it names any.
  QVariantMap properties(int id, const QStringList& names = {}) const;
  // Runs a click; false when the menu has no item `id`.
  bool deliver(int id, const QString& eventId);
  void refuse(const QDBusMessage& message, const QString& why) const;

  StatusNotifierItem& item_;
};

#pragma once
// The tray item as desktop panels take it over D-Bus: an org.kde.StatusNotifierItem with a
// com.canonical.dbusmenu menu, registered with the panel's StatusNotifierWatcher whenever
// one is on the bus: at once, when the panel starts later, and again after it restarts.
//
// The icon is named (a symbolic icon the panel recolours like its own) and also given as
// pixels for panels that can't find the name.

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

#include "TrayTypes.h"

class QDBusServiceWatcher;
class StatusNotifierAdaptor;
class DBusMenuAdaptor;

class StatusNotifierItem final : public QObject {
  Q_OBJECT

 public:
  // One line of the menu: an action, a disabled text or a separator. Its id (from 1; 0 is
  // the menu's root) names the item for as long as the item is in the menu: a panel that
  // read the menu before a change still reaches the item it showed, or none.
  struct MenuEntry {
    int id = 0;
    QString label;
    bool enabled = true;
    bool separator = false;
    // The key that does the same in the window, as dbusmenu spells it ({"Control", "R"}).
    QStringList shortcut;

    bool operator==(const MenuEntry&) const = default;
  };

  static const QString watcherService;
  static const QString itemPath;
  static const QString menuPath;

  explicit StatusNotifierItem(QDBusConnection bus, QObject* parent = nullptr);
  ~StatusNotifierItem() override;

  // Shown while wanted: the item leaves the panel (its name leaves the bus) otherwise.
  void setWanted(bool wanted);
  bool wanted() const { return wanted_; }
  // Whether a watcher has taken the item.
  bool registered() const { return registered_; }
  // Whether a panel's watcher is on the bus; none until the bus has answered.
  std::optional<bool> watcherPresent() const { return watcherPresent_; }
  QString serviceName() const { return service_; }

  void setTitle(const QString& title);
  void setIcon(const QString& name, const QString& themePath, const TrayPixmaps& pixels);
  void setMenu(const QList<MenuEntry>& entries);

  // What the adaptors read.
  QString title() const { return title_; }
  QString iconName() const { return iconName_; }
  QString iconThemePath() const { return iconThemePath_; }
  TrayPixmaps iconPixels() const { return iconPixels_; }
  const QList<MenuEntry>& menu() const { return menu_; }
  // The entry with this id; null when the menu has none.
  const MenuEntry* entry(int id) const;
  uint menuRevision() const { return revision_; }
  QDBusConnection bus() const { return bus_; }

 Q_SIGNALS:
  // The panel's primary click on the icon.
  void activated();
  // A menu entry chosen, by its id.
  void triggered(int id);
  void registeredChanged();
  void watcherChanged();

 private:
  void watcherAppeared();
  void watcherGone();
  void askToRegister();
  void setRegistered(bool registered);
  void setWatcherPresent(bool present);

  QDBusConnection bus_;
  QString service_;
  QDBusServiceWatcher* watcher_ = nullptr;
  StatusNotifierAdaptor* item_ = nullptr;
  QObject* menuObject_ = nullptr;
  DBusMenuAdaptor* menuAdaptor_ = nullptr;
  bool wanted_ = false;
  bool registered_ = false;
  bool nameOwned_ = false;
  std::optional<bool> watcherPresent_;
  QString title_;
  QString iconName_;
  QString iconThemePath_;
  TrayPixmaps iconPixels_;
  QList<MenuEntry> menu_;
  uint revision_ = 1;
};

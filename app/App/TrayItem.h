#pragma once
// The tray item: the maker's glyph (with a dot while an app needs the user) and a menu
// rebuilt from each snapshot, shown only while the user wants it in the panel.
//
// Panels take it as a StatusNotifierItem over D-Bus, whenever their watcher is on the bus:
// at start, when the panel starts after us, and again after it restarts. Only where no
// watcher runs does it fall back to Qt's tray icon for the panels that dock icons into
// themselves. The glyph is a symbolic icon the panel recolours like its own; where the
// panel takes pixels, they are drawn in the desktop palette's ink, never the app's own
// light or dark. Linux trays take no key equivalents, so the fallback menu shows them in
// its labels.

#include <QDBusConnection>
#include <QIcon>
#include <QObject>
#include <functional>
#include <map>
#include <memory>

#include "TrayTypes.h"

class PelloModel;
class QMenu;
class QSystemTrayIcon;
class StatusNotifierItem;

namespace pello {
class PelloEngineProtocol;
}

class TrayItem final : public QObject {
  Q_OBJECT

 public:
  struct Actions {
    std::function<void()> showWindow;
    std::function<void()> openSettings;
    std::function<void()> quit;
  };

  TrayItem(PelloModel& model, std::shared_ptr<pello::PelloEngineProtocol> engine,
           Actions actions, QObject* parent = nullptr,
           QDBusConnection bus = QDBusConnection::sessionBus());
  ~TrayItem() override;

  // The icon theme's name of the glyph: "com.zembrot.Pello-symbolic", or its
  // "-attention-symbolic" form with the dot.
  static QString glyphName(bool dot);
  // The glyph's pixels in `ink`, at 22 and 44 pixels.
  static TrayPixmaps glyphPixels(bool dot, const QColor& ink);
  // The same as an icon, for the fallback.
  static QIcon glyph(bool dot, const QColor& ink);
  // The ink of the desktop's palette (its window text), which the panel's own text
  // follows; the application's light or dark plays no part.
  static QColor panelInk();
  // Where a panel finds the symbolic glyphs of a copy that isn't installed in the icon
  // theme: the share/icons folder beside the program, when it holds them.
  static QString iconThemePath();

  StatusNotifierItem& statusNotifierItem() const { return *item_; }
  // Whether the fallback icon is showing.
  bool showsFallback() const;

 private:
  void rebuild();
  void syncVisibility();
  // Shows the main window, once for every open that comes while one waits to run.
  void open();
  void trigger(int id);
  // The menu id of the item `key` names (what it does, and for whom); the same key gets the
  // same id for the life of the process, and no other key ever gets it.
  int idFor(const QString& key);

  PelloModel& model_;
  std::shared_ptr<pello::PelloEngineProtocol> engine_;
  Actions actions_;
  StatusNotifierItem* item_ = nullptr;
  std::map<QString, int> ids_;
  std::map<int, std::function<void()>> itemActions_;
  std::unique_ptr<QMenu> menu_;
  QSystemTrayIcon* fallback_ = nullptr;
  bool openPending_ = false;
};

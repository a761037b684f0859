#pragma once
// The tray item: the maker's glyph (with a dot while an app needs the user) and a menu
// rebuilt from each snapshot. Shown only while the user wants it in the panel. Linux trays
// take no key equivalents, so the menu's shortcuts are part of the labels' text.

#include <QIcon>
#include <QObject>
#include <functional>
#include <memory>

class PelloModel;
class QMenu;
class QSystemTrayIcon;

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
           Actions actions, QObject* parent = nullptr);
  ~TrayItem() override;

  // The glyph in the ink that stands out on the desktop's panel, at 18 and 36 pixels.
  static QIcon glyph(bool dot, bool dark);

 private:
  void rebuild();
  void syncVisibility();

  PelloModel& model_;
  std::shared_ptr<pello::PelloEngineProtocol> engine_;
  Actions actions_;
  std::unique_ptr<QMenu> menu_;
  QSystemTrayIcon* icon_ = nullptr;
};

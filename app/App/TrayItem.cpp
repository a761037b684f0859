#include "TrayItem.h"

#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "Appearance.h"
#include "L10n.h"
#include "MenuBarGlyph.h"
#include "PelloModel.h"
#include "ShellRules.h"

TrayItem::TrayItem(PelloModel& model, std::shared_ptr<pello::PelloEngineProtocol> engine,
                   Actions actions, QObject* parent)
    : QObject(parent),
      model_(model),
      engine_(std::move(engine)),
      actions_(std::move(actions)),
      menu_(std::make_unique<QMenu>()),
      icon_(new QSystemTrayIcon(this)) {
  icon_->setToolTip(L10n::string(u"app.name", L10n::english(u"app.name")));
  icon_->setContextMenu(menu_.get());
  connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
    if (why == QSystemTrayIcon::Trigger && actions_.showWindow) actions_.showWindow();
  });
  connect(&model_, &PelloModel::snapshotChanged, this, &TrayItem::rebuild);
  connect(&model_, &PelloModel::interfaceChanged, this, &TrayItem::syncVisibility);
  connect(&Appearance::instance(), &Appearance::darkChanged, this, &TrayItem::rebuild);
  rebuild();
  syncVisibility();
}

TrayItem::~TrayItem() {
  icon_->setContextMenu(nullptr);
}

QIcon TrayItem::glyph(bool dot, bool dark) {
  QColor ink = dark ? Qt::white : Qt::black;
  QIcon icon;
  icon.addPixmap(QPixmap::fromImage(MenuBarGlyph::image(dot, 1.0, ink)));
  icon.addPixmap(QPixmap::fromImage(MenuBarGlyph::image(dot, 2.0, ink)));
  return icon;
}

void TrayItem::rebuild() {
  const pello::Snapshot& snapshot = model_.snapshot();
  icon_->setIcon(glyph(MenuBarContent::showsDot(snapshot), Appearance::instance().dark()));
  menu_->clear();
  using Kind = MenuBarContent::Item::Kind;
  for (const MenuBarContent::Item& item : MenuBarContent::items(snapshot)) {
    if (item.kind == Kind::separator) {
      menu_->addSeparator();
      continue;
    }
    QString label = item.title;
    if (!item.shortcut.isEmpty()) label += '\t' + item.shortcut;
    QAction* action = menu_->addAction(label);
    action->setEnabled(item.enabled && item.kind != Kind::status);
    switch (item.kind) {
      case Kind::restart:
        connect(action, &QAction::triggered, this,
                [this, id = item.productId] { model_.restartToUpdate(id); });
        break;
      case Kind::check:
        connect(action, &QAction::triggered, this, [this] { engine_->checkForUpdates(); });
        break;
      case Kind::open:
        connect(action, &QAction::triggered, this, [this] {
          if (actions_.showWindow) actions_.showWindow();
        });
        break;
      case Kind::settings:
        connect(action, &QAction::triggered, this, [this] {
          if (actions_.openSettings) actions_.openSettings();
        });
        break;
      case Kind::quit:
        connect(action, &QAction::triggered, this, [this] {
          if (actions_.quit) actions_.quit();
        });
        break;
      case Kind::status:
      case Kind::separator:
        break;
    }
  }
}

void TrayItem::syncVisibility() {
  // Without a tray host there is nothing to show the item in; the window stays reachable
  // by starting the application again.
  bool wanted = model_.showsInMenuBar() && QSystemTrayIcon::isSystemTrayAvailable();
  icon_->setVisible(wanted);
}

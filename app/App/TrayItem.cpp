/*
 * Turns the model's snapshot into a tray icon and menu, and routes clicks back to the model, the
 * engine or the caller's actions. A new snapshot runs rebuild, which fills the D-Bus item's menu
 * and a parallel QMenu from one list and records a callback per id; a panel's click returns as an
 * id for trigger, while the QMenu calls its copy of the callback directly. Interface, watcher and
 * registration changes run syncVisibility, which chooses between the D-Bus item and Qt's own icon.
 */
#include "TrayItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QPalette>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <utility>

#include "AppIdentity.h"
#include "L10n.h"
#include "MenuBarGlyph.h"
#include "PelloModel.h"
#include "ShellRules.h"
#include "StatusNotifierItem.h"

namespace {

// "Ctrl+R" as dbusmenu spells a shortcut: {"Control", "R"}, each key by its X key name
// ("Ctrl+," is {"Control", "comma"}), which the panels' toolkits parse.
QStringList shortcutKeys(const QString& text) {
  // Only "Ctrl" and "," are translated; other parts pass through as written. An empty shortcut
  // gives an empty list, since empty parts are skipped.
  QStringList keys;
  for (const QString& part : text.split(u'+', Qt::SkipEmptyParts))
    keys << (part == u"Ctrl" ? QStringLiteral("Control")
             : part == u"," ? QStringLiteral("comma")
                            : part);
  return keys;
}

}  // namespace

// `engine` must not be null, as the check item calls it untested; the functions in `actions` may
// be empty and are tested before each call.
TrayItem::TrayItem(PelloModel& model, std::shared_ptr<pello::PelloEngineProtocol> engine,
                   Actions actions, QObject* parent, QDBusConnection bus)
    : QObject(parent),
      model_(model),
      engine_(std::move(engine)),
      actions_(std::move(actions)),
      item_(new StatusNotifierItem(std::move(bus), this)),
      menu_(std::make_unique<QMenu>()) {
  item_->setTitle(L10n::string(u"app.name", L10n::english(u"app.name")));
  connect(item_, &StatusNotifierItem::activated, this, &TrayItem::open);
  connect(item_, &StatusNotifierItem::triggered, this, &TrayItem::trigger);
  connect(item_, &StatusNotifierItem::watcherChanged, this, &TrayItem::syncVisibility);
  connect(item_, &StatusNotifierItem::registeredChanged, this, &TrayItem::syncVisibility);
  connect(&model_, &PelloModel::snapshotChanged, this, &TrayItem::rebuild);
  connect(&model_, &PelloModel::interfaceChanged, this, &TrayItem::syncVisibility);
  // The icon and menu are filled in before syncVisibility first marks the item as wanted.
  rebuild();
  syncVisibility();
}

TrayItem::~TrayItem() {
  // The fallback is a child object, deleted by the QObject base after the members are gone, so
  // without this it would briefly outlive the menu it points to.
  if (fallback_) fallback_->setContextMenu(nullptr);
}

QString TrayItem::glyphName(bool dot) {
  return QString::fromLatin1(AppIdentity::desktopId) +
         (dot ? QStringLiteral("-attention-symbolic") : QStringLiteral("-symbolic"));
}

TrayPixmaps TrayItem::glyphPixels(bool dot, const QColor& ink) {
  TrayPixmaps pixels;
  // These scales take the glyph from its base size of 18 to the pixel sizes panels get: 18 × 22/18
  // = 22 and 18 × 44/18 = 44.
  for (qreal ratio : {22.0 / 18.0, 44.0 / 18.0}) {
    QImage image = MenuBarGlyph::image(dot, ratio, ink);
    image.setDevicePixelRatio(1);
    pixels.push_back(TrayPixmap::fromImage(image));
  }
  return pixels;
}

QIcon TrayItem::glyph(bool dot, const QColor& ink) {
  QIcon icon;
  icon.addPixmap(QPixmap::fromImage(MenuBarGlyph::image(dot, 1.0, ink)));
  icon.addPixmap(QPixmap::fromImage(MenuBarGlyph::image(dot, 2.0, ink)));
  return icon;
}

QColor TrayItem::panelInk() {
  QColor ink = QGuiApplication::palette().color(QPalette::Active, QPalette::WindowText);
  ink.setAlphaF(1);
  return ink;
}

QString TrayItem::iconThemePath() {
  const QString folder =
      QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/icons"));
  // Only the plain glyph is looked for, so the dotted one has to lie beside it. A program in
  // /opt/app/bin looks under /opt/app/share/icons.
  const QString glyph =
      folder + QStringLiteral("/hicolor/symbolic/apps/") + glyphName(false) + QStringLiteral(".svg");
  return QFileInfo::exists(glyph) ? folder : QString();
}

bool TrayItem::showsFallback() const { return fallback_ && fallback_->isVisible(); }

void TrayItem::open() {
  // A panel can send opens far faster than a window comes to the front (each a round of the
  // window system's requests): those that come while one waits are the same request.
  if (std::exchange(openPending_, true)) return;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before the window is shown, so an open that arrives during showWindow queues a
        // new round instead of being dropped.
        openPending_ = false;
        if (actions_.showWindow) actions_.showWindow();
      },
      Qt::QueuedConnection);
}

void TrayItem::trigger(int id) {
  // An id from an earlier menu may have no entry now, and status lines and separators store an
  // empty function; both clicks do nothing.
  auto action = itemActions_.find(id);
  if (action != itemActions_.end() && action->second) action->second();
}

int TrayItem::idFor(const QString& key) {
  // Numbering starts at 1, because dbusmenu keeps 0 for the menu's root. Keys are never removed,
  // so size + 1 is unused: with three keys known, a new one gets 4, while a known key keeps its
  // number.
  return ids_.try_emplace(key, int(ids_.size()) + 1).first->second;
}

void TrayItem::rebuild() {
  const pello::Snapshot& snapshot = model_.snapshot();
  const bool dot = MenuBarContent::showsDot(snapshot);
  const QColor ink = panelInk();
  item_->setIcon(glyphName(dot), iconThemePath(), glyphPixels(dot, ink));

  QList<StatusNotifierItem::MenuEntry> entries;
  itemActions_.clear();
  // Deletes the actions the menu owns, and with them their connections to the previous callbacks.
  menu_->clear();
  using Kind = MenuBarContent::Item::Kind;
  const std::vector<MenuBarContent::Item> items = MenuBarContent::items(snapshot);
  // An item's key is what it does: its kind, the app of a restart item, and for a separator
  // the item it stands before.
  auto key = [&](std::size_t i) -> QString {
    if (i == items.size()) return QStringLiteral("end");
    switch (items[i].kind) {
      case Kind::status: return QStringLiteral("status");
      case Kind::separator: return QStringLiteral("separator");
      case Kind::restart: return QStringLiteral("restart:") + items[i].productId;
      case Kind::check: return QStringLiteral("check");
      case Kind::open: return QStringLiteral("open");
      case Kind::settings: return QStringLiteral("settings");
      case Kind::quit: return QStringLiteral("quit");
    }
    return {};
  };
  for (std::size_t i = 0; i < items.size(); ++i) {
    const MenuBarContent::Item& item = items[i];
    // For status, separator, check, the separator's key is "separator before check": named by its
    // neighbour, not its position, it keeps its id when items are added elsewhere.
    const int id = idFor(item.kind == Kind::separator ? QStringLiteral("separator before ") + key(i + 1)
                                                      : key(i));
    std::function<void()> action;
    switch (item.kind) {
      case Kind::restart:
        // The product id is copied, since `items` is gone by the time of a click.
        action = [this, id = item.productId] { model_.restartToUpdate(id); };
        break;
      case Kind::check:
        action = [this] { engine_->checkForUpdates(); };
        break;
      case Kind::open:
        action = [this] { open(); };
        break;
      case Kind::settings:
        action = [this] {
          if (actions_.openSettings) actions_.openSettings();
        };
        break;
      case Kind::quit:
        action = [this] {
          if (actions_.quit) actions_.quit();
        };
        break;
      case Kind::status:
      case Kind::separator:
        break;
    }
    const bool enabled = item.enabled && item.kind != Kind::status;
    if (item.kind == Kind::separator) {
      entries.push_back({id, {}, true, true, {}});
      menu_->addSeparator();
    } else {
      entries.push_back({id, item.title, enabled, false, shortcutKeys(item.shortcut)});
      QString label = item.title;
      // Qt draws what follows the tab in the menu's shortcut column; the action itself gets no
      // working shortcut.
      if (!item.shortcut.isEmpty()) label += '\t' + item.shortcut;
      QAction* qaction = menu_->addAction(label);
      qaction->setEnabled(enabled);
      if (action) connect(qaction, &QAction::triggered, this, action);
    }
    // Moved only here, after the connect above has taken its own copy.
    itemActions_[id] = std::move(action);
  }
  item_->setMenu(entries);
  if (fallback_) fallback_->setIcon(glyph(dot, ink));
}

void TrayItem::syncVisibility() {
  const bool wanted = model_.showsInMenuBar();
  item_->setWanted(wanted);
  // The fallback only where no panel watcher answers: asked once the bus has said so, so
  // that Qt's own tray never registers a second item beside ours.
  const bool fallbackWanted = wanted && item_->watcherPresent() == false;
  if (fallbackWanted && !fallback_) {
    fallback_ = new QSystemTrayIcon(this);
    fallback_->setToolTip(item_->title());
    fallback_->setContextMenu(menu_.get());
    connect(fallback_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason why) {
              if (why == QSystemTrayIcon::Trigger) open();
            });
    // rebuild skips the fallback's icon while there is no fallback, so a new one needs its icon
    // here, before it is shown.
    fallback_->setIcon(glyph(MenuBarContent::showsDot(model_.snapshot()), panelInk()));
  }
  // Without a tray host there is nothing to show the item in; the window stays reachable
  // by starting the application again.
  if (fallback_)
    fallback_->setVisible(fallbackWanted && QSystemTrayIcon::isSystemTrayAvailable());
}

#include "StatusNotifierItem.h"

#include <unistd.h>

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <atomic>
#include <utility>

#include "Log.h"
#include "TrayAdaptors.h"

const QString StatusNotifierItem::watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString StatusNotifierItem::itemPath = QStringLiteral("/StatusNotifierItem");
const QString StatusNotifierItem::menuPath = QStringLiteral("/MenuBar");

namespace {

const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");

// The name the specification asks of an item: unique per process and per item.
QString uniqueServiceName() {
  static std::atomic<int> counter{0};
  return QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(::getpid()).arg(++counter);
}

// Calls `method` on `service` and hands the reply to `then` on this thread, without
// waiting for it.
void callAsync(QDBusConnection& bus, const QString& service, const QString& path,
               const QString& interface, const QString& method, const QVariantList& arguments,
               QObject* context, std::function<void(const QDBusMessage&)> then) {
  QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
  call.setArguments(arguments);
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), context);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                   [then = std::move(then)](QDBusPendingCallWatcher* finished) {
                     finished->deleteLater();
                     then(finished->reply());
                   });
}

}  // namespace

StatusNotifierItem::StatusNotifierItem(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), service_(uniqueServiceName()) {
  registerTrayTypes();
  item_ = new StatusNotifierAdaptor(this, *this);
  menuObject_ = new QObject(this);
  menuAdaptor_ = new DBusMenuAdaptor(menuObject_, *this);
  if (!bus_.isConnected()) {
    // No session bus: no panel can reach us this way.
    watcherPresent_ = false;
    return;
  }
  bus_.registerObject(itemPath, this, QDBusConnection::ExportAdaptors);
  bus_.registerObject(menuPath, menuObject_, QDBusConnection::ExportAdaptors);
  watcher_ = new QDBusServiceWatcher(watcherService, bus_,
                                     QDBusServiceWatcher::WatchForRegistration |
                                         QDBusServiceWatcher::WatchForUnregistration,
                                     this);
  // A panel that starts after us, or starts again, registers its watcher anew: the item
  // goes to it each time.
  connect(watcher_, &QDBusServiceWatcher::serviceRegistered, this,
          [this] { watcherAppeared(); });
  connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this] { watcherGone(); });
  // Is a panel there already? Asked without waiting; a later one announces itself.
  callAsync(bus_, QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"),
            {watcherService}, this, [this](const QDBusMessage& reply) {
              if (watcherPresent_) return;  // the watcher announced itself meanwhile
              const bool present = reply.type() == QDBusMessage::ReplyMessage &&
                                   !reply.arguments().isEmpty() &&
                                   reply.arguments().first().toBool();
              if (present)
                watcherAppeared();
              else
                setWatcherPresent(false);
            });
}

StatusNotifierItem::~StatusNotifierItem() {
  if (!bus_.isConnected()) return;
  if (nameOwned_) bus_.unregisterService(service_);
  bus_.unregisterObject(menuPath);
  bus_.unregisterObject(itemPath);
}

void StatusNotifierItem::setWanted(bool wanted) {
  if (wanted == wanted_) return;
  wanted_ = wanted;
  if (!bus_.isConnected()) return;
  if (!wanted_) {
    // The watcher drops an item whose name leaves the bus.
    if (nameOwned_) bus_.unregisterService(service_);
    nameOwned_ = false;
    setRegistered(false);
    return;
  }
  nameOwned_ = bus_.registerService(service_);
  if (!nameOwned_) {
    Log::pello().error("Couldn't put the tray item on the session bus: " +
                       bus_.lastError().message().toStdString());
    return;
  }
  if (watcherPresent_ == true) askToRegister();
}

void StatusNotifierItem::watcherAppeared() {
  setWatcherPresent(true);
  if (wanted_ && nameOwned_) askToRegister();
}

void StatusNotifierItem::watcherGone() {
  setRegistered(false);
  setWatcherPresent(false);
}

void StatusNotifierItem::setWatcherPresent(bool present) {
  if (watcherPresent_ == present) return;
  watcherPresent_ = present;
  Q_EMIT watcherChanged();
}

void StatusNotifierItem::askToRegister() {
  callAsync(bus_, watcherService, watcherPath, watcherService,
            QStringLiteral("RegisterStatusNotifierItem"), {service_}, this,
            [this](const QDBusMessage& reply) {
              if (reply.type() == QDBusMessage::ReplyMessage) {
                setRegistered(wanted_);
                return;
              }
              // A watcher that went away meanwhile announces its successor; nothing to
              // retry here.
              Log::pello().log(zembrot::kit::LogLevel::info,
                               "The panel didn't take the tray item: " +
                                   reply.errorMessage().toStdString());
            });
}

void StatusNotifierItem::setRegistered(bool registered) {
  if (registered == registered_) return;
  registered_ = registered;
  Q_EMIT registeredChanged();
}

void StatusNotifierItem::setTitle(const QString& title) {
  if (title == title_) return;
  title_ = title;
  Q_EMIT item_->NewTitle();
  Q_EMIT item_->NewToolTip();
}

void StatusNotifierItem::setIcon(const QString& name, const QString& themePath,
                                 const TrayPixmaps& pixels) {
  // Every snapshot sets the icon; each New… signal makes a panel read every property again.
  if (name == iconName_ && themePath == iconThemePath_ && pixels == iconPixels_) return;
  iconName_ = name;
  iconThemePath_ = themePath;
  iconPixels_ = pixels;
  Q_EMIT item_->NewIcon();
  Q_EMIT item_->NewToolTip();
}

const StatusNotifierItem::MenuEntry* StatusNotifierItem::entry(int id) const {
  for (const MenuEntry& entry : menu_)
    if (entry.id == id) return &entry;
  return nullptr;
}

void StatusNotifierItem::setMenu(const QList<MenuEntry>& entries) {
  // Every snapshot rebuilds the menu; a panel is told only of what it would show
  // differently, since each new layout makes it read the whole menu again.
  if (entries == menu_) return;
  const QList<MenuEntry> before = std::exchange(menu_, entries);
  auto ids = [](const QList<MenuEntry>& menu) {
    QList<int> ids;
    for (const MenuEntry& entry : menu) ids.push_back(entry.id);
    return ids;
  };
  if (ids(before) == ids(menu_)) {
    menuAdaptor_->announceChanges(before, menu_);
    return;
  }
  ++revision_;
  Q_EMIT menuAdaptor_->LayoutUpdated(revision_, 0);
}

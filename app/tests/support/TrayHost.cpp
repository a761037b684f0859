/*
 * Puts the watcher object on the bus before claiming its name, so a client that sees the name can
 * already call it. stop, which the destructor also runs, does nothing unless start succeeded.
 */
#include "TrayHost.h"

TrayHost::TrayHost(QDBusConnection bus) : bus_(std::move(bus)) {}

TrayHost::~TrayHost() { stop(); }

bool TrayHost::start() {
  started_ = bus_.registerObject("/StatusNotifierWatcher", this,
                                 QDBusConnection::ExportAllSlots |
                                     QDBusConnection::ExportAllProperties) &&
             bus_.registerService("org.kde.StatusNotifierWatcher");
  return started_;
}

void TrayHost::stop() {
  if (!started_) return;
  bus_.unregisterService("org.kde.StatusNotifierWatcher");
  bus_.unregisterObject("/StatusNotifierWatcher");
  started_ = false;
}

void TrayHost::RegisterStatusNotifierItem(const QString& service) { registrations << service; }

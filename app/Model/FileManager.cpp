#include "FileManager.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFileInfo>
#include <QUrl>

namespace FileManager {

namespace {
const QString service = QStringLiteral("org.freedesktop.FileManager1");
}

QString itemUri(const QString& path) {
  return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

void showItem(const QString& path, const QDBusConnection& bus, UrlOpener& fallback) {
  if (path.isEmpty()) return;
  auto* names = bus.isConnected() ? bus.interface() : nullptr;
  // Activatable counts too: a file manager the bus starts on demand.
  const bool served = names && (names->isServiceRegistered(service).value() ||
                                names->activatableServiceNames().value().contains(service));
  if (served) {
    auto call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                               service, QStringLiteral("ShowItems"));
    call << QStringList{itemUri(path)} << QString();
    // The answer says nothing the user needs; don't wait for it.
    bus.send(call);
    return;
  }
  fallback.open(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

}  // namespace FileManager

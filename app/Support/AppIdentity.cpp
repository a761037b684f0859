/*
 * Gives QGuiApplication its desktop file name and window icon, both derived from desktopId, with a
 * bundled SVG as the fallback icon.
 */
#include "AppIdentity.h"

#include <QGuiApplication>

namespace AppIdentity {

QIcon windowIcon() {
  return QIcon::fromTheme(QString::fromLatin1(desktopId),
                          QIcon(QStringLiteral(":/Zembrot/Pello/icons/com.zembrot.Pello.svg")));
}

void apply() {
  QGuiApplication::setDesktopFileName(QString::fromLatin1(desktopId));
  QGuiApplication::setWindowIcon(windowIcon());
}

}  // namespace AppIdentity

#pragma once
// Shows a file in the desktop's file manager: selected in its folder through the
// FileManager1 service on `bus`, else the folder alone through `fallback`. The path only
// ever travels as a D-Bus argument or a file URL, never through a shell.

#include <QDBusConnection>
#include <QString>

#include "ModelServices.h"

namespace FileManager {

// The file URL the service is given: percent-encoded, so spaces and '#' survive.
QString itemUri(const QString& path);

void showItem(const QString& path, const QDBusConnection& bus, UrlOpener& fallback);

}  // namespace FileManager

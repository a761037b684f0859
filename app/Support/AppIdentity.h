#pragma once
// Who the application is to the desktop: one desktop file id, which names the installed
// entry, the autostart entry, the notifications' sender and the windows' application, and
// the icon of the same name in the icon theme.

#include <QIcon>
#include <QString>

namespace AppIdentity {

inline constexpr const char* desktopId = "com.zembrot.Pello";

// The icon theme's icon of the desktop id, else the one in our resources (a copy that
// runs without being installed: an AppImage, the build tree).
QIcon windowIcon();

// Gives the application its desktop file id and window icon.
void apply();

}  // namespace AppIdentity

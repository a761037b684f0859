/*
 * Picks the program that opens the desktop's notification settings from a fixed table, using the
 * environment it is handed. It walks the desktops named there, tries each one's rows in order, and
 * returns the first program found on PATH with its arguments.
 */
#include "NotificationSettings.h"

#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace NotificationSettings {
namespace {

struct Candidate {
  const char* desktop;  // as XDG_CURRENT_DESKTOP names it, compared without case
  const char* program;
  std::vector<std::string> arguments;
};

const std::vector<Candidate>& candidates() {
  // Row order matters where a desktop has two rows: systemsettings is tried before
  // systemsettings5.
  static const std::vector<Candidate> table{
      {"GNOME", "gnome-control-center", {"notifications"}},
      {"Budgie", "budgie-control-center", {"notifications"}},
      // Plasma 6 names its settings without the version; Plasma 5 with it.
      {"KDE", "systemsettings", {"kcm_notifications"}},
      {"KDE", "systemsettings5", {"kcm_notifications"}},
      {"XFCE", "xfce4-notifyd-config", {}},
      {"X-Cinnamon", "cinnamon-settings", {"notifications"}},
      {"MATE", "mate-notification-properties", {}},
      {"LXQt", "lxqt-config-notificationd", {}},
  };
  return table;
}

}  // namespace

std::optional<Command> command(const EnvironmentMap& environment) {
  auto variable = [&](const char* name) {
    // A missing variable reads as an empty one.
    auto found = environment.find(name);
    return found == environment.end() ? QString() : QString::fromStdString(found->second);
  };
  const QStringList paths = variable("PATH").split(u':', Qt::SkipEmptyParts);
  // An empty PATH would make the look-up search the process's own.
  if (paths.isEmpty()) return std::nullopt;
  // With "ubuntu:GNOME", the first part matches no row and the second leads to
  // gnome-control-center.
  for (const QString& desktop : variable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts)) {
    for (const Candidate& candidate : candidates()) {
      if (desktop.compare(QLatin1String(candidate.desktop), Qt::CaseInsensitive) != 0) continue;
      // Gives the absolute path, or an empty string when no directory in the list has the program;
      // the next row is then tried.
      const QString found = QStandardPaths::findExecutable(candidate.program, paths);
      if (!found.isEmpty()) return Command{found.toStdString(), candidate.arguments};
    }
  }
  return std::nullopt;
}

}  // namespace NotificationSettings

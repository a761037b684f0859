#include "Placeholder.h"

#include <QVariantList>

#include "Strings.generated.h"

QVariantMap placeholderProperties(const pello::Snapshot& snapshot) {
  QVariantList apps;
  for (const auto& app : snapshot.apps) {
    if (!app.listed) continue;
    apps.push_back(QVariantMap{
        {"name", QString::fromStdString(app.name)},
        {"tagline", QString::fromStdString(app.tagline)},
        {"accent", QString::fromStdString(app.accent)},
        {"installed", app.installed.has_value()},
    });
  }
  QString state = "ready";
  if (apps.isEmpty()) state = snapshot.catalog.error ? "unavailable" : "loading";

  // The sidebar's foot line: checking wins over offline; otherwise the line is empty.
  QString status;
  if (snapshot.updates.checking)
    status = L10n::sidebarChecking();
  else if (snapshot.catalog.offline)
    status = L10n::sidebarOffline();

  // Why there is no catalog: a set-up fault, or no connection before the first fetch.
  QString notice = snapshot.catalog.error && snapshot.catalog.error->code == "config"
                       ? L10n::errorConfig()
                       : L10n::errorFirstLaunchOffline();

  return QVariantMap{
      {"catalogState", state},
      {"statusText", status},
      {"noticeText", notice},
      {"checking", snapshot.updates.checking},
      {"offline", snapshot.catalog.offline},
      {"apps", apps},
  };
}

#include "Placeholder.h"

#include <QVariantList>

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

  QString status;
  if (snapshot.updates.checking)
    status = "Checking for updates…";
  else if (snapshot.catalog.offline)
    status = "Offline";
  else if (snapshot.catalog.fetchedAt)
    status = "Up to date";

  return QVariantMap{
      {"catalogState", state},
      {"statusText", status},
      {"checking", snapshot.updates.checking},
      {"offline", snapshot.catalog.offline},
      {"apps", apps},
  };
}

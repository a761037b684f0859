#pragma once
// An app as QML reads it: the catalog's fields, and with what the screens show of it (the
// primary action with the live numbers of its download, chip, state line, spoken label,
// category name and symbol, the channel of the grid's and the library's pill, and the
// featured card's eyebrow and artwork).

#include <pello/engine.h>

#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <map>
#include <optional>
#include <string>

#include "AppLists.h"
#include "Navigation.h"

inline QString toQString(const std::string& text) { return QString::fromStdString(text); }

// One app as QML reads it.
QVariantMap appValue(const pello::AppView& app);
QVariantList appValues(const AppLists::Apps& apps);
// The same with what the screens show of it; `progress` is the app's live download numbers.
QVariantMap appValue(const pello::AppView& app, std::optional<DownloadProgress> progress);
QVariantList appValues(const AppLists::Apps& apps,
                       const std::map<std::string, DownloadProgress>& liveProgress);

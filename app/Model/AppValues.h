#pragma once
// An app as QML reads it: the catalog's fields, and with what the screens show of it (the
// primary action with the live numbers of its download, chip, state line, spoken label,
// category name and symbol, the channel of the grid's and the library's pill, the
// featured card's eyebrow and artwork, and the Updates screen's subtitle and release notes).

#include <pello/engine.h>

#include <QByteArray>
#include <QList>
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
// The same with what the screens show of it; `progress` is the app's live download numbers,
// also given whole as "progress" ({received, total}, or nothing).
QVariantMap appValue(const pello::AppView& app, std::optional<DownloadProgress> progress);
QVariantList appValues(const AppLists::Apps& apps,
                       const std::map<std::string, DownloadProgress>& liveProgress);
// Every key of the second form, in a fixed order: the roles of an `AppListModel`.
const QList<QByteArray>& appValueKeys();

// The live numbers of one product's download, when there are any.
std::optional<DownloadProgress> progressOf(
    const std::map<std::string, DownloadProgress>& liveProgress, const std::string& productId);

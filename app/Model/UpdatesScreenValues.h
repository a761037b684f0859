#pragma once
// The Updates screen's state as QML reads it, made afresh from the central model on each
// read, so its relative dates are those of the moment the screen is drawn.

#include <QVariantMap>

class PelloModel;

// {content: "empty" or "pending", statusLine, checking, canUpdateAll, automatic, emptyApps,
//  hero: {count, onlyReady, symbol, title, watching, icons, spoken}, deferral: {symbol,
//  text} (only while downloads are held back), groups: {ready, available, recent,
//  yourApps}, recent: [{id, productId, name, detail, date, accent, iconUrl, opens, spoken}],
//  yourApps}. The app lists are app values with what the screens show of them.
QVariantMap updatesScreenValue(const PelloModel& model);

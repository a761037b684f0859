#pragma once
// The Updates screen's state as QML reads it, made afresh from the central model on each
// read, so its relative dates are those of the moment the screen is drawn.

#include <QVariantMap>

class PelloModel;

// {content: "empty" or "pending", statusLine, checking, canUpdateAll, automatic, emptyApps,
//  hero: {face: "upToDate", "waiting" or "failed", count, onlyReady, symbol, title, detail,
//  watching, icons, spoken}, deferral: {symbol, text} (only while downloads are held back),
//  failure: {symbol, text} (only while updates wait after a failed check), groups: {ready,
//  available, recent, yourApps}, recent: [{id, productId, name, detail, date, accent,
//  iconUrl, opens, spoken}], yourApps}. The app lists are app values with what the screens
//  show of them.
QVariantMap updatesScreenValue(const PelloModel& model);

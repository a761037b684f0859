#pragma once
// What the first window shows of a snapshot, as QML initial properties: the catalog's
// state ("loading", "unavailable" or "ready"), the sidebar's status line and the listed
// apps' cards.

#include <pello/engine.h>

#include <QVariantMap>

QVariantMap placeholderProperties(const pello::Snapshot& snapshot);

#pragma once
// Finding what a window shows, for tests and the screenshot program.

#include <QQuickItem>
#include <QString>

// The item of that name under `item` (itself included), depth first among the visual
// children; none when there is none.
QQuickItem* findItem(QQuickItem* item, const QString& name);

// Whether the main window under `root` has built its content, which comes over the frames
// after its first one.
bool mainWindowBuilt(QQuickItem* root);

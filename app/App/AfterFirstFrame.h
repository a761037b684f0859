#pragma once
// Work that waits until a window is on screen: run once, after the window's first frame,
// or as soon as it is clear that frame will not come soon (the window hidden or destroyed
// first, or not drawn within `limit`, as when it opened where nothing exposes it).

#include <QObject>
#include <QQuickWindow>
#include <chrono>
#include <functional>

void afterFirstFrame(QQuickWindow& window, QObject* context, std::function<void()> then,
                     std::chrono::milliseconds limit = std::chrono::seconds(3));

#pragma once
// Showing one of the application's windows in front, with the keyboard focus.

#include <QGuiApplication>
#include <QWindow>

inline void bringToFront(QWindow& window) {
  window.show();
  // The offscreen platform (tests) can't raise and says so.
  if (QGuiApplication::platformName() != "offscreen") window.raise();
  window.requestActivate();
}

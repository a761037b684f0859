#pragma once
// Owner of the Settings window: built from Settings.qml on the first `show`, brought to
// the front by every later one, and released on the next turn of the event loop after the
// user closes it. Its tabs follow the model's `settingsTab`, so whoever sets the tab before
// calling `show` gets the window on that tab. Main thread only.

#include <QObject>
#include <QPointer>
#include <QQuickWindow>

class PelloModel;
class WindowEngine;

class SettingsWindowController final : public QObject {
  Q_OBJECT

 public:
  static constexpr int width = 540;

  // The window is built in `engine`, which the main window shares.
  SettingsWindowController(PelloModel& model, WindowEngine& engine, QObject* parent = nullptr);
  ~SettingsWindowController() override;

  // Builds the window when there is none, shows it and brings it to the front.
  void show();
  // The current window; none before the first show and after a completed close.
  QQuickWindow* window() const { return window_; }

 Q_SIGNALS:
  // The window was released after a close.
  void released();

 private:
  QQuickWindow* makeWindow();
  void closing(QQuickWindow* window);

  PelloModel& model_;
  WindowEngine& engine_;
  QPointer<QQuickWindow> window_;
};

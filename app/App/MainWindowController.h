#pragma once
// Owner of the one main window: built from Main.qml on the first `show`, released again
// on the next turn of the event loop after the user closes it, with the decoded images it
// held and, once no other window uses it, the QML engine. Closing it never quits the
// application. Main thread only.

#include <QObject>
#include <QPointer>
#include <QQuickWindow>

#include "WindowEngine.h"

class PelloModel;

class MainWindowController final : public QObject {
  Q_OBJECT

 public:
  static constexpr int contentWidth = 1060;
  static constexpr int contentHeight = 720;
  static constexpr int minimumWidth = 780;
  static constexpr int minimumHeight = 540;

  // `remembersFrame` keeps the window's frame in the settings group "Main"; a development
  // sandbox leaves it off.
  MainWindowController(PelloModel& model, bool remembersFrame, QObject* parent = nullptr);
  ~MainWindowController() override;

  // Builds the window when there is none, shows it and brings it to the front.
  void show();
  // The current window; none before the first show and after a completed close.
  QQuickWindow* window() const { return window_; }
  // The engine the application's windows share.
  WindowEngine& engine() { return engine_; }

 Q_SIGNALS:
  // The window was released after a close; a quiet moment for a staged self-update.
  void released();

 private:
  QQuickWindow* makeWindow();
  void closing(QQuickWindow* window);
  void saveFrame();

  PelloModel& model_;
  bool remembersFrame_;
  WindowEngine engine_;
  QPointer<QQuickWindow> window_;
};

/*
 * Builds the Settings window on the first `show`, reuses it while it stays open, and destroys it
 * once it has been hidden. `makeWindow` acquires the shared QML engine, and each way a window
 * ends, including a failed build, releases it again. `released` is emitted only after a close, not
 * on destruction of the controller.
 */
#include "SettingsWindowController.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QScreen>
#include <QTimer>
#include <memory>

#include "Log.h"
#include "PelloModel.h"
#include "WindowEngine.h"
#include "WindowFront.h"

SettingsWindowController::SettingsWindowController(PelloModel& model, WindowEngine& engine,
                                                   QObject* parent)
    : QObject(parent), model_(model), engine_(engine) {}

SettingsWindowController::~SettingsWindowController() {
  // A window hides as it is destroyed; that is no close to handle.
  if (!window_) return;
  window_->disconnect(this);
  delete window_.data();
  engine_.release();
}

void SettingsWindowController::show() {
  if (!window_) window_ = makeWindow();
  if (!window_) return;
  bringToFront(*window_);
}

QQuickWindow* SettingsWindowController::makeWindow() {
  QQmlComponent component(&engine_.acquire(), QUrl("qrc:/Zembrot/Pello/Settings.qml"));
  std::unique_ptr<QObject> root(component.createWithInitialProperties(
      {{"model", QVariant::fromValue(&model_)}, {"visible", false}}));
  auto* window = qobject_cast<QQuickWindow*>(root.get());
  if (!window) {
    Log::pello().error("The Settings window couldn't be built: " +
                       component.errorString().toStdString());
    root.reset();
    engine_.release();
    return nullptr;
  }
  // From here the controller owns the window and deletes it in `closing` or the destructor.
  root.release();
  if (QScreen* screen = window->screen()) {
    QRect area = screen->availableGeometry();
    // Centred across, a fifth of the way down: a window 600 wide on a 1920 by 1080 area at the
    // origin lands at 659, 216.
    window->setPosition(area.center().x() - window->width() / 2, area.top() + area.height() / 5);
  }
  // A close hides the window; a hidden Settings window is a closed one.
  connect(window, &QWindow::visibleChanged, this, [this, window](bool visible) {
    if (!visible) closing(window);
  });
  return window;
}

void SettingsWindowController::closing(QQuickWindow* window) {
  if (window != window_) return;
  // After the close has been handled: a show in between keeps the window.
  QPointer<QQuickWindow> closed(window);
  // Waiting for the next event-loop turn also avoids deleting the window inside its own signal.
  QTimer::singleShot(0, this, [this, closed] {
    if (!closed || window_ != closed || closed->isVisible()) return;
    window_ = nullptr;
    closed->disconnect(this);
    delete closed.data();
    engine_.release();
    Q_EMIT released();
  });
}

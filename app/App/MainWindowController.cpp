/*
 * Builds the main window from QML on demand, places it, and deletes it after it has been hidden.
 * show reuses a living window or asks makeWindow for one, whose visibleChanged signal leads to
 * closing; that saves the frame and queues the deletion on the event loop. A successful build
 * holds one acquire of the shared QML engine, given back when the window is deleted, by the close
 * or by the destructor.
 */
#include "MainWindowController.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QSettings>
#include <QTimer>

#include "FirstFrameLog.h"
#include "ImagePipeline.h"
#include "Log.h"
#include "PelloModel.h"
#include "WindowFront.h"

MainWindowController::MainWindowController(PelloModel& model, bool remembersFrame,
                                           QObject* parent)
    : QObject(parent), model_(model), remembersFrame_(remembersFrame) {}

MainWindowController::~MainWindowController() {
  // A window hides as it is destroyed; that is no close to handle.
  if (!window_) return;
  window_->disconnect(this);
  delete window_.data();
  engine_.release();
}

void MainWindowController::show() {
  if (!window_) window_ = makeWindow();
  if (!window_) return;
  bringToFront(*window_);
}

QQuickWindow* MainWindowController::makeWindow() {
  QQmlComponent component(&engine_.acquire(), QUrl("qrc:/Zembrot/Pello/Main.qml"));
  QVariantMap properties{{"pello", QVariant::fromValue(&model_)}, {"visible", false}};
  std::unique_ptr<QObject> root(component.createWithInitialProperties(properties));
  auto* window = qobject_cast<QQuickWindow*>(root.get());
  if (!window) {
    Log::pello().error("The main window couldn't be built: " +
                       component.errorString().toStdString());
    // A failed build gives back its acquire here. window_ stays null, so the next show tries
    // again.
    root.reset();
    engine_.release();
    return nullptr;
  }
  root.release();
  reportFirstFrame(*window);
  window->setMinimumSize(QSize(minimumWidth, minimumHeight));
  window->resize(contentWidth, contentHeight);
  // Centres the default size: with an available area of 1920 by 1080 at the origin, the centre is
  // (959, 539) and the top left corner lands at (429, 179).
  if (QScreen* screen = window->screen()) {
    QRect area = screen->availableGeometry();
    window->setPosition(area.center() - QPoint(contentWidth / 2, contentHeight / 2));
  }
  // A saved frame replaces the centred one; with nothing stored the rectangle is invalid and the
  // centred placement stays.
  if (remembersFrame_) {
    QSettings settings;
    settings.beginGroup("Main");
    QRect frame = settings.value("frame").toRect();
    if (frame.isValid()) window->setGeometry(frame);
  }
  // A close hides the window; a hidden main window is a closed one.
  connect(window, &QWindow::visibleChanged, this, [this, window](bool visible) {
    if (!visible) closing(window);
  });
  return window;
}

void MainWindowController::closing(QQuickWindow* window) {
  if (window != window_) return;
  if (remembersFrame_) saveFrame();
  // After the close has been handled: a show in between keeps the window.
  QPointer<MainWindowController> self(this);
  QPointer<QQuickWindow> closed(window);
  QTimer::singleShot(0, this, [self, closed] {
    if (!self || !closed || self->window_ != closed || closed->isVisible()) return;
    self->window_ = nullptr;
    closed->disconnect(self);
    // The window goes before the engine is released, because its QML objects belong to that
    // engine.
    delete closed.data();
    ImagePipeline::shared().emptyMemoryCache();
    self->engine_.release();
    Q_EMIT self->released();
  });
}

void MainWindowController::saveFrame() {
  QSettings settings;
  settings.beginGroup("Main");
  settings.setValue("frame", window_->geometry());
}

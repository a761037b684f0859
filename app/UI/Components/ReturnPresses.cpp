/*
 * An event filter on the control swallows a plain Return or Enter and sends a Space event of the
 * same type instead, so a press stays a press and a release a release.
 */
#include "ReturnPresses.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace {

// Return or Enter with no modifier but the keypad's.
bool isReturn(const QKeyEvent* key) {
  return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
         (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

bool takesText(const QObject* control) {
  return control->inherits("QQuickTextInput") || control->inherits("QQuickTextEdit");
}

}  // namespace

ReturnPresses::~ReturnPresses() {
  if (control_) control_->removeEventFilter(this);
}

void ReturnPresses::setControl(QQuickItem* control) {
  if (control == control_) return;
  if (control_) control_->removeEventFilter(this);
  control_ = control;
  // A text control is remembered but gets no filter.
  if (control_ && !takesText(control_)) control_->installEventFilter(this);
  Q_EMIT controlChanged();
}

bool ReturnPresses::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (watched != control_ ||
      (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride))
    return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (!isReturn(key)) return false;
  // The control takes the key before any window shortcut on it (a default button's).
  if (type == QEvent::ShortcutOverride) {
    // Once accepted, the key comes back as an ordinary KeyPress, which becomes Space below.
    event->accept();
    return true;
  }
  QKeyEvent space(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), key->isAutoRepeat(),
                  ushort(key->count()));
  // This passes through the filter again, which lets Space by, so it doesn't loop.
  QCoreApplication::sendEvent(control_, &space);
  // The Return counts as taken just when the Space was.
  key->setAccepted(space.isAccepted());
  return true;
}

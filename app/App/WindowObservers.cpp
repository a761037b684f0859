#include "WindowObservers.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

WindowObservers::WindowObservers(std::shared_ptr<ActivationPolicy> policy,
                                 std::function<void()> lastTitledWindowClosed, QObject* parent)
    : QObject(parent),
      policy_(std::move(policy)),
      lastTitledWindowClosed_(std::move(lastTitledWindowClosed)) {
  connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &WindowObservers::becameKey);
  // A window's close reaches the application before the window itself handles it: the
  // one place that sees the close of any window, whoever built it.
  qGuiApp->installEventFilter(this);
}

WindowObservers::~WindowObservers() {
  if (qGuiApp) qGuiApp->removeEventFilter(this);
}

bool WindowObservers::isTitled(const QWindow* window) {
  return window && window->isTopLevel() && window->type() == Qt::Window;
}

bool WindowObservers::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Close && watched->isWindowType())
    willClose(static_cast<QWindow*>(watched));
  return false;
}

void WindowObservers::becameKey(QWindow* window) {
  if (!isTitled(window)) return;
  if (policy_->current() != ActivationPolicy::Policy::regular)
    policy_->set(ActivationPolicy::Policy::regular);
}

void WindowObservers::willClose(QWindow* window) {
  if (!isTitled(window)) return;
  for (QWindow* other : QGuiApplication::topLevelWindows())
    if (other != window && other->isVisible() && isTitled(other)) return;
  policy_->set(ActivationPolicy::Policy::accessory);
  // After the close has been handled, so the closed window no longer counts as shown.
  QTimer::singleShot(0, this, [this] {
    if (lastTitledWindowClosed_) lastTitledWindowClosed_();
  });
}

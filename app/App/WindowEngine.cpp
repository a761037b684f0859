#include "WindowEngine.h"

#include <malloc.h>

WindowEngine::WindowEngine(QObject* parent) : QObject(parent) {}

WindowEngine::~WindowEngine() = default;

QQmlEngine& WindowEngine::acquire() {
  if (!engine_) engine_ = std::make_unique<QQmlEngine>();
  ++windows_;
  return *engine_;
}

void WindowEngine::release() {
  if (windows_ == 0) return;
  if (--windows_ > 0) {
    // The other window keeps the engine; what only the closed one used can go.
    engine_->trimComponentCache();
    return;
  }
  // Queued behind the deferred deletions the window's teardown posted, so that no QML
  // object outlives its engine.
  QMetaObject::invokeMethod(this, &WindowEngine::retireIfUnused, Qt::QueuedConnection);
}

void WindowEngine::retireIfUnused() {
  if (windows_ > 0 || !engine_) return;
  engine_.reset();
  // glibc keeps freed pages (in every thread's arena, the render thread's too) for later
  // allocations; a closed window's megabytes would stay with the process until it ends.
  malloc_trim(0);
  Q_EMIT retired();
}

#include "AfterFirstFrame.h"

#include <QTimer>
#include <utility>

namespace {

// Lives under the context until it has run, so nothing runs once the context is gone.
class FirstFrameWait final : public QObject {
 public:
  FirstFrameWait(QQuickWindow& window, QObject* context, std::function<void()> then,
                 std::chrono::milliseconds limit)
      : QObject(context), then_(std::move(then)) {
    // The frame is swapped on the render thread; the call comes queued to this one.
    connect(&window, &QQuickWindow::frameSwapped, this, [this] { fire(); }, Qt::QueuedConnection);
    connect(&window, &QWindow::visibleChanged, this, [this](bool visible) {
      if (!visible) fire();
    });
    connect(&window, &QObject::destroyed, this, [this] { fire(); });
    QTimer::singleShot(limit, this, [this] { fire(); });
  }

 private:
  void fire() {
    if (!then_) return;
    auto run = std::exchange(then_, nullptr);
    // Its connections and its timer go with it.
    deleteLater();
    run();
  }

  std::function<void()> then_;
};

}  // namespace

void afterFirstFrame(QQuickWindow& window, QObject* context, std::function<void()> then,
                     std::chrono::milliseconds limit) {
  new FirstFrameWait(window, context, std::move(then), limit);
}

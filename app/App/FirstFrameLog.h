#pragma once
// A process's first frame on screen as one debug line, "zembrot.startup: first frame", in a
// category that is off unless QT_LOGGING_RULES turns it on ("zembrot.startup.debug=true").
// The start-up benchmark waits for that line; its baseline programs report theirs the same
// way. Header only, so that a baseline links nothing of the application's.

#include <QLoggingCategory>
#include <QQuickWindow>
#include <atomic>
#include <memory>

inline const QLoggingCategory& startupLog() {
  static const QLoggingCategory category("zembrot.startup", QtInfoMsg);
  return category;
}

// The first frame `window` swaps, once per process. The swap happens on the render thread
// and the line is written there: a busy event loop does not delay it.
inline void reportFirstFrame(QQuickWindow& window) {
  static std::atomic_bool reported{false};
  if (reported || !startupLog().isDebugEnabled()) return;
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection = QObject::connect(
      &window, &QQuickWindow::frameSwapped, &window,
      [connection] {
        if (reported.exchange(true)) return;
        qCDebug(startupLog) << "first frame";
        QObject::disconnect(*connection);
      },
      Qt::DirectConnection);
}

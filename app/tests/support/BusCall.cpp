#include "BusCall.h"

#include <QDBusPendingCallWatcher>
#include <QEventLoop>
#include <QTimer>

QDBusMessage callWithEventsRunning(QDBusConnection& bus, const QDBusMessage& call, int timeoutMs) {
  QDBusPendingCallWatcher watcher(bus.asyncCall(call, timeoutMs));
  QEventLoop loop;
  QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
  // The bus ends the call with an error at its timeout; should even that never come, the
  // test fails on the answer below rather than waiting for ever.
  QTimer backstop;
  backstop.setSingleShot(true);
  QObject::connect(&backstop, &QTimer::timeout, &loop, &QEventLoop::quit);
  backstop.start(2 * timeoutMs);
  if (!watcher.isFinished()) loop.exec();
  if (!watcher.isFinished())
    return QDBusMessage::createError(QDBusError::NoReply,
                                     QStringLiteral("no answer, not even the bus's timeout"));
  return watcher.reply();
}

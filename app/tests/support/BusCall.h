#pragma once
// A D-Bus call from a test that waits for its answer with this thread's events running, for
// calls that an object of this same thread may have to answer (the application's tray item
// asked by the test's panel).
//
// Qt 6.4's QDBus::BlockWithGui mode must not be used for that: it looks for the answer
// before it connects its event loop to it, without the call's lock, so an answer that
// comes in between (a busy machine stalling this thread for a moment) never ends the loop,
// and the call waits for ever, past its own timeout. A pending call's watcher is told of
// an answer that came before it.

#include <QDBusConnection>
#include <QDBusMessage>

// The answer, or an error: the bus's NoReply once `timeoutMs` has passed without one.
QDBusMessage callWithEventsRunning(QDBusConnection& bus, const QDBusMessage& call, int timeoutMs);

/*
 * Lets a test play two copies of the application in one process and look at the process's threads
 * by name. The second copy claims on its own thread while the caller's thread keeps handling
 * events, and the thread names are read from Linux's /proc.
 */
#include "InstanceSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <memory>

#include "SingleInstance.h"

bool forwardAsSecondCopy(const QString& runtimeFolder, const QString& callbackScheme,
                         const QStringList& arguments) {
  std::atomic<bool> forwarded = false;
  std::unique_ptr<QThread> second(QThread::create([&] {
    SingleInstance copy(runtimeFolder, callbackScheme);
    forwarded = copy.claim(arguments, false) == SingleInstance::Outcome::forwarded;
  }));
  second->start();
  // The copy's own waits end after a few seconds at most, so this loop does too.
  QDeadlineTimer deadline(10'000);
  // The first copy lives on this thread and can only answer while events run; a plain `wait()`
  // would leave the second copy without its answer.
  while (!second->isFinished() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // Needed before returning, as the thread's function uses this call's locals by reference.
  second->wait();
  return forwarded;
}

std::vector<std::string> threadNames() {
  std::vector<std::string> names;
  QDir tasks("/proc/self/task");
  for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(tasks.filePath(task + "/comm"));
    // A thread may end between the listing and the open; it is then skipped. The kernel cuts names
    // to 15 bytes, so a longer one has to be looked for in its cut form.
    if (comm.open(QIODevice::ReadOnly)) names.push_back(comm.readAll().trimmed().toStdString());
  }
  return names;
}

bool noThreadNamed(std::string_view name, int timeoutMs) {
  return QTest::qWaitFor([name] { return std::ranges::count(threadNames(), name) == 0; },
                         timeoutMs);
}

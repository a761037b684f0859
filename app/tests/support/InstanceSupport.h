#pragma once
// The single-instance channel and the process's threads, as the guard and kit tests see
// them.

#include <QString>
#include <QStringList>
#include <string>
#include <string_view>
#include <vector>

// Runs a later copy's claim with `arguments` on a thread of its own while this thread
// keeps the first copy's events turning; true when the copy handed over and ended.
bool forwardAsSecondCopy(const QString& runtimeFolder, const QString& callbackScheme,
                         const QStringList& arguments);

// The names of this process's threads.
std::vector<std::string> threadNames();

// True once no thread of this process bears `name`, false if one still does after
// `timeoutMs`. A joined thread's task leaves /proc/self/task a moment after the join has
// returned (the kernel wakes the joiner before it releases the task), so a check right
// after a join can still list it on a busy machine.
bool noThreadNamed(std::string_view name, int timeoutMs = 30'000);

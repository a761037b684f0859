#pragma once
// The single-instance channel and the process's threads, as the guard and kit tests see
// them.

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

// Runs a later copy's claim with `arguments` on a thread of its own while this thread
// keeps the first copy's events turning; true when the copy handed over and ended.
bool forwardAsSecondCopy(const QString& runtimeFolder, const QString& callbackScheme,
                         const QStringList& arguments);

// The names of this process's threads.
std::vector<std::string> threadNames();

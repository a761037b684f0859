#pragma once
// Children the application starts: none of them inherits a descriptor of ours beyond the
// standard streams. Qt opens some of its own without close-on-exec, and so do libraries
// (curl's sockets among them), so every child closes everything above 2 itself, between
// fork and exec.

#include <QString>
#include <QStringList>
#include <optional>

class QProcess;

namespace ChildProcess {

// Makes `process`'s child close every descriptor above 2 before it executes.
void closeInheritedDescriptors(QProcess& process);

// Starts `program` (looked up in PATH when it has no "/") with `arguments`, detached from
// us and closing what it would inherit; the error's text when it couldn't be started.
std::optional<QString> startDetached(const QString& program, const QStringList& arguments);

}  // namespace ChildProcess

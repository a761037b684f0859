#pragma once
// How errors are kept in state and shown, and how lower layers' failures become
// engine errors.

#include "pello/engine.h"
#include "zembrot/atomic_file.h"
#include "zembrot/json_reader.h"

namespace pello::engine {

// The error's code, full message and rollback flag, stamped with the current time.
ErrorView error_view(const PelloError& error);

}  // namespace pello::engine

namespace pello::error {

// `Storage` carrying the operating system's description, without the path.
PelloError storage(const zembrot::FileError& error);
// `Storage` carrying the reader's message (with its line and column).
PelloError storage(const zembrot::json::ReadError& error);

}  // namespace pello::error

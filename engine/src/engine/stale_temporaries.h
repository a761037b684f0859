#pragma once
// Temporary files that a save killed mid-write leaves beside the engine's files.

#include <filesystem>

#include "engine/state.h"

namespace pello::engine {

// Removes "<name>.<pid>.tmp" beside settings.json, library.json and catalog.json when no
// process with that pid runs any more. A live pid's file may be a save in progress, and
// our own pid's is replaced by our next save, so both stay; so does every other name.
void remove_stale_temporaries(const Paths& paths);

// The same for ".pello.json.<pid>-<stamp>.tmp" in the handshake folder. The family's
// apps write their own reports there; only the manager's temporaries are touched.
void remove_stale_handshake_temporaries(const std::filesystem::path& dir);

}  // namespace pello::engine

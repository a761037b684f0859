#pragma once
// Temporary files that a save killed mid-write leaves beside the engine's files.

#include "engine/state.h"

namespace pello::engine {

// Removes "<name>.<pid>.tmp" beside settings.json, library.json and catalog.json when no
// process with that pid runs any more. A live pid's file may be a save in progress, and
// our own pid's is replaced by our next save, so both stay; so does every other name.
void remove_stale_temporaries(const Paths& paths);

}  // namespace pello::engine

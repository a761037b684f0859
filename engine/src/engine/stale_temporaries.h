#pragma once
// Temporary files that a save killed mid-write leaves beside the engine's files, and the
// lock that tells an engine whether it has its data directory to itself.

#include <filesystem>
#include <functional>
#include <memory>

#include "engine/state.h"

namespace pello::engine {

// Removes "<name>.<pid>.tmp" beside settings.json, library.json and catalog.json when no
// process with that pid runs any more. A live pid's file may be a save in progress, and
// our own pid's is replaced by our next save, so both stay; so does every other name.
void remove_stale_temporaries(const Paths& paths);

// The same for ".pello.json.<pid>-<stamp>.tmp" in the handshake folder. The family's
// apps write their own reports there; only the manager's temporaries are touched.
void remove_stale_handshake_temporaries(const std::filesystem::path& dir);

// This engine's hold on its data directory, kept for the engine's life. Every engine on
// the folder holds it shared, so that no engine that starts later is ever alone on it
// while this one runs.
struct DataDirLock {
  std::shared_ptr<const int> held;  // none only when the folder can't be opened
  // The folder was this engine's alone when it started: no other engine ran on it, so
  // what is left half-done there is a stopped run's, never work under way. The hold is
  // then exclusive until `share`, and every engine that starts meanwhile waits.
  bool alone = false;

  // Steps an exclusive hold down to a shared one, once the folder is settled and clean.
  void share() const;
};

// Takes the data directory for this engine: an exclusive lock on the folder when no
// other engine holds it, else a shared lock beside the others' (which waits while an
// engine that is alone holds it exclusive).
DataDirLock lock_data_dir(const std::filesystem::path& data_dir);

// For tests: `hook` runs with the data directory in an engine that is alone on it, under
// the exclusive lock, before it settles and cleans the folder. An empty one clears it.
void set_before_settling(std::function<void(const std::filesystem::path&)> hook);
void before_settling(const std::filesystem::path& data_dir);

}  // namespace pello::engine

#pragma once
// What a change writes to the engine's own files. The contents are taken under the state
// lock, so each file is written from one consistent state, and written once that lock is
// released, so a snapshot never waits on a disk. Whoever takes them holds the writer
// lock (`Inner::writer_lock`) from before the change until the files are written: writes
// then reach the disk in the order their contents were taken, and a newer library never
// lies under an older one.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "pello/engine.h"
#include "zembrot/handshake.h"

namespace pello::engine {

struct FileWrites {
  // "library.json": its text, or why it can't be written (a path that isn't UTF-8).
  std::optional<std::expected<std::string, PelloError>> library;
  std::optional<std::string> settings;              // "settings.json"
  struct Handshake {
    std::filesystem::path path;  // "pello.json" in the handshake folder
    zembrot::PelloState record;
  };
  std::optional<Handshake> handshake;
};

}  // namespace pello::engine

#pragma once
// "library.json": the engine's memory of the apps it looks after, one receipt per app
// known to be installed, plus the installation id and the check schedule's bookkeeping.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog.h"
#include "pello/engine.h"
#include "zembrot/json_reader.h"

namespace pello::library {

// What vouches for a copy's bytes: the size and signature of the release it came from,
// for an app whose installed copy is the artifact itself (an AppImage).
struct Identity {
  std::uint64_t size = 0;
  catalog::ReleaseSignature signature;

  bool operator==(const Identity&) const = default;
};

// A file as the engine left it: its size and modification time, which a rename keeps
// and the engine's own copies keep too. A copy whose stamp still matches needn't be read
// to be known.
struct Stamp {
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // nanoseconds since 1970-01-01 00:00 UTC

  bool operator==(const Stamp&) const = default;
};

// The copy an update replaced, kept for rollback.
struct Backup {
  std::string version;
  std::filesystem::path path;  // under the data directory's "backups"
  std::int64_t keptAt = 0;
  std::optional<Identity> identity;  // of the version kept
  std::optional<Stamp> stamp;        // of the file at `path`

  bool operator==(const Backup&) const = default;
};

// An update that is unpacked and verified and waits to be applied.
struct StagedUpdate {
  catalog::Release release;
  std::filesystem::path path;  // under the data directory's "staging"
  std::int64_t stagedAt = 0;

  StagedUpdate clone() const { return *this; }
  bool operator==(const StagedUpdate&) const = default;
};

struct Receipt {
  std::string productId;  // equal to its key in LibraryFile::receipts
  std::filesystem::path path;
  std::string version;
  std::int64_t installedAt = 0;
  bool installedByPello = false;
  std::optional<Backup> previous;
  std::vector<std::string> badVersions;  // only tested for membership
  std::optional<StagedUpdate> staged;
  bool relaunch = false;
  std::optional<Identity> identity;  // of the installed version
  std::optional<Stamp> stamp;        // of the installed copy at `path`

  bool operator==(const Receipt&) const = default;
};

// An install, update or rollback that has begun to change the disk. It is saved before
// the first change and cleared with the last save, so that a start after a crash can
// tell from the disk which of the two receipts is true.
struct Change {
  std::optional<std::filesystem::path> target;  // where the app goes; none when unknown
  std::filesystem::path source;                 // the copy that goes there (staged or kept)
  std::optional<std::filesystem::path> kept;    // where the copy it replaces is kept
  std::optional<Receipt> before;                // none: a first install
  Receipt after;

  bool operator==(const Change&) const = default;
};

struct LibraryFile {
  std::map<std::string, Receipt> receipts;  // by product id, in byte order
  std::string installationId;
  std::optional<std::int64_t> lastCheck;
  std::uint32_t failures = 0;  // consecutive failed catalog fetches
  std::map<std::string, Change> changes;  // by product id: the changes under way

  bool operator==(const LibraryFile&) const = default;
};

// The whole file or nothing: any fault, a receipt key given twice included, fails it.
zembrot::json::Read<LibraryFile> read_library(std::string_view text);

// The pretty form, no final newline. Fails (with the JSON library's message) when a
// path or text is not UTF-8 and so can't be written as a JSON string.
std::expected<std::string, std::string> write_library(const LibraryFile& library);

// Writes "library.json" whole: folders created, temporary "library.json.<pid>.tmp"
// renamed over it. Callers hold the state lock and may drop the result: the in-memory
// library stays authoritative and the next save writes it whole again.
std::expected<void, PelloError> save_library(const std::filesystem::path& path,
                                             const LibraryFile& library);

}  // namespace pello::library

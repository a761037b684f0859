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

// The copy an update replaced, kept for rollback.
struct Backup {
  std::string version;
  std::filesystem::path path;  // under the data directory's "backups"
  std::int64_t keptAt = 0;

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

  bool operator==(const Receipt&) const = default;
};

struct LibraryFile {
  std::map<std::string, Receipt> receipts;  // by product id, in byte order
  std::string installationId;
  std::optional<std::int64_t> lastCheck;
  std::uint32_t failures = 0;  // consecutive failed catalog fetches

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

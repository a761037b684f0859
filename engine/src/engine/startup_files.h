#pragma once
// Reading the library and the cached catalog back when the engine is built. A damaged
// file is moved aside (store::move_aside) and the engine starts without it; only a
// library that is there but can't be read stops construction, so that the engine never
// replaces receipts it could not see.

#include <expected>
#include <filesystem>
#include <optional>

#include "catalog/catalog.h"
#include "library/library.h"
#include "pello/engine.h"

namespace pello::engine {

struct LoadedLibrary {
  library::LibraryFile file;
  // A library that didn't parse was moved aside, at this start or an earlier one, and a
  // set-aside copy is still there: which kept and staged copies its receipts and change
  // records name can't be told, and the user may yet put them back.
  bool set_aside = false;
};

// The library in "library.json": the empty library when the file is missing or (then
// moved aside) unparsable; `Storage` "couldn't read library.json: <system text>" when it
// exists but can't be read. The installation identifier is left as the file has it.
std::expected<LoadedLibrary, PelloError> load_library(const std::filesystem::path& path);

// The cached catalog in "catalog.json": none when the file is missing, unreadable or
// holds null (it then stays), or (then moved aside) doesn't parse.
std::optional<catalog::Catalog> load_cached_catalog(const std::filesystem::path& path);

}  // namespace pello::engine

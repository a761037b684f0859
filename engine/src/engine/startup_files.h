#pragma once
// Reading the library and the cached catalog back when the engine is built. A damaged
// file is moved aside to "<name>.corrupt" and the engine starts without it; only a
// library that is there but can't be read stops construction, so that the engine never
// replaces receipts it could not see.

#include <expected>
#include <filesystem>
#include <optional>

#include "catalog/catalog.h"
#include "library/library.h"
#include "pello/engine.h"

namespace pello::engine {

// The library in "library.json": the empty library when the file is missing or (then
// moved aside) unparsable; `Storage` "couldn't read library.json: <system text>" when it
// exists but can't be read. The installation identifier is left as the file has it.
std::expected<library::LibraryFile, PelloError> load_library(const std::filesystem::path& path);

// The cached catalog in "catalog.json": none when the file is missing, unreadable or
// holds null (it then stays), or (then moved aside) doesn't parse.
std::optional<catalog::Catalog> load_cached_catalog(const std::filesystem::path& path);

}  // namespace pello::engine

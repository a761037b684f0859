#pragma once
// Replacing one of the engine's JSON files whole, so that a reader never sees a
// half-written one: the folders above it are created, the bytes go to a temporary file
// beside it named "<file name>.<pid>.tmp", which is then renamed over it.

#include <expected>
#include <filesystem>
#include <string_view>

#include "catalog/catalog.h"
#include "pello/engine.h"

namespace pello::catalog {

// Fails with a storage error: the system's text, or "a file needs a directory" for a
// path that names no file ("" or "/"). A bare file name lies in the current folder.
std::expected<void, PelloError> save_document(const std::filesystem::path& path,
                                              std::string_view bytes);

// Stores a fetched catalog as "catalog.json". A failure leaves the previous file as it
// was; the check uses the fetched catalog all the same.
std::expected<void, PelloError> save_catalog(const std::filesystem::path& path,
                                             const Catalog& catalog);

}  // namespace pello::catalog

/*
 * Turns the bytes of the saved library and of the cached catalog into values the engine starts
 * from. Both loaders move bytes that don't parse aside and carry on, but they part on a failed
 * read: for the library only a missing file counts as empty and other failures are returned, while
 * the catalog is then simply absent.
 */
#include "engine/startup_files.h"

#include <errno.h>

#include "catalog/json.h"
#include "store/store.h"
#include "zembrot/atomic_file.h"

namespace pello::engine {

namespace {

// A gap in the numbering doesn't end the search, and a dangling link counts as a copy because
// links aren't followed.
bool has_set_aside_copy(const std::filesystem::path& path) {
  for (int occurrence = 1; occurrence <= store::kSetAsideCopies; ++occurrence) {
    std::error_code ec;
    // A copy that can't be looked at may be there all the same.
    auto status = std::filesystem::symlink_status(store::set_aside_path(path, occurrence), ec);
    if (status.type() != std::filesystem::file_type::not_found) return true;
  }
  return false;
}

}  // namespace

std::expected<LoadedLibrary, PelloError> load_library(const std::filesystem::path& path) {
  auto bytes = zembrot::read_file(path, zembrot::kLargeFileLimit);
  if (!bytes) {
    if (bytes.error().error_number == ENOENT) return LoadedLibrary{.set_aside = has_set_aside_copy(path)};
    // The first save would replace the receipts with an empty library.
    return std::unexpected(
        PelloError::storage("couldn't read " + path.filename().string() + ": " + bytes.error().message));
  }
  auto library = library::read_library(*bytes);
  if (!library) {
    store::move_aside(path);
    // True without asking the disk, as this very library has just failed to parse.
    return LoadedLibrary{.set_aside = true};
  }
  return LoadedLibrary{.file = std::move(*library), .set_aside = has_set_aside_copy(path)};
}

std::optional<catalog::Catalog> load_cached_catalog(const std::filesystem::path& path) {
  auto bytes = zembrot::read_file(path, zembrot::kLargeFileLimit);
  if (!bytes) return std::nullopt;
  auto catalog = catalog::read_cached_catalog(*bytes);
  if (!catalog) {
    store::move_aside(path);
    return std::nullopt;
  }
  return std::move(*catalog);
}

}  // namespace pello::engine

#include "engine/startup_files.h"

#include <errno.h>

#include "catalog/json.h"
#include "store/store.h"
#include "zembrot/atomic_file.h"

namespace pello::engine {

std::expected<LoadedLibrary, PelloError> load_library(const std::filesystem::path& path) {
  auto bytes = zembrot::read_file(path, zembrot::kLargeFileLimit);
  if (!bytes) {
    if (bytes.error().error_number == ENOENT) return LoadedLibrary{};
    // The first save would replace the receipts with an empty library.
    return std::unexpected(
        PelloError::storage("couldn't read " + path.filename().string() + ": " + bytes.error().message));
  }
  auto library = library::read_library(*bytes);
  if (!library) {
    store::move_aside(path);
    return LoadedLibrary{.set_aside = true};
  }
  return LoadedLibrary{.file = std::move(*library)};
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

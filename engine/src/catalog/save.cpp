#include "catalog/save.h"

#include <unistd.h>

#include <string>

#include "catalog/json.h"
#include "zembrot/atomic_file.h"

namespace pello::catalog {

std::expected<void, PelloError> save_document(const std::filesystem::path& path,
                                              std::string_view bytes) {
  // A bare file name lies in the current folder; only "" and "/" have no folder to
  // hold a file.
  if (!path.has_filename() || path.filename() == "." || path.filename() == "..")
    return std::unexpected(PelloError::storage("a file needs a directory"));
  if (auto made = zembrot::create_directories(path.parent_path()); !made)
    return std::unexpected(PelloError::storage(made.error().message));
  // The process id keeps two processes sharing a data directory off each other's file.
  std::string temp = path.filename().native() + "." + std::to_string(::getpid()) + ".tmp";
  if (auto written = zembrot::atomic_write(path, temp, bytes); !written)
    return std::unexpected(PelloError::storage(written.error().message));
  return {};
}

std::expected<void, PelloError> save_catalog(const std::filesystem::path& path,
                                             const Catalog& catalog) {
  auto bytes = write_catalog(catalog);
  if (!bytes) return std::unexpected(PelloError::storage(bytes.error()));
  return save_document(path, *bytes);
}

}  // namespace pello::catalog

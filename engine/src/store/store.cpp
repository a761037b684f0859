#include "store/store.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "error/view.h"
#include "zembrot/text.h"

namespace pello::store {

std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix) {
  std::filesystem::path base = path;
  // "dir/" names "dir"; only a root or ".." has no name of its own.
  while (!base.has_filename() && base.has_relative_path()) base = base.parent_path();
  std::string name = base.filename() == ".." ? std::string() : base.filename().string();
  std::string sibling = name + "." + std::string(suffix);
  if (name.empty()) return base / sibling;
  return base.parent_path() / sibling;
}

std::expected<void, PelloError> save_text(const std::filesystem::path& path,
                                          std::string_view text) {
  // A bare root (or nothing) has no folder to hold the file.
  if (path.empty() || !path.has_relative_path())
    return std::unexpected(PelloError::storage("a file needs a directory"));
  std::filesystem::path parent = path.parent_path();
  if (auto made = zembrot::create_directories(parent); !made)
    return std::unexpected(error::storage(made.error()));
  std::string temp_name = with_suffix(path, std::to_string(::getpid()) + ".tmp").filename().string();
  if (auto written = zembrot::atomic_write(path, temp_name, text); !written)
    return std::unexpected(error::storage(written.error()));
  return {};
}

std::expected<std::string, PelloError> pretty(const nlohmann::ordered_json& value) {
  try {
    return value.dump(2);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(PelloError::storage(e.what()));
  }
}

std::expected<void, PelloError> save(const std::filesystem::path& path,
                                     const nlohmann::ordered_json& value) {
  if (path.empty() || !path.has_relative_path())
    return std::unexpected(PelloError::storage("a file needs a directory"));
  if (auto made = zembrot::create_directories(path.parent_path()); !made)
    return std::unexpected(error::storage(made.error()));
  auto text = pretty(value);
  if (!text) return std::unexpected(std::move(text.error()));
  return save_text(path, *text);
}

namespace {

// Renames `from` to `to` only while nothing is at `to`; false with errno set otherwise
// (EEXIST when the name is taken).
bool rename_to_new_name(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system that can't refuse to replace: look first. Two processes setting the
  // same file aside at once may then meet on one name.
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

std::filesystem::path set_aside_path(const std::filesystem::path& path, int occurrence) {
  if (occurrence <= 1) return with_suffix(path, "corrupt");
  return with_suffix(path, "corrupt." + std::to_string(occurrence));
}

void move_aside(const std::filesystem::path& path) {
  // Each copy may be the only one left of what the file held (the first often the most
  // wanted), so none replaces another until the names run out.
  for (int occurrence = 1; occurrence < kSetAsideCopies; ++occurrence) {
    if (rename_to_new_name(path, set_aside_path(path, occurrence))) return;
    if (errno != EEXIST) return;
  }
  std::error_code ignored;
  std::filesystem::rename(path, set_aside_path(path, kSetAsideCopies), ignored);
}

std::expected<void, zembrot::FileError> remove_all(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) return std::unexpected(zembrot::FileError{ec.value(), zembrot::os_error_text(ec.value())});
  return {};
}

}  // namespace pello::store

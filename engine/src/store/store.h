#pragma once
// The engine's file-store helpers: whole-file JSON records replaced atomically, records
// read back with defaults when missing or damaged, and scratch folders removed.

#include <cerrno>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "pello/engine.h"
#include "zembrot/atomic_file.h"
#include "zembrot/json_reader.h"

namespace pello::store {

// The sibling whose file name is the path's name, a dot and the suffix
// ("settings.json" + "corrupt" → "settings.json.corrupt").
std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix);

// Writes `text` over `path` so that readers see the old or the new file, never half of
// one: the parent is created, the text goes to "<name>.<pid>.tmp" beside the target and
// is renamed over it. Failures are `Storage` ("a file needs a directory" when the path
// has no parent).
std::expected<void, PelloError> save_text(const std::filesystem::path& path,
                                          std::string_view text);

// The record's pretty form (two-space indent, no final newline); `Storage` when a text
// in it is not UTF-8 and so can't be written as JSON.
std::expected<std::string, PelloError> pretty(const nlohmann::ordered_json& value);

// `save_text` of the record's pretty form (two-space indent, no final newline). Text
// that is not UTF-8 can't be written as JSON and fails with `Storage`.
std::expected<void, PelloError> save(const std::filesystem::path& path,
                                     const nlohmann::ordered_json& value);

// How many set-aside copies of one file are kept.
inline constexpr int kSetAsideCopies = 5;

// The name of the file's `occurrence`th set-aside copy, counted from 1:
// "<name>.corrupt", then "<name>.corrupt.2" and on.
std::filesystem::path set_aside_path(const std::filesystem::path& path, int occurrence);

// Moves a file that can't be used aside, under the first set-aside name not yet taken,
// so that an earlier copy is never replaced; once all `kSetAsideCopies` names are taken
// the last one is. A failure to move is ignored.
void move_aside(const std::filesystem::path& path);

// Reads a record with `parse` (text → zembrot::json::Read<T>). A missing file, or a
// folder in its place, gives the defaults and stays. A file that is there but can't be
// read (no permission, larger than `max_bytes`, not a regular file) or doesn't parse is
// moved aside and gives the defaults: the next save would otherwise replace what it
// holds. Never fails.
template <class T, class Parse>
T load_or_default(const std::filesystem::path& path, Parse&& parse,
                  std::size_t max_bytes = zembrot::kLargeFileLimit) {
  auto bytes = zembrot::read_file(path, max_bytes);
  if (!bytes) {
    const int error_number = bytes.error().error_number;
    if (error_number != ENOENT && error_number != EISDIR) move_aside(path);
    return T{};
  }
  zembrot::json::Read<T> value = std::forward<Parse>(parse)(std::string_view(*bytes));
  if (!value) {
    move_aside(path);
    return T{};
  }
  return std::move(*value);
}

// Removes a folder with everything in it, a file, or a symbolic link itself (never
// what it points to). Nothing at the path counts as success.
std::expected<void, zembrot::FileError> remove_all(const std::filesystem::path& path);

}  // namespace pello::store

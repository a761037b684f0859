#pragma once
// The engine's file-store helpers: whole-file JSON records replaced atomically, records
// read back with defaults when missing or damaged, and scratch folders removed.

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

// Moves an unparsable file aside to "<name>.corrupt" (replacing an earlier one); a
// failure to move is ignored.
void move_aside(const std::filesystem::path& path);

// Reads a record with `parse` (text → zembrot::json::Read<T>). A file that can't be
// read (also one that isn't a regular file, or is larger than `max_bytes`) gives the
// defaults and stays; one that doesn't parse is moved aside and gives the defaults.
// Never fails.
template <class T, class Parse>
T load_or_default(const std::filesystem::path& path, Parse&& parse,
                  std::size_t max_bytes = zembrot::kLargeFileLimit) {
  auto bytes = zembrot::read_file(path, max_bytes);
  if (!bytes) return T{};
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

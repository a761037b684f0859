#pragma once
// The catalog's JSON form, shared by the backend's catalog response, the "catalog.json"
// cache and the release of a staged update in "library.json".
//
// Reading is strict and all-or-nothing: the first fault anywhere fails the whole
// document with the reader's message and position. Of the listings that share a product
// id only the first is kept. Writing emits every field in declaration order, an absent
// optional as null, and no final newline; members unknown to the records and the text
// of an unknown artifact format are not kept.

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "catalog/catalog.h"
#include "zembrot/json_reader.h"

namespace pello::catalog {

// Each record's reader, at the reader's position. `out` starts default-constructed.
zembrot::json::Read<void> deserialize(zembrot::json::Reader& r, Catalog& out);
zembrot::json::Read<void> deserialize(zembrot::json::Reader& r, Listing& out);
zembrot::json::Read<void> deserialize(zembrot::json::Reader& r, PlatformBuild& out);
zembrot::json::Read<void> deserialize(zembrot::json::Reader& r, Media& out);
zembrot::json::Read<void> deserialize(zembrot::json::Reader& r, Screenshot& out);
zembrot::json::Read<void> deserialize(zembrot::json::Reader& r, Release& out);
zembrot::json::Read<void> deserialize(zembrot::json::Reader& r, Artifact& out);
zembrot::json::Read<void> deserialize(zembrot::json::Reader& r, ReleaseSignature& out);

// Each record's writer.
nlohmann::ordered_json serialize(const Catalog& catalog);
nlohmann::ordered_json serialize(const Listing& listing);
nlohmann::ordered_json serialize(const PlatformBuild& build);
nlohmann::ordered_json serialize(const Media& media);
nlohmann::ordered_json serialize(const Screenshot& screenshot);
nlohmann::ordered_json serialize(const Release& release);
nlohmann::ordered_json serialize(const Artifact& artifact);
nlohmann::ordered_json serialize(const ReleaseSignature& signature);

// One whole document holding one record; only white space may follow it.
template <class T>
zembrot::json::Read<T> read_json(std::string_view text) {
  T out{};
  auto done = zembrot::json::read_document(
      text, [&](zembrot::json::Reader& r) { return deserialize(r, out); });
  if (!done) return std::unexpected(done.error());
  return out;
}

inline zembrot::json::Read<Catalog> read_catalog(std::string_view text) {
  return read_json<Catalog>(text);
}

// "catalog.json" may also hold null: no cached catalog.
zembrot::json::Read<std::optional<Catalog>> read_cached_catalog(std::string_view text);

// The pretty form: two-space indentation, no final newline. Fails (with the JSON
// library's message) only for text that is not UTF-8, which the reader never yields.
template <class T>
std::expected<std::string, std::string> write_json(const T& record) {
  try {
    return serialize(record).dump(2);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

inline std::expected<std::string, std::string> write_catalog(const Catalog& catalog) {
  return write_json(catalog);
}

}  // namespace pello::catalog

/*
 * Turns the text of a key document into typed entries and builds the one flat list of update keys
 * that the lookups search. Reading goes down through field tables: the document, its two lists,
 * then each entry. The assembled list has the matching production keys ahead of the configured
 * ones, and both lookups walk it from the front, so its order decides which key comes first.
 */
#include "keys/keys.h"

#include "catalog/enums.h"
#include "catalog/fields.h"

namespace pello::keys {
namespace {

using catalog::Field;
using catalog::into;
using catalog::read_record;
using zembrot::json::Read;
using zembrot::json::Reader;

Read<void> read_entry(Reader& r, CatalogueKey& out) {
  static const Field<CatalogueKey> fields[] = {
      {"productId", true, [](Reader& r, CatalogueKey& k) { return into(r.string(), k.productId); }},
      {"platform", true, [](Reader& r, CatalogueKey& k) { return into(catalog::read_platform(r), k.platform); }},
      {"scheme", true, [](Reader& r, CatalogueKey& k) { return into(catalog::read_scheme(r), k.scheme); }},
      {"publicKey", true, [](Reader& r, CatalogueKey& k) { return into(r.string(), k.publicKey); }},
  };
  return read_record(r, "struct CatalogueKey", fields, out);
}

Read<void> read_entries(Reader& r, std::vector<CatalogueKey>& out) {
  return catalog::list_into(r, out, read_entry);
}

Read<void> read_document(Reader& r, CatalogueKeys& out) {
  static const Field<CatalogueKeys> fields[] = {
      {"production", true, [](Reader& r, CatalogueKeys& d) { return read_entries(r, d.production); }},
      {"staging", true, [](Reader& r, CatalogueKeys& d) { return read_entries(r, d.staging); }},
  };
  return read_record(r, "struct CatalogueKeys", fields, out);
}

}  // namespace

Read<CatalogueKeys> read_catalogue_keys(std::string_view text) {
  CatalogueKeys out;
  // The callback fills `out` in place, so after a fault it may be half filled; it is then dropped
  // and only the error returned.
  auto done = zembrot::json::read_document(text, [&](Reader& r) { return read_document(r, out); });
  if (!done) return std::unexpected(done.error());
  return out;
}

// For macos, a document with one macos and one windows production key plus two trusted keys gives
// three keys, the macos one first. Equal keys are not merged.
std::vector<UpdateKey> assemble_keys(std::optional<std::string_view> document, Platform platform,
                                     const std::vector<UpdateKey>& trustedKeys) {
  std::vector<UpdateKey> keys;
  if (document) {
    if (auto builtin = read_catalogue_keys(*document)) {
      for (auto& entry : builtin->production)
        if (entry.platform == platform)
          keys.push_back(UpdateKey{std::move(entry.productId), entry.scheme, std::move(entry.publicKey)});
    }
  }
  keys.insert(keys.end(), trustedKeys.begin(), trustedKeys.end());
  return keys;
}

// The result points into `keys`, so it is good only while that vector lives and is not changed.
const UpdateKey* find_key(const std::vector<UpdateKey>& keys, std::string_view productId,
                          SignatureScheme scheme) {
  for (const auto& key : keys)
    if (key.productId == productId && key.scheme == scheme) return &key;
  return nullptr;
}

// Returns copies, so the result doesn't depend on the life of `keys`; no match gives an empty
// list.
std::vector<UpdateKey> candidate_keys(const std::vector<UpdateKey>& keys,
                                      std::string_view productId, SignatureScheme scheme) {
  std::vector<UpdateKey> out;
  for (const auto& key : keys)
    if (key.productId == productId && key.scheme == scheme) out.push_back(key);
  return out;
}

}  // namespace pello::keys

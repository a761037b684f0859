#pragma once
// The trusted update keys: the platform's production keys of the built-in key document
// first, then the keys the configuration adds. Built once per engine and never changed.
// No key is decoded or checked here; a bad key shows only when a signature is checked
// with it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pello/engine.h"
#include "zembrot/json_reader.h"

namespace pello::keys {

// One entry of the key document.
struct CatalogueKey {
  std::string productId;
  Platform platform = Platform::macos;
  SignatureScheme scheme = SignatureScheme::ed25519;
  std::string publicKey;

  bool operator==(const CatalogueKey&) const = default;
};

// The document as read, in document order. Staging keys are read (the document must be
// well-formed as a whole) but never trusted.
struct CatalogueKeys {
  std::vector<CatalogueKey> production;
  std::vector<CatalogueKey> staging;

  bool operator==(const CatalogueKeys&) const = default;
};

zembrot::json::Read<CatalogueKeys> read_catalogue_keys(std::string_view text);

// The key list of an engine for `platform`. An absent or unreadable document leaves
// the configured keys alone; nothing is reported.
std::vector<UpdateKey> assemble_keys(std::optional<std::string_view> document, Platform platform,
                                     const std::vector<UpdateKey>& trustedKeys);

// The first key for this product and scheme, or none.
const UpdateKey* find_key(const std::vector<UpdateKey>& keys, std::string_view productId,
                          SignatureScheme scheme);

// Every key for this product and scheme, in list order: built-in keys before configured
// ones, earlier configured keys before later ones.
std::vector<UpdateKey> candidate_keys(const std::vector<UpdateKey>& keys,
                                      std::string_view productId, SignatureScheme scheme);

}  // namespace pello::keys

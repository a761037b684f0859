#pragma once
// Small catalogs for tests: releases, listings and a "catalog.json" written into the
// data directory before the engine is built, as a cached catalog.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "catalog/catalog.h"

namespace pello::testing {

// A linux AppImage release signed with ed25519, 1000 bytes, released at 1.7e9.
catalog::Release make_release(std::string version, Channel channel = Channel::stable);

// A listed linux app that the manager may install, with the given releases.
catalog::Listing make_listing(std::string id, std::vector<catalog::Release> releases = {});

catalog::Catalog make_catalog(std::vector<catalog::Listing> apps,
                              std::optional<catalog::Listing> pello = std::nullopt);

// Writes the catalog (or its JSON, for forms the records can't hold) as the data
// directory's "catalog.json".
void write_cached_catalog(const std::filesystem::path& data_dir, const catalog::Catalog& catalog);
void write_cached_catalog(const std::filesystem::path& data_dir, const nlohmann::ordered_json& json);

}  // namespace pello::testing

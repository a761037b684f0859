/*
 * Builds catalog records in memory with fixed filler values and writes a catalog as JSON into a
 * data directory. Releases go into listings, and listings into a catalog. The writer that takes a
 * record serializes it and hands the result to the one that takes JSON, so both end in the same
 * file write.
 */
#include "fixture_catalog.h"

#include "catalog/json.h"
#include "test_engine.h"

namespace pello::testing {

catalog::Release make_release(std::string version, Channel channel) {
  catalog::Release r;
  // Has to come before `version` is moved away on the next line. Version "1.2.0" gives the id
  // "rel_1.2.0", which the artifact's URL and file name reuse.
  r.id = "rel_" + version;
  r.version = std::move(version);
  r.channel = channel;
  r.releasedAt = 1'700'000'000;
  r.artifact = catalog::Artifact{"https://example.invalid/" + r.id, 1000, r.id + ".AppImage",
                                 ArtifactFormat::appImage};
  r.signature = catalog::ReleaseSignature{SignatureScheme::ed25519, "c2lnbmF0dXJl"};
  return r;
}

catalog::Listing make_listing(std::string id, std::vector<catalog::Release> releases) {
  catalog::Listing l;
  // Reads `id` before the move below; later lines use `l.id` instead.
  l.name = "App " + id;
  l.id = std::move(id);
  l.tagline = "Does things";
  l.category = "tools";
  l.status = "available";
  l.listed = true;
  l.accent = "#336699";
  l.website = "https://example.invalid/" + l.id;
  l.platform.identifier = "org.example." + l.id;
  l.platform.pelloInstallable = true;
  l.releases = std::move(releases);
  return l;
}

catalog::Catalog make_catalog(std::vector<catalog::Listing> apps,
                              std::optional<catalog::Listing> pello) {
  catalog::Catalog c;
  c.platform = Platform::linux;
  c.channel = Channel::stable;
  c.locale = "en";
  c.apps = std::move(apps);
  c.pello = std::move(pello);
  return c;
}

void write_cached_catalog(const std::filesystem::path& data_dir, const catalog::Catalog& catalog) {
  write_cached_catalog(data_dir, catalog::serialize(catalog));
}

void write_cached_catalog(const std::filesystem::path& data_dir, const nlohmann::ordered_json& json) {
  // The text writer doesn't create folders, so the directory must exist first.
  std::filesystem::create_directories(data_dir);
  write_text(data_dir / "catalog.json", json.dump(2));
}

}  // namespace pello::testing

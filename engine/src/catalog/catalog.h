#pragma once
// The catalog's records: everything the engine knows about the family's apps that it
// does not find on the machine. Plain values: each owns all it holds, so a copy shares
// nothing with the catalog it came from.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pello/engine.h"

namespace pello::catalog {

struct Media {
  std::string url;

  bool operator==(const Media&) const = default;
};

// The catalog's screenshots are the ones the interface shows, field for field.
using pello::Screenshot;

// The app on the catalog's platform.
struct PlatformBuild {
  std::string identifier;
  std::string minimumOS;
  std::vector<std::string> distribution;
  bool pelloInstallable = false;
  std::optional<std::string> listingUrl;

  bool operator==(const PlatformBuild&) const = default;
};

struct Artifact {
  std::string url;
  std::uint64_t size = 0;
  std::string fileName;
  ArtifactFormat format = ArtifactFormat::unknown;

  bool operator==(const Artifact&) const = default;
};

struct ReleaseSignature {
  SignatureScheme scheme = SignatureScheme::ed25519;
  std::string value;

  bool operator==(const ReleaseSignature&) const = default;
};

struct Release {
  std::string id;
  std::string version;
  std::string build;
  Channel channel = Channel::stable;
  std::int64_t releasedAt = 0;
  std::string minimumOS;
  Artifact artifact;
  ReleaseSignature signature;
  std::optional<std::string> notes;
  std::optional<std::string> notesLocale;

  // A deep copy, for use after the state that holds the catalog is let go.
  Release clone() const { return *this; }
  bool operator==(const Release&) const = default;
};

struct Listing {
  std::string id;
  std::string name;
  std::string tagline;
  std::string category;
  std::string status;
  bool listed = true;
  std::string accent;
  std::string website;
  PlatformBuild platform;
  std::optional<Media> icon;
  std::vector<Screenshot> screenshots;
  std::vector<Release> releases;  // in any order

  Listing clone() const { return *this; }
  bool operator==(const Listing&) const = default;
};

struct Catalog {
  Platform platform = Platform::macos;
  Channel channel = Channel::stable;
  std::optional<std::uint8_t> bucket;
  std::string locale;
  std::optional<Listing> pello;  // the manager's own listing
  std::vector<Listing> apps;

  // The first app with this id, else the manager's listing when it has it, else none.
  // Points into the catalog; copies nothing.
  const Listing* listing(std::string_view productId) const;

  bool operator==(const Catalog&) const = default;
};

}  // namespace pello::catalog

/*
 * Finds listings that collide on disk by walking them in order and remembering each normalised
 * place.
 */
#include "engine/places.h"

#include <map>

namespace pello::engine {

std::set<std::string, std::less<>> places_taken(const std::vector<catalog::Listing>& apps,
                                                const install::Installer& installer) {
  std::set<std::string, std::less<>> taken;
  std::set<std::filesystem::path> places;
  for (const catalog::Listing& listing : apps) {
    std::optional<std::filesystem::path> place = installer.place_of(listing);
    // A listing without a place neither takes one nor clashes.
    if (place && !places.insert(place->lexically_normal()).second) taken.insert(listing.id);
  }
  return taken;
}

}  // namespace pello::engine

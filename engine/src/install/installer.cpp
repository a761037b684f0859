/*
 * Default batch detection: calls detect once per listing and keeps an empty entry for each miss,
 * so positions match the listings.
 */
#include "install/installer.h"

#include "catalog/catalog.h"

namespace pello::install {

std::vector<std::optional<Installation>> Installer::detect_all(std::span<const catalog::Listing> listings) {
  std::vector<std::optional<Installation>> found;
  found.reserve(listings.size());
  for (const catalog::Listing& listing : listings) found.push_back(detect(listing));
  return found;
}

}  // namespace pello::install

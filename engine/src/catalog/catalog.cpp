/*
 * Finds a listing by scanning the apps in order, then the manager's own listing.
 */
#include "catalog/catalog.h"

namespace pello::catalog {

const Listing* Catalog::listing(std::string_view productId) const {
  for (const auto& app : apps)
    if (app.id == productId) return &app;
  if (pello && pello->id == productId) return &*pello;
  return nullptr;
}

}  // namespace pello::catalog

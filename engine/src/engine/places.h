#pragma once
// Each app owns its place on disk: two listings that an installer would put in one place
// ("Atlas" and "/Atlas" both make "Atlas.AppImage") can't both be looked after, or the
// second would be found in, and updated over, the first one's copy.

#include <set>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "install/installer.h"

namespace pello::engine {

// The ids of the listings whose place an earlier listing (in catalog order) already
// takes. They are refused as unsafe names and never looked for.
std::set<std::string, std::less<>> places_taken(const std::vector<catalog::Listing>& apps,
                                                const install::Installer& installer);

}  // namespace pello::engine

#pragma once
// What delivery, apply and rollback share: the records handed to the installer and the
// errors of names and paths that can't be used.

#include <string>

#include "catalog/catalog.h"
#include "install/installer.h"
#include "pello/engine.h"

namespace pello::engine {

// `Verification` "the catalog names an unsafe file name": a product id, release id or
// version that would not stay one name when joined into a path.
PelloError unsafe_name_error();
// `Install` "the app's path isn't valid UTF-8": such a path could never be written to a
// receipt.
PelloError non_utf8_path_error();

// What the staged or placed copy must turn out to be; the build only for "app-zip"
// releases that name one.
install::Expected expected_of(const std::string& productId, const catalog::Listing& listing,
                              const catalog::Release& release);

}  // namespace pello::engine

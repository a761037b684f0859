#pragma once
// The answer of an installer operation whose body hasn't been written for a back-end yet.

#include <string>
#include <string_view>

#include "catalog/enums.h"
#include "pello/engine.h"

namespace pello::install {

inline PelloError not_built(std::string_view operation, Platform platform) {
  return PelloError::install(std::string(operation) + " isn't built yet for " +
                             std::string(catalog::json_name(platform)));
}

}  // namespace pello::install

#include "platform/services.h"

namespace pello::platform {

std::expected<engine::Services, PelloError> services(const engine::EngineConfig&,
                                                     const CodeSigning&,
                                                     const std::optional<std::string>&) {
  // The backend client and the installer back-ends come later; until then an engine
  // can only be built on services given to it.
  return std::unexpected(PelloError::Config{"platform services are not built yet"});
}

}  // namespace pello::platform

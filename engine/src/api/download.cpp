#include "api/http_backend.h"

namespace pello::api {

// Artifact downloads on `download_client` come with delivery; until then the engine
// can fetch catalogs and libraries but no artifacts.
Answer<void> HttpBackend::download(std::string, std::filesystem::path, std::uint64_t,
                                   std::optional<std::string>, Progress) {
  co_return std::unexpected(PelloError::Offline{"downloads aren't built yet"});
}

}  // namespace pello::api

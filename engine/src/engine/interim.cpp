// Operations whose full bodies need delivery (the download, verification, staging and
// the apply of a staged copy). Each keeps the contract the interface promises.

#include "engine/engine.h"

namespace pello::engine {

Task<void> Engine::apply_staged() const { co_return; }

Task<std::expected<std::string, PelloError>> Engine::apply_pello_update() const {
  co_return std::unexpected(PelloError::UnknownApp{"pello"});
}

}  // namespace pello::engine

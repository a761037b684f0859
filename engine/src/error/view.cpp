/*
 * Converts errors between layers: engine errors become time-stamped records for display, and file
 * or JSON reader failures become storage errors that keep only the message.
 */
#include "error/view.h"

#include "zembrot/handshake.h"

namespace pello::engine {

ErrorView error_view(const PelloError& error) {
  return ErrorView{std::string(error.code()), error.message(), error.rolledBack(),
                   zembrot::now()};
}

}  // namespace pello::engine

namespace pello::error {

PelloError storage(const zembrot::FileError& error) { return PelloError::storage(error.message); }

PelloError storage(const zembrot::json::ReadError& error) {
  return PelloError::storage(error.message);
}

}  // namespace pello::error

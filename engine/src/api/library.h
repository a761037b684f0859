#pragma once
// The library endpoint's JSON form. Strict like every reader of the engine: required
// members present, each member once, values of their own type (null is no boolean),
// nothing but white space after the object; unknown members skipped.

#include <string_view>

#include "api/backend.h"
#include "zembrot/json_reader.h"

namespace pello::api {

zembrot::json::Read<void> deserialize(zembrot::json::Reader& r, Account& out);
zembrot::json::Read<void> deserialize(zembrot::json::Reader& r, Library& out);

// One whole document holding a library.
zembrot::json::Read<Library> read_library(std::string_view text);

}  // namespace pello::api

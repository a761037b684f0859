#pragma once
// The one rule for JSON the server takes in, whether from a client's body or from a
// handler's result: one value, at most 127 nested arrays and objects, nothing but white
// space after it. The nesting cap keeps a hostile or broken document from exhausting
// the stack of the thread that reads, writes or frees it.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

#include "zembrot/json_reader.h"

namespace zembrot::local_server::http {

inline constexpr std::size_t json_body_max_depth = 128;
json::Read<nlohmann::json> parse_json_body(std::string_view bytes);

}  // namespace zembrot::local_server::http

#pragma once
// The input and output tester: a fixed subset of JSON Schema for the schemas a host app
// declares for its actions. It reports the first fault only, as a JSON Pointer and a
// sentence meant for whoever sent the value, and has no failure of its own: unknown
// keywords and keyword values of the wrong kind are passed over.

#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace zembrot::local_server::schema {

struct SchemaError {
  std::string path;  // RFC 6901 pointer into the validated value, empty for the value itself
  std::string message;
  // "path: message", or the message alone for the value itself.
  std::string text() const { return path.empty() ? message : path + ": " + message; }
};

using Check = std::expected<void, SchemaError>;

Check validate(const nlohmann::json& schema, const nlohmann::json& value);

// The equality of "enum" and "const": integers that fit a signed 64-bit integer compare
// as integers, other numbers as doubles (nlohmann's own == would call the unsigned
// 18446744073709551615 equal to -1); containers element by element; nothing else
// converts between kinds.
bool json_equal(const nlohmann::json& member, const nlohmann::json& value);

// Steps into members and elements at which an object schema is no longer examined.
inline constexpr std::size_t max_depth = 33;

}  // namespace zembrot::local_server::schema

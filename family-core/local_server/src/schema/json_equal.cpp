/*
 * Compares two JSON values for the schema keywords enum and const, by numeric value instead of by
 * stored number type, at every level of nesting.
 */
#include <cstdint>
#include <limits>
#include <optional>

#include "schema/validate.h"

namespace zembrot::local_server::schema {

namespace {

// Nothing for floats and for unsigned values above the int64 maximum, which leaves those to the
// comparison as doubles.
std::optional<std::int64_t> as_signed(const nlohmann::json& number) {
  if (number.is_number_unsigned()) {
    auto u = number.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (number.is_number_integer()) return number.get<std::int64_t>();
  return std::nullopt;
}

}  // namespace

bool json_equal(const nlohmann::json& member, const nlohmann::json& value) {
  if (member.is_number() && value.is_number()) {
    auto a = as_signed(member), b = as_signed(value);
    // Exact where both fit: as doubles, 9007199254740992 and 9007199254740993 would be equal. The
    // fallback below makes 1 equal 1.0.
    if (a && b) return *a == *b;
    return member.get<double>() == value.get<double>();
  }
  if (member.type() != value.type()) return false;
  if (member.is_array()) {
    if (member.size() != value.size()) return false;
    for (std::size_t i = 0; i < member.size(); ++i)
      if (!json_equal(member[i], value[i])) return false;
    return true;
  }
  if (member.is_object()) {
    if (member.size() != value.size()) return false;
    // With equal sizes, finding each key of one side in the other proves that the key sets are the
    // same.
    for (const auto& [key, expected] : member.items()) {
      auto found = value.find(key);
      if (found == value.end() || !json_equal(expected, *found)) return false;
    }
    return true;
  }
  return member == value;  // strings, booleans, null
}

}  // namespace zembrot::local_server::schema

#pragma once

#include <algorithm>
#include <string_view>

namespace pello::version {

// Only ASCII digits: no sign, no space, no other script's digits.
inline bool all_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace pello::version

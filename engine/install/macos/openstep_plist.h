#pragma once
// The text form of property lists ({ key = value; }, ( a, b ), "strings", <hex data>),
// which the plist library here doesn't read. Only what a bundle's Info.plist can hold in
// that form: strings, data, arrays and dictionaries.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pello::install::openstep {

struct Value {
  enum class Kind { string, data, array, dictionary };
  Kind kind = Kind::string;
  std::string text;                                     // string (UTF-8) or data (bytes)
  std::vector<Value> items;                             // array
  std::vector<std::pair<std::string, Value>> entries;  // dictionary, in file order

  // The value of `key` in a dictionary (its last entry when named twice), else null.
  const Value* find(std::string_view key) const;
};

// Reads a whole file: UTF-8 (an optional byte-order mark skipped) or UTF-16 with its
// byte-order mark. Anything but one value with white space and comments around it is
// no property list: nullopt. Nesting deeper than 256 levels counts as unreadable.
std::optional<Value> parse(std::string_view bytes);

}  // namespace pello::install::openstep

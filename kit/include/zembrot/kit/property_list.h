#pragma once
// Property-list values, as read from the application's XML Info.plist.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zembrot/kit/values.h"

namespace zembrot::kit {

struct PropertyList;
using PropertyListArray = std::vector<PropertyList>;
using PropertyListDictionary = std::map<std::string, PropertyList, std::less<>>;

struct PropertyList {
  std::variant<std::string, std::int64_t, double, bool, Date, Bytes, PropertyListArray,
               PropertyListDictionary>
      value;

  const std::string* string() const { return std::get_if<std::string>(&value); }
  const PropertyListDictionary* dictionary() const {
    return std::get_if<PropertyListDictionary>(&value);
  }
};

// The top-level dictionary of a property list in any form libplist reads (XML, binary);
// none when the bytes are no property list or their top level is no dictionary.
std::optional<PropertyListDictionary> readPropertyListDictionary(std::string_view bytes);

// The Info.plist dictionary at `path`. A file that is missing, unreadable or not a
// dictionary reads as an empty dictionary, as a bundle without an Info.plist does.
PropertyListDictionary readInfoPlist(const std::filesystem::path& path);

}  // namespace zembrot::kit

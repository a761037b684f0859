#pragma once
// Property-list values, as read from the application's XML Info.plist.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zembrot/kit/values.h"
#include "zembrot/plist_reading.h"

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

// An Info.plist is a few KiB; anything larger is refused before it is parsed.
inline constexpr std::size_t maxInfoPlistSize = plist::maxBytes;

// The top-level dictionary of a property list in any form libplist reads (XML, binary);
// none when the bytes are no property list, their top level is no dictionary, they are
// larger than maxInfoPlistSize, nest containers hundreds deep, or hold a key with a NUL
// byte (XML: a NUL byte anywhere). A value that can't be read whole (nesting deeper than
// 64 containers, a string holding a NUL byte, a kind not read here) is dropped with the
// dictionary entry that holds it, and only that entry.
std::optional<PropertyListDictionary> readPropertyListDictionary(std::string_view bytes);

// The Info.plist dictionary at `path`. A file that is missing, unreadable, not a regular
// file or refused as above reads as an empty dictionary, as a bundle without an
// Info.plist does.
PropertyListDictionary readInfoPlist(const std::filesystem::path& path);

}  // namespace zembrot::kit

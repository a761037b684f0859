/*
 * Gives tests a record with a date under "d" and bytes under "b", written and read through the
 * kit's own JSONCoding. Both directions use the same two keys, and decoding keeps a running count,
 * so a test can tell whether a decode took place.
 */
#pragma once
// Small records for the secure-store tests, coded the way the kit's stored records are.

#include "zembrot/kit.h"

namespace zembrot::kit::testing {

// A date and some bytes, in that order.
struct Stamp {
  Date d;
  Bytes b;

  // The ordered object keeps insertion order, so "d" comes out before "b"; a plain nlohmann::json
  // would sort "b" first.
  nlohmann::ordered_json encodeJSON() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["d"] = JSONCoding::date(d);
    object["b"] = JSONCoding::data(b);
    return object;
  }

  static json::Read<Stamp> decodeJSON(json::Reader& reader) {
    // Counted on entry, so a decode that fails counts too.
    ++decodeCalls;
    Stamp stamp;
    bool hasD = false, hasB = false;
    auto read = reader.object("struct Stamp", [&](std::string_view key) -> json::Read<bool> {
      if (key == "d") {
        auto d = JSONCoding::readDate(reader);
        if (!d) return std::unexpected(d.error());
        stamp.d = *d;
        // Sets the flag and returns true for a key that was read; an unknown key returns false
        // below.
        return hasD = true;
      }
      if (key == "b") {
        auto b = JSONCoding::readData(reader);
        if (!b) return std::unexpected(b.error());
        stamp.b = std::move(*b);
        return hasB = true;
      }
      return false;
    });
    if (!read) return std::unexpected(read.error());
    if (!hasD) return std::unexpected(reader.missing_field("d"));
    if (!hasB) return std::unexpected(reader.missing_field("b"));
    return stamp;
  }

  friend bool operator==(const Stamp&, const Stamp&) = default;

  static inline int decodeCalls = 0;
};

}  // namespace zembrot::kit::testing

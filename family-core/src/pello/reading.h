#pragma once
// Small pieces shared by the handshake files' readers.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "zembrot/json_reader.h"

namespace zembrot::pello_detail {

// An object in which no member may be named twice, whether we know it or not: a file
// with two values for one name was not written by us, and which one counts is anyone's
// guess.
// Values skipped inside are only scanned: their own repeats are theirs.
template <class F>
json::Read<void> unique_object(json::Reader& r, std::string_view expected, F&& member) {
  // Known names are checked by object(); the skipped ones here, in a hash set so that a
  // file of many unknown members still reads in linear time.
  std::unordered_set<std::string> skipped;
  return r.object(expected, [&](std::string_view key) -> json::Read<bool> {
    json::Read<bool> taken = member(key);
    if (!taken || *taken) return taken;
    if (!skipped.emplace(key).second) return std::unexpected(r.duplicate_field(key));
    return false;
  });
}

// Stores a read value; a fault passes through.
template <class T, class U>
json::Read<bool> take(json::Read<T> value, U& out) {
  if (!value) return std::unexpected(value.error());
  out = std::move(*value);
  return true;
}

// A value that may be null (none).
template <class T, class Read>
json::Read<bool> take_nullable(json::Reader& r, Read read, std::optional<T>& out) {
  if (r.null()) {
    out.reset();
    return true;
  }
  return take(read(), out);
}

// Checks that every required member came; names the first one missing.
inline json::Read<void> require(json::Reader& r,
                                std::initializer_list<std::pair<bool, std::string_view>> seen) {
  for (const auto& [present, key] : seen)
    if (!present) return std::unexpected(r.missing_field(key));
  return {};
}

}  // namespace zembrot::pello_detail

#pragma once
// Reading a record from a table of its fields, on the core strict reader.
//
// Each record names its keys once, in declaration order, with whether each is required
// and how its value is read into the record. Unknown keys are skipped whatever they
// hold, a known key given twice is refused, and at the closing brace the first
// required key that never came is reported. Fields not given keep the record's
// defaults, so `out` must start as a default-constructed record.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "zembrot/json_reader.h"

namespace pello::catalog {

using zembrot::json::Read;
using zembrot::json::Reader;

template <class T>
struct Field {
  std::string_view key;
  bool required;
  Read<void> (*read)(Reader&, T&);
};

template <class T, std::size_t N>
Read<void> read_record(Reader& r, std::string_view expected, const Field<T> (&fields)[N], T& out) {
  static_assert(N <= 32, "seen-set is one 32-bit word");
  if (auto begun = r.begin_object(expected); !begun) return begun;
  std::uint32_t seen = 0;
  for (;;) {
    auto key = r.next_key();
    if (!key) return std::unexpected(key.error());
    if (!*key) break;
    std::size_t i = 0;
    while (i < N && fields[i].key != **key) ++i;
    if (i == N) {
      if (auto skipped = r.skip(); !skipped) return skipped;
      continue;
    }
    if (seen & (1u << i)) return std::unexpected(r.duplicate_field(fields[i].key));
    seen |= 1u << i;
    if (auto value = fields[i].read(r, out); !value) return value;
  }
  for (std::size_t i = 0; i < N; ++i)
    if (fields[i].required && !(seen & (1u << i)))
      return std::unexpected(r.missing_field(fields[i].key));
  return {};
}

// Stores a read value, or passes its failure on.
template <class V, class U>
Read<void> into(Read<V>&& value, U& out) {
  if (!value) return std::unexpected(value.error());
  out = std::move(*value);
  return {};
}

// An optional value: null gives none, anything else is read by `read`.
template <class V, class F>
Read<void> optional_into(Reader& r, std::optional<V>& out, F&& read) {
  if (r.null()) {
    out.reset();
    return {};
  }
  V value{};
  if (auto done = read(r, value); !done) return done;
  out = std::move(value);
  return {};
}

// A list whose elements are read by `read(reader, element)`.
template <class V, class F>
Read<void> list_into(Reader& r, std::vector<V>& out, F&& read) {
  out.clear();
  return r.array("a sequence", [&]() -> Read<void> {
    V element{};
    if (auto done = read(r, element); !done) return done;
    out.push_back(std::move(element));
    return {};
  });
}

}  // namespace pello::catalog

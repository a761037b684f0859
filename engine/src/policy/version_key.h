#pragma once
// A version string read once, for sorting many releases without reading each version
// again at every comparison. Orders exactly as version::compare_versions.

#include <compare>
#include <optional>
#include <string_view>

#include "version/version.h"

namespace pello::policy {

template <class T>
struct VersionKey {
  VersionKey(std::string_view text, T value)
      : text(text), parsed(version::parse_version(text)), value(std::move(value)) {}

  std::string_view text;
  std::optional<version::Version> parsed;
  T value;
};

template <class A, class B>
std::weak_ordering compare(const VersionKey<A>& a, const VersionKey<B>& b) {
  if (a.parsed && b.parsed) return version::compare(*a.parsed, *b.parsed);
  // A text that reads as a version is above one that doesn't; two that don't order by
  // their bytes.
  if (a.parsed || b.parsed) return a.parsed ? std::weak_ordering::greater : std::weak_ordering::less;
  int c = a.text.compare(b.text);
  return c < 0 ? std::weak_ordering::less
               : c > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent;
}

}  // namespace pello::policy

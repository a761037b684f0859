#pragma once
// Ordering of version strings.
//
// Catalog versions are meant to be Semantic Versioning 2.0.0, but apps and stores also
// write short forms ("1.2"), prefixed forms ("v1.2.3") and text that is no version at
// all. Every pair of strings still gets an order, so release lists can always be sorted
// and the comparison never fails.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pello::version {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers, empty when none
  std::vector<std::string> build;        // build metadata identifiers, empty when none

  bool operator==(const Version&) const = default;
};

// Strict Semantic Versioning 2.0.0: three numbers without leading zeros, then an
// optional "-pre.release" and an optional "+build.metadata". No trimming, no prefix.
std::optional<Version> parse_strict(std::string_view text);

// The lenient reading: white space trimmed, every leading "v"/"V" dropped, and one to
// three plain numeric groups padded with ".0" (1.2 reads as 1.2.0, 7 as 7.0.0).
std::optional<Version> parse_version(std::string_view text);

// A total preorder over any two strings: versions order by their numbers, then the
// pre-release (a release above its pre-releases), then the build metadata (1.0.0+1 is
// above 1.0.0); a string that reads as a version is above one that doesn't; two
// strings that don't order by their bytes.
std::weak_ordering compare_versions(std::string_view a, std::string_view b);

// The order of two parsed versions, as compare_versions uses it.
std::weak_ordering compare(const Version& a, const Version& b);

// The parts of a dotted numeric version such as a system version "14.5": each part an
// optional "+" then decimal digits (leading zeros allowed) that fit 64 bits.
std::optional<std::vector<std::uint64_t>> numeric_parts(std::string_view text);

// Numeric versions compare part by part with the shorter padded by zeros, so 14 equals
// 14.0.0 and 14.10 is above 14.9.
std::weak_ordering compare_numeric_parts(const std::vector<std::uint64_t>& a,
                                         const std::vector<std::uint64_t>& b);

}  // namespace pello::version

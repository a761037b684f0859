#include <algorithm>

#include "version/digits.h"
#include "version/version.h"

namespace pello::version {
namespace {

// Byte order: at the first differing byte the smaller byte wins, a prefix is smaller.
std::weak_ordering bytes(std::string_view a, std::string_view b) {
  int c = a.compare(b);
  return c < 0 ? std::weak_ordering::less
               : c > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent;
}

// Digit runs without leading zeros order by length, then by bytes.
std::weak_ordering digit_runs(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? std::weak_ordering::less : std::weak_ordering::greater;
  return bytes(a, b);
}

std::weak_ordering pre_release_identifier(std::string_view a, std::string_view b) {
  bool na = all_digits(a), nb = all_digits(b);
  if (na && nb) return digit_runs(a, b);
  if (na != nb) return na ? std::weak_ordering::less : std::weak_ordering::greater;
  return bytes(a, b);
}

// Build identifiers may carry leading zeros: by value first, then the one with fewer
// zeros is smaller (0, 00, 1, 01, 2, 10), so only identical identifiers are equal.
std::weak_ordering build_identifier(std::string_view a, std::string_view b) {
  bool na = all_digits(a), nb = all_digits(b);
  if (na && nb) {
    auto za = std::min(a.find_first_not_of('0'), a.size());
    auto zb = std::min(b.find_first_not_of('0'), b.size());
    if (auto c = digit_runs(a.substr(za), b.substr(zb)); c != 0) return c;
    return za <=> zb;
  }
  if (na != nb) return na ? std::weak_ordering::less : std::weak_ordering::greater;
  return bytes(a, b);
}

template <class F>
std::weak_ordering identifiers(const std::vector<std::string>& a,
                               const std::vector<std::string>& b, F each) {
  std::size_t shared = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < shared; ++i)
    if (auto c = each(a[i], b[i]); c != 0) return c;
  return a.size() <=> b.size();
}

}  // namespace

std::weak_ordering compare(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;

  // A release is above its own pre-releases.
  bool pa = !a.pre_release.empty(), pb = !b.pre_release.empty();
  if (pa != pb) return pa ? std::weak_ordering::less : std::weak_ordering::greater;
  if (pa) {
    if (auto c = identifiers(a.pre_release, b.pre_release, pre_release_identifier); c != 0)
      return c;
  }

  // Build metadata breaks the last tie so that a rebuild of the same version still
  // counts as newer; no build metadata reads as one empty numeric identifier.
  if (a.build == b.build) return std::weak_ordering::equivalent;
  static const std::vector<std::string> none{std::string()};
  return identifiers(a.build.empty() ? none : a.build, b.build.empty() ? none : b.build,
                     build_identifier);
}

std::weak_ordering compare_versions(std::string_view a, std::string_view b) {
  auto va = parse_version(a);
  auto vb = parse_version(b);
  if (!va && !vb) return bytes(a, b);
  if (!va || !vb) return va ? std::weak_ordering::greater : std::weak_ordering::less;
  return compare(*va, *vb);
}

std::weak_ordering compare_numeric_parts(const std::vector<std::uint64_t>& a,
                                         const std::vector<std::uint64_t>& b) {
  std::size_t n = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    std::uint64_t x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
    if (x != y) return x < y ? std::weak_ordering::less : std::weak_ordering::greater;
  }
  return std::weak_ordering::equivalent;
}

}  // namespace pello::version

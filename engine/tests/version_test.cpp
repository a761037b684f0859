/*
 * Checks how version strings are parsed and ordered, first with tables of chosen cases and then
 * with a seeded random sample. Orderings are reduced to -1, 0 or 1, so a table can hold them as
 * plain ints and a swapped comparison is checked by negation. The lenient parser is measured
 * against the strict one, and the sample's comparisons are stored in one table on which the laws
 * of an ordering are tested. Plain dotted numbers, as in system versions, have a parser and a
 * comparison of their own, tested separately.
 */
#include "version/version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace pello::version {
namespace {

// The ordering is weak because different strings can be equivalent, such as "1.2" and "1.2.0";
// those give 0.
int sign(std::weak_ordering o) { return o < 0 ? -1 : o > 0 ? 1 : 0; }

struct Pair {
  const char* a;
  const char* b;
  int expected;  // -1 less, 0 equal, 1 greater
};

TEST(CompareVersions, OrdersPairs) {
  const Pair cases[] = {
      {"1.2", "1.2.0", 0},
      {"v2.0.0", "1.9.9", 1},
      {"1.10.0", "1.9.0", 1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-rc.1", "1.0.0", -1},
      {"1.0.0+build.2", "1.0.0+build.10", -1},
      {"1.0.0+1", "1.0.0", 1},
      {"1.0.0+2", "1.0.0+1", 1},
      {"1.2.3.4", "1.2.3", -1},
      {"nightly", "1.0.0", -1},
      {"abc", "abd", -1},
      {"", "a", -1},
      // Build identifiers with leading zeros: 0 < 00 < 1 < 01 < 2 < 10 < x.
      {"1.0.0+0", "1.0.0+00", -1},
      {"1.0.0+00", "1.0.0+1", -1},
      {"1.0.0+1", "1.0.0+01", -1},
      {"1.0.0+01", "1.0.0+2", -1},
      {"1.0.0+2", "1.0.0+10", -1},
      {"1.0.0+10", "1.0.0+x", -1},
      {"1.0.0+0", "1.0.0", 1},
      {"1.0.0+a", "1.0.0+a.0", -1},
      // Pre-release: numeric below alphanumeric, shorter list below longer.
      {"1.0.0-1", "1.0.0-a", -1},
      {"1.0.0-a.b", "1.0.0-a", 1},
      {"1.0.0-rc.1+5", "1.0.0-rc.1+4", 1},
      // Numeric pre-release identifiers have no 64-bit limit: longer is larger.
      {"1.0.0-18446744073709551616", "1.0.0-18446744073709551615", 1},
      {"1.0.0-a-b", "1.0.0-a", 1},
      // Lenient forms compare as the version they stand for.
      {" V1.2 ", "1.2.0", 0},
      {"vV1.0.0", "1.0.0", 0},
      {"7", "7.0.0", 0},
      {"1.2-beta.1", "1.2.0-beta.1", 0},
      {"18446744073709551615.0.0", "18446744073709551614.0.0", 1},
      // Unparsed strings compare untrimmed, byte by byte; high bytes sort above ASCII.
      {" x", "x", -1},
      {"\xc3\xa9", "z", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sign(compare_versions(c.a, c.b)), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(sign(compare_versions(c.b, c.a)), -c.expected) << c.b << " vs " << c.a;
  }
}

TEST(ParseVersion, LenientForms) {
  struct Case {
    const char* text;
    std::optional<const char*> strict;  // the strict form it must equal, or none
  };
  // Leading zeros are refused in the main numbers and in numeric pre-release identifiers, but kept
  // in build metadata. 18446744073709551616 is 2^64, one more than 64 bits hold, and must be
  // refused rather than wrap to 0.
  const Case cases[] = {
      {" V1.2 ", "1.2.0"},
      {"\u00a0\u30001.2\u2029", "1.2.0"},  // Unicode white space, not only ASCII
      {"1.2+7", "1.2.0+7"},
      {"7", "7.0.0"},
      {"1.2-beta.1", "1.2.0-beta.1"},
      {"1.2.3-rc.1+build.007", "1.2.3-rc.1+build.007"},
      {"1.2.3-0a", "1.2.3-0a"},  // alphanumeric identifier may start with 0
      {"1.2.x", std::nullopt},
      {"1.-2", std::nullopt},
      {"01.2", std::nullopt},
      {"1.02.3", std::nullopt},
      {"1.2.3-01", std::nullopt},
      {"1.2.3-", std::nullopt},
      {"1.2.3+", std::nullopt},
      {"1.2.3-a..b", std::nullopt},
      {"1.2.3-a_b", std::nullopt},
      {"1.2.3.4", std::nullopt},
      {"1..2", std::nullopt},
      {".1", std::nullopt},
      {"", std::nullopt},
      {"v", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"1.2.18446744073709551616", std::nullopt},
      {"1.2.3 4", std::nullopt},
      {"\xff", std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = parse_version(c.text);
    if (!c.strict) {
      EXPECT_FALSE(parsed) << c.text;
      continue;
    }
    // The expected form is parsed first, so a mistake in the table shows up as such and not as a
    // fault of the lenient parser.
    auto strict = parse_strict(*c.strict);
    ASSERT_TRUE(strict) << *c.strict;
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(*parsed, *strict) << c.text;
  }
  // The rows above only compare one parser with the other, so the fields are checked directly
  // once. Identifiers stay strings, which keeps the zeros of "007".
  auto v = parse_version("1.2.3-rc.1+build.007");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 2u);
  EXPECT_EQ(v->patch, 3u);
  EXPECT_EQ(v->pre_release, (std::vector<std::string>{"rc", "1"}));
  EXPECT_EQ(v->build, (std::vector<std::string>{"build", "007"}));
}

// Looser than parse_version: a part may have leading zeros or one plus sign, so " 012.+3 " gives
// 12 and 3. Space is accepted around the whole text but not inside it.
TEST(NumericParts, ReadsSystemVersions) {
  using Parts = std::vector<std::uint64_t>;
  EXPECT_EQ(numeric_parts("14.5"), Parts({14, 5}));
  EXPECT_EQ(numeric_parts("+14"), Parts({14}));
  EXPECT_EQ(numeric_parts(" 012.+3 "), Parts({12, 3}));
  EXPECT_EQ(numeric_parts("18446744073709551615"), Parts({UINT64_MAX}));
  for (const char* bad : {"14.x", "", "18446744073709551616", "14.", "++1", "+", "-1", "1 .2"})
    EXPECT_FALSE(numeric_parts(bad)) << bad;
}

TEST(NumericParts, ComparePadsWithZeros) {
  // Both texts must be readable, as the results are dereferenced unchecked.
  auto cmp = [](const char* a, const char* b) {
    return sign(compare_numeric_parts(*numeric_parts(a), *numeric_parts(b)));
  };
  EXPECT_EQ(cmp("14", "14.0.0"), 0);
  EXPECT_EQ(cmp("14.10", "14.9"), 1);
  EXPECT_EQ(cmp("14.9", "14.10"), -1);
  EXPECT_EQ(cmp("14.0.1", "14"), 1);
  EXPECT_EQ(cmp("13.99", "14"), -1);
}

// Strings mixing every shape the comparison meets: versions, short and prefixed forms,
// pre-releases, build metadata with and without leading zeros, and junk.
std::string random_version_text(std::mt19937_64& rng) {
  auto pick = [&](std::initializer_list<const char*> from) {
    return std::string(*(from.begin() + rng() % from.size()));
  };
  auto number = [&] { return pick({"0", "1", "2", "9", "10", "01", "00"}); };
  std::string s;
  // One string in ten is junk returned as it is, and one in ten draws a prefix, which may be
  // empty. The rest start straight with a number.
  switch (rng() % 10) {
    case 0: return pick({"", "a", "nightly", "abc", "abd", "1.2.3.4", "1.-2", " x", "v", "\xc3\xa9"});
    case 1: s = pick({"", "v", "V", "vV", " "}); break;
    default: break;
  }
  int groups = 1 + static_cast<int>(rng() % 3);
  for (int i = 0; i < groups; ++i) s += (i ? "." : "") + number();
  if (rng() % 3 == 0) {
    s += "-";
    int ids = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < ids; ++i)
      s += (i ? "." : "") + pick({"alpha", "beta", "rc", "0", "1", "2", "11", "01", "a-b", ""});
  }
  if (rng() % 3 == 0) {
    s += "+";
    int ids = 1 + static_cast<int>(rng() % 2);
    for (int i = 0; i < ids; ++i) s += (i ? "." : "") + pick({"0", "00", "1", "01", "10", "x", "build"});
  }
  if (rng() % 8 == 0) s += pick({" ", ".", "x", "-"});
  return s;
}

TEST(CompareVersions, IsATotalPreorder) {
  // The fixed seed, with plain remainders instead of library distributions, gives the same 300
  // strings on every platform, so a failure can be repeated.
  std::mt19937_64 rng(20240517);
  std::vector<std::string> texts;
  for (int i = 0; i < 300; ++i) texts.push_back(random_version_text(rng));
  std::size_t n = texts.size();
  std::vector<int> table(n * n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) table[i * n + j] = sign(compare_versions(texts[i], texts[j]));
  for (std::size_t i = 0; i < n; ++i) {
    ASSERT_EQ(table[i * n + i], 0) << texts[i];
    for (std::size_t j = 0; j < n; ++j) {
      ASSERT_EQ(table[i * n + j], -table[j * n + i]) << '"' << texts[i] << "\" vs \"" << texts[j] << '"';
      for (std::size_t k = 0; k < n; ++k) {
        // With ij = 0 and jk = -1, ik must be -1: equal strings have to stand in the same relation
        // to any third one.
        int ij = table[i * n + j], jk = table[j * n + k], ik = table[i * n + k];
        // a <= b and b <= c imply a <= c, strictly when either step is strict.
        if (ij <= 0 && jk <= 0) {
          ASSERT_LE(ik, 0) << texts[i] << " | " << texts[j] << " | " << texts[k];
          if (ij < 0 || jk < 0) {
            ASSERT_LT(ik, 0) << texts[i] << " | " << texts[j] << " | " << texts[k];
          }
        }
      }
    }
  }
  // The sample must reach the interesting classes: unreadable strings, and different
  // strings that are equal as versions.
  std::size_t unreadable = 0, equal_but_different = 0;
  for (std::size_t i = 0; i < n; ++i) {
    unreadable += !parse_version(texts[i]);
    // Each such pair is counted twice, once from either side.
    for (std::size_t j = 0; j < n; ++j) equal_but_different += table[i * n + j] == 0 && texts[i] != texts[j];
  }
  EXPECT_GT(unreadable, 20u);
  EXPECT_GT(equal_but_different, 20u);

  // And a sort with it as the comparator puts every string in its place.
  std::sort(texts.begin(), texts.end(),
            [](const std::string& a, const std::string& b) { return compare_versions(a, b) < 0; });
  // Adjacent pairs are enough because transitivity was established above. The sort has to come
  // after those checks: std::sort is undefined for a comparator that isn't a strict weak ordering,
  // and reordering `texts` parts it from `table`.
  for (std::size_t i = 1; i < n; ++i) EXPECT_LE(sign(compare_versions(texts[i - 1], texts[i])), 0);
}

}  // namespace
}  // namespace pello::version

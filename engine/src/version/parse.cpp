/*
 * Turns version text into numbers and identifier lists in three ways: strictly, leniently and as a
 * plain dotted number. The strict parser cuts the suffixes off the text first and then reads
 * exactly three numbers. The lenient one tries it on the trimmed text, and on failure pads the
 * numeric groups and hands the result back to it, so the strict rules decide in both cases. The
 * dotted-number reader stands apart and has looser rules of its own. Unreadable input gives an
 * empty optional.
 */
#include <charconv>

#include "version/digits.h"
#include "version/version.h"
#include "zembrot/text.h"

namespace pello::version {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// "0" or a digit run without a leading zero that fits 64 bits.
std::optional<std::uint64_t> strict_number(std::string_view s) {
  // The empty test is needed because `all_digits` holds for an empty string.
  if (s.empty() || !all_digits(s)) return std::nullopt;
  if (s.size() > 1 && s[0] == '0') return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // `from_chars` reports overflow through `ec`: 18446744073709551615 is accepted,
  // 18446744073709551616 is refused.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Dot-separated identifiers, each non-empty and made of [0-9A-Za-z-]. Numeric
// pre-release identifiers may not have leading zeros; build identifiers may.
std::optional<std::vector<std::string>> identifiers(std::string_view s, bool pre_release) {
  std::vector<std::string> out;
  for (;;) {
    auto dot = s.find('.');
    // Without a dot, `find` gives `npos` and `substr` takes all that is left, so the last
    // identifier goes through the same checks as the others.
    std::string_view id = s.substr(0, dot);
    if (id.empty()) return std::nullopt;
    for (char c : id)
      if (!is_identifier_char(c)) return std::nullopt;
    // So "0" and "0a" pass in a pre-release, while "01" is refused.
    if (pre_release && id.size() > 1 && id[0] == '0' && all_digits(id)) return std::nullopt;
    out.emplace_back(id);
    if (dot == std::string_view::npos) return out;
    s.remove_prefix(dot + 1);
  }
}

}  // namespace

std::optional<Version> parse_strict(std::string_view text) {
  std::string_view build_text, pre_text;
  bool has_build = false, has_pre = false;
  // The build part must be cut off before the hyphen is looked for, since build identifiers may
  // contain hyphens: in "1.0.0+a-b" there is no pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    build_text = text.substr(plus + 1);
    text = text.substr(0, plus);
    has_build = true;
  }
  // Only the first hyphen separates; later ones belong to the identifiers, so "1.0.0-a-b" has the
  // pre-release "a-b".
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    pre_text = text.substr(dash + 1);
    text = text.substr(0, dash);
    has_pre = true;
  }
  Version v;
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = i < 2 ? text.find('.') : std::string_view::npos;
    if (i < 2 && dot == std::string_view::npos) return std::nullopt;
    auto number = strict_number(text.substr(0, dot));
    if (!number) return std::nullopt;
    *parts[i] = *number;
    text = i < 2 ? text.substr(dot + 1) : std::string_view();
  }
  // The flag, not the text, tells that a suffix was started: "1.0.0-" has an empty `pre_text` and
  // is refused instead of being read as "1.0.0".
  if (has_pre) {
    auto ids = identifiers(pre_text, true);
    if (!ids) return std::nullopt;
    v.pre_release = std::move(*ids);
  }
  if (has_build) {
    auto ids = identifiers(build_text, false);
    if (!ids) return std::nullopt;
    v.build = std::move(*ids);
  }
  return v;
}

std::optional<Version> parse_version(std::string_view text) {
  std::string trimmed = zembrot::trim_white_space(text);
  std::string_view rest = trimmed;
  while (!rest.empty() && (rest.front() == 'v' || rest.front() == 'V')) rest.remove_prefix(1);

  if (auto strict = parse_strict(rest)) return strict;

  // Short forms: one to three plain numeric groups, padded to three, suffix kept.
  auto split = rest.find_first_of("-+");
  std::string_view core = rest.substr(0, split);
  std::string_view suffix = split == std::string_view::npos ? std::string_view() : rest.substr(split);
  std::size_t groups = 0;
  // Counts the groups and checks that they are digits. A fourth group is refused when `groups` is
  // already 3, and an empty one, as in "1..2", at once.
  for (std::string_view c = core;; ++groups) {
    auto dot = c.find('.');
    std::string_view part = c.substr(0, dot);
    if (part.empty() || !all_digits(part) || groups == 3) return std::nullopt;
    if (dot == std::string_view::npos) {
      ++groups;
      break;
    }
    c.remove_prefix(dot + 1);
  }
  std::string padded(core);
  // "1.2-beta" has the core "1.2" and two groups, so one ".0" is added and "1.2.0-beta" is parsed.
  // Leading zeros, as in "01.2", are still refused by the strict parse.
  for (; groups < 3; ++groups) padded += ".0";
  padded += suffix;
  return parse_strict(padded);
}

std::optional<std::vector<std::uint64_t>> numeric_parts(std::string_view text) {
  std::string trimmed = zembrot::trim_white_space(text);
  std::string_view rest = trimmed;
  std::vector<std::uint64_t> out;
  for (;;) {
    auto dot = rest.find('.');
    std::string_view part = rest.substr(0, dot);
    // Removed by hand because `from_chars` accepts no plus sign. Only one is dropped per part:
    // "+14.05" gives 14 and 5, "++1" is refused.
    if (!part.empty() && part.front() == '+') part.remove_prefix(1);
    if (part.empty() || !all_digits(part)) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
    out.push_back(value);
    if (dot == std::string_view::npos) return out;
    rest.remove_prefix(dot + 1);
  }
}

}  // namespace pello::version

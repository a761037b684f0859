#pragma once
// Small text helpers shared by every library: system error texts, UTF-8 checks and
// lossy decoding, Unicode White_Space trimming, ASCII case folding.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace zembrot {

// "<strerror text> (os error N)", with the C locale's text so messages never depend on
// the user's language.
std::string os_error_text(int error_number);

// Whether the bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing above
// U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Decodes UTF-8, replacing each maximal ill-formed subpart with U+FFFD.
std::string lossy_utf8(std::string_view bytes);
inline std::string lossy_path(const std::filesystem::path& path) {
  return lossy_utf8(std::string_view(path.native()));
}

// Number of Unicode scalar values in well-formed UTF-8 text.
std::size_t scalar_count(std::string_view utf8);

// The first `count` scalar values of well-formed UTF-8 text.
std::string_view first_scalars(std::string_view utf8, std::size_t count);

// Removes leading and trailing characters with the Unicode White_Space property.
// The text must be well-formed UTF-8.
std::string trim_white_space(std::string_view utf8);

// Whether one character has the Unicode White_Space property (the set trim_white_space
// removes).
bool is_white_space(char32_t c);

// The text with every control character (U+0000 to U+001F, U+007F, and U+0080 to
// U+009F when written as UTF-8) replaced by one space: for text that ends up in a file
// name or a line of a file that others read.
std::string without_controls(std::string_view text);

// The text with every control character written out, so that text from outside stays
// on one log line, reads in the order it was written and can't steer a terminal: line
// feed, carriage return and tab as "\n", "\r" and "\t", the rest of U+0000 to U+001F and
// U+007F as "\xHH", U+0080 to U+009F, the line and paragraph separators (U+2028, U+2029)
// and the bidirectional embeddings, overrides and isolates (U+202A to U+202E, U+2066 to
// U+2069) as "\uHHHH", and each byte of ill-formed UTF-8 (a raw C1 byte among them) as
// "\xHH". A backslash is written as two, so a written-out character never reads like
// text that held a backslash. Everything else stays as it is.
std::string escape_controls(std::string_view text);

// ASCII-only case folding, for protocol tokens (header names, schemes, host names,
// media types): bytes outside A-Z are left alone, whatever the locale.
std::string ascii_lower(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);

}  // namespace zembrot

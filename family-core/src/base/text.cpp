/*
 * Checks, counts, cuts, cleans and escapes text that may or may not be valid UTF-8, and words
 * system errors. Where good bytes must be told from bad ones the work goes through next_scalar,
 * which moves an index past one scalar or one ill-formed stretch and so always makes progress.
 * Counting and cutting just look for bytes that aren't continuation bytes, so their results fit
 * valid input. White space follows ICU's Unicode property, while case folding touches ASCII alone.
 */
#include "zembrot/text.h"

#include <clocale>
#include <cstring>
#include <locale.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace zembrot {

std::string os_error_text(int error_number) {
  // The C locale's text, whatever the user's language.
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  const char* text = c_locale ? strerror_l(error_number, c_locale) : strerror(error_number);
  // On Linux, error 2 gives "No such file or directory (os error 2)".
  return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

namespace {

// Decodes one scalar at s[i]; returns the code point and advances i, or returns -1 and
// advances i past the maximal ill-formed subpart.
int32_t next_scalar(std::string_view s, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  std::size_t need;
  uint32_t cp;
  // Bounds for the next byte. Only the first continuation byte can have narrower ones: E0 and F0
  // would otherwise admit overlong forms, ED surrogates, and F4 values above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    ++i;
    return -1;
  }
  std::size_t k = i + 1;
  for (std::size_t n = 0; n < need; ++n, ++k) {
    if (k >= s.size()) {
      i = k;
      return -1;
    }
    unsigned char b = byte(k);
    if (b < lo || b > hi) {
      // The offending byte isn't consumed, as it may start a scalar itself: E2 28 A1 gives -1 for
      // E2, then 28 as "(", then -1 for A1.
      i = k;
      return -1;
    }
    lo = 0x80;
    hi = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
  }
  i = k;
  return static_cast<int32_t>(cp);
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Plain ASCII runs are the common case.
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    if (next_scalar(bytes, i) < 0) return false;
  }
  return true;
}

// Each ill-formed stretch becomes one U+FFFD, so the result can be longer than the input: a lone
// FF grows to three bytes.
std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t start = i;
    if (next_scalar(bytes, i) < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(bytes.substr(start, i - start));
    }
  }
  return out;
}

std::size_t scalar_count(std::string_view utf8) {
  std::size_t n = 0;
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string_view first_scalars(std::string_view utf8, std::size_t count) {
  std::size_t i = 0, seen = 0;
  while (i < utf8.size()) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
      // Stopping at the next lead byte, not as soon as the count is reached, keeps the last
      // scalar's continuation bytes: two scalars of "aéb" are three bytes.
      if (seen == count) break;
      ++seen;
    }
    ++i;
  }
  return utf8.substr(0, i);
}

std::string without_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) {
      out += ' ';
    } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // U+0080 to U+009F take two bytes, C2 and then 80 to 9F; one space replaces both.
      out += ' ';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

namespace {

// Characters a viewer takes as a line or paragraph break (U+2028, U+2029), or as an
// instruction to reorder what follows (the bidirectional embeddings, overrides and
// isolates): one entry would read as two, or show its parts in another order than they
// were written.
bool reorders_or_breaks_lines(int32_t c) {
  return c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string escape_controls(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  auto byte_escape = [](std::string& out, unsigned char byte) {
    out += "\\x";
    out += hex[byte >> 4];
    out += hex[byte & 15];
  };
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    const int32_t c = next_scalar(text, i);
    if (c < 0) {
      for (std::size_t k = start; k < i; ++k) byte_escape(out, static_cast<unsigned char>(text[k]));
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      byte_escape(out, static_cast<unsigned char>(c));
    } else if (c == '\\') {
      // Doubled, so that a backslash and an n in the text can't be taken for an escaped line
      // break.
      out += "\\\\";
    } else if ((c >= 0x80 && c <= 0x9F) || reorders_or_breaks_lines(c)) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += hex[(c >> shift) & 15];
    } else {
      out.append(text.substr(start, i - start));
    }
  }
  return out;
}

std::string trim_white_space(std::string_view utf8) {
  std::size_t begin = 0, end = utf8.size();
  while (begin < end) {
    std::size_t i = begin;
    int32_t cp = next_scalar(utf8, i);
    if (cp < 0 || !u_hasBinaryProperty(cp, UCHAR_WHITE_SPACE)) break;
    begin = i;
  }
  while (end > begin) {
    // Steps back over continuation bytes to a possible lead byte: for U+3000, E3 80 80, from the
    // last 80 to E3.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(utf8[start]) & 0xC0) == 0x80) --start;
    std::size_t i = start;
    int32_t cp = next_scalar(utf8, i);
    // The scalar must end exactly at `end`. In a space followed by a stray 80 the space decodes,
    // but the 80 is no part of it, so trimming stops there.
    if (cp < 0 || i != end || !u_hasBinaryProperty(cp, UCHAR_WHITE_SPACE)) break;
    end = start;
  }
  return std::string(utf8.substr(begin, end - begin));
}

bool is_white_space(char32_t c) {
  // The range is tested before the cast, as UChar32 is signed and large values would turn
  // negative.
  return c <= 0x10FFFF && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

namespace {
char fold_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = fold_ascii(c);
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold_ascii(a[i]) != fold_ascii(b[i])) return false;
  return true;
}

}  // namespace zembrot

#include "Trim.h"

#include <optional>

bool isSpaceOrTab(char32_t c) {
  // Unicode 15's Zs: space, no-break space, ogham space mark, en quad … hair space,
  // narrow no-break space, medium mathematical space, ideographic space.
  return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

namespace {

// The code point starting at `at` and its length; none for a malformed sequence, which
// is never trimmed.
std::optional<std::pair<char32_t, std::size_t>> decodeAt(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                     : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || at + length > text.size()) return std::nullopt;
  char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  return std::pair{c, length};
}

}  // namespace

std::string_view trimSpacesAndTabs(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto decoded = decodeAt(text, begin);
    if (!decoded || !isSpaceOrTab(decoded->first)) break;
    begin += decoded->second;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    auto decoded = decodeAt(text, start);
    if (!decoded || start + decoded->second != end || !isSpaceOrTab(decoded->first)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

QString trimSpacesAndTabs(const QString& text) {
  qsizetype begin = 0, end = text.size();
  while (begin < end && isSpaceOrTab(text[begin].unicode())) ++begin;
  while (end > begin && isSpaceOrTab(text[end - 1].unicode())) --end;
  return text.sliced(begin, end - begin);
}

/*
 * Turns the bytes of a text property list into a tree of Values by recursive descent. parse picks
 * the encoding from the byte-order mark and converts UTF-16 to UTF-8, so the Parser deals with one
 * encoding. The parse functions share one position that only moves forward: each starts at the
 * first character of its item and leaves the position just past it. A nullopt from any of them is
 * passed straight up, so a failure yields no partial tree.
 */
#include "macos/openstep_plist.h"

#include <cstdint>

namespace pello::install::openstep {
namespace {

// Bounds the recursion, so deeply nested input gives nullopt instead of exhausting the stack. The
// outermost value has depth 0.
constexpr int kMaxDepth = 256;
constexpr char32_t kReplacement = 0xFFFD;

void append_utf8(std::string& out, char32_t c) {
  // Surrogates and values past U+10FFFF have no UTF-8 form, so callers may pass a lone surrogate
  // and get U+FFFD. As a two-byte example, U+00E9 becomes C3 A9.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD, an odd byte makes it unreadable.
std::optional<std::string> from_utf16(std::string_view bytes, bool big_endian) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  auto unit = [&](std::size_t i) {
    auto a = static_cast<unsigned char>(bytes[i]);
    auto b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<char16_t>(big_endian ? (a << 8) | b : (b << 8) | a);
  };
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    char32_t c = unit(i);
    // The size is even, so i + 2 within range means both bytes of the next unit are there.
    if (c >= 0xD800 && c <= 0xDBFF && i + 2 < bytes.size()) {
      char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high unit without its low
        // half falls through unchanged, and append_utf8 replaces it.
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    append_utf8(out, c);
  }
  return out;
}

bool is_unquoted(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::optional<Value> document() {
    auto value = parse_value(0);
    // Anything left after the value and its trailing space or comments rejects the whole text.
    if (!value || !skip_space() || pos_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  // Gives NUL past the end, which matches no delimiter or digit, so callers can compare without
  // checking at_end first.
  char peek(std::size_t ahead = 0) const {
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
  }

  // Skips white space and comments; false for a comment that never ends.
  bool skip_space() {
    while (!at_end()) {
      char c = peek();
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        ++pos_;
      } else if (c == '/' && peek(1) == '/') {
        while (!at_end() && peek() != '\n' && peek() != '\r') ++pos_;
      } else if (c == '/' && peek(1) == '*') {
        auto end = text_.find("*/", pos_ + 2);
        if (end == std::string_view::npos) return false;
        pos_ = end + 2;
      } else {
        break;
      }
    }
    return true;
  }

  // Chooses by the first character; whatever opens no container or data must be a string. Numbers
  // therefore come back as text.
  std::optional<Value> parse_value(int depth) {
    if (depth > kMaxDepth || !skip_space() || at_end()) return std::nullopt;
    char c = peek();
    if (c == '{') return parse_dictionary(depth);
    if (c == '(') return parse_array(depth);
    if (c == '<') return parse_data();
    auto text = parse_string();
    if (!text) return std::nullopt;
    Value value;
    value.text = std::move(*text);
    return value;
  }

  std::optional<Value> parse_dictionary(int depth) {
    ++pos_;  // {
    Value value;
    value.kind = Value::Kind::dictionary;
    for (;;) {
      if (!skip_space() || at_end()) return std::nullopt;
      if (peek() == '}') {
        ++pos_;
        return value;
      }
      auto key = parse_string();
      // At the end of the text peek gives NUL, so a key cut off before its "=" fails here too.
      if (!key || !skip_space() || peek() != '=') return std::nullopt;
      ++pos_;
      auto item = parse_value(depth + 1);
      if (!item || !skip_space()) return std::nullopt;
      // Duplicate keys are all kept, in order; find settles which one counts.
      value.entries.emplace_back(std::move(*key), std::move(*item));
      // The semicolon may be missing after the last entry. The closing brace isn't consumed here
      // but at the top of the loop.
      if (peek() == ';') {
        ++pos_;
      } else if (peek() != '}') {
        return std::nullopt;
      }
    }
  }

  std::optional<Value> parse_array(int depth) {
    ++pos_;  // (
    Value value;
    value.kind = Value::Kind::array;
    for (;;) {
      if (!skip_space() || at_end()) return std::nullopt;
      if (peek() == ')') {
        ++pos_;
        return value;
      }
      auto item = parse_value(depth + 1);
      if (!item || !skip_space()) return std::nullopt;
      value.items.push_back(std::move(*item));
      // A comma before the closing parenthesis is accepted: "(a,)" has one item. "(,)" fails,
      // because parse_value finds no string at the comma.
      if (peek() == ',') {
        ++pos_;
      } else if (peek() != ')') {
        return std::nullopt;
      }
    }
  }

  std::optional<Value> parse_data() {
    ++pos_;  // <
    Value value;
    value.kind = Value::Kind::data;
    // The first digit of a byte waits here, -1 meaning none. Space is skipped before every digit,
    // so "<4 1>" gives the single byte 0x41.
    int high = -1;
    for (;;) {
      if (!skip_space() || at_end()) return std::nullopt;
      char c = peek();
      ++pos_;
      if (c == '>') {
        if (high >= 0) return std::nullopt;  // half a byte
        return value;
      }
      int digit = hex_digit(c);
      if (digit < 0) return std::nullopt;
      if (high < 0) {
        high = digit;
      } else {
        value.text += static_cast<char>((high << 4) | digit);
        high = -1;
      }
    }
  }

  std::optional<std::string> parse_string() {
    char c = peek();
    if (c == '"' || c == '\'') return parse_quoted(c);
    std::size_t start = pos_;
    while (!at_end() && is_unquoted(peek())) ++pos_;
    // An unquoted string needs at least one character; an empty one has to be written with quotes.
    if (pos_ == start) return std::nullopt;
    return std::string(text_.substr(start, pos_ - start));
  }

  std::optional<std::string> parse_quoted(char quote) {
    ++pos_;
    std::string out;
    char32_t pending_high = 0;  // a \U high surrogate waiting for its low half
    // Called before anything other than a matching low half is added, so a lone high surrogate
    // turns into U+FFFD at its own place in the text.
    auto flush_high = [&] {
      if (pending_high) append_utf8(out, kReplacement);
      pending_high = 0;
    };
    for (;;) {
      if (at_end()) return std::nullopt;
      char c = text_[pos_++];
      if (c == quote) {
        flush_high();
        return out;
      }
      if (c != '\\') {
        flush_high();
        out += c;
        continue;
      }
      if (at_end()) return std::nullopt;
      char e = text_[pos_++];
      if (e == 'U' || e == 'u') {
        char32_t unit = 0;
        int digits = 0;
        // Takes one to four digits, stopping at the first character that isn't hex: \U41 followed
        // by a space is "A".
        while (digits < 4 && hex_digit(peek()) >= 0) {
          unit = (unit << 4) | static_cast<char32_t>(hex_digit(peek()));
          ++pos_;
          ++digits;
        }
        if (digits == 0) return std::nullopt;
        if (unit >= 0xDC00 && unit <= 0xDFFF && pending_high) {
          append_utf8(out, 0x10000 + ((pending_high - 0xD800) << 10) + (unit - 0xDC00));
          pending_high = 0;
        } else {
          // A second high surrogate replaces the first, which is written as U+FFFD. A low one with
          // no partner gets the same from append_utf8.
          flush_high();
          if (unit >= 0xD800 && unit <= 0xDBFF)
            pending_high = unit;
          else
            append_utf8(out, unit);
        }
        continue;
      }
      flush_high();
      if (e >= '0' && e <= '7') {
        unsigned value = static_cast<unsigned>(e - '0');
        // Up to three octal digits in all: \101 is 64 + 1 = 65, "A". Three digits can reach 511,
        // so the mask keeps the low eight bits.
        for (int i = 0; i < 2 && peek() >= '0' && peek() <= '7'; ++i)
          value = value * 8 + static_cast<unsigned>(text_[pos_++] - '0');
        append_utf8(out, static_cast<char32_t>(value & 0xFF));
        continue;
      }
      switch (e) {
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'v': out += '\v'; break;
        default: out += e; break;  // \\, \", \' and any other character stand for themselves
      }
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

// The result points into entries, so it holds only while this Value lives and its entries stay
// unchanged.
const Value* Value::find(std::string_view key) const {
  const Value* found = nullptr;
  for (const auto& [name, value] : entries)
    if (name == key) found = &value;
  return found;
}

std::optional<Value> parse(std::string_view bytes) {
  auto starts = [&](std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; };
  if (starts("\xFE\xFF")) {
    // The Parser only views this text, which outlives the call; the Values it returns own copies
    // of their strings.
    auto text = from_utf16(bytes.substr(2), true);
    if (!text) return std::nullopt;
    return Parser(*text).document();
  }
  if (starts("\xFF\xFE")) {
    auto text = from_utf16(bytes.substr(2), false);
    if (!text) return std::nullopt;
    return Parser(*text).document();
  }
  if (starts("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  return Parser(bytes).document();
}

}  // namespace pello::install::openstep

/*
 * Reads JSON strictly from a text in memory, in one forward pass. Callers pull typed values with
 * string(), u64() and the like, walk containers with begin_object() and next_key() or
 * begin_array() and next_element(), pass over a value with skip(), or build a whole tree with
 * value(). These share pos_, the next byte to read; first_, a flag for each open container; and
 * colon_pending_, which next_key() sets and the next value read settles. Failures come back as an
 * error with line and column, and the position stays where the read stopped.
 */
#include "zembrot/json_reader.h"

#include <charconv>
#include <cmath>
#include <unordered_set>

#include "zembrot/text.h"

namespace zembrot::json {
namespace {

// Limit for begin_object(), begin_array() and skipped values. enter() refuses the container that
// would bring the open ones to this number, so 127 can be nested. scan_value() recurses once for
// each level, and this bounds its use of the stack.
constexpr std::size_t kDepthLimit = 128;

bool is_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Expects a scalar value: read_string_into() has joined or refused surrogates before it calls
// this. U+20AC takes the three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Length of the well-formed UTF-8 sequence starting at s[0] (a byte >= 0x80), or 0.
std::size_t utf8_sequence_length(std::string_view s) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  auto cont = [&](std::size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
  unsigned char c = b(0);
  // Two-byte leads start at C2, since C0 and C1 could only spell ASCII in two bytes.
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    // Four lead bytes narrow the second byte: E0 80 80 and F0 80 80 80 would be overlong
    // spellings, ED A0 80 a surrogate, and F4 90 80 80 a value above U+10FFFF.
    if (c == 0xE0 && b(1) < 0xA0) return 0;
    if (c == 0xED && b(1) >= 0xA0) return 0;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && b(1) < 0x90) return 0;
    if (c == 0xF4 && b(1) >= 0x90) return 0;
    return 4;
  }
  return 0;
}

}  // namespace

// Finds the line by scanning the text again up to pos_, a cost paid only on failure. The column is
// the number of bytes from the line's start to pos_, so callers step over an offending byte first
// to have it counted: in `{"a" 1}` the 1 is at index 5, pos_ becomes 6 and the column is 6.
ReadError Reader::error(std::string_view what) const {
  std::size_t line = 1, line_start = 0;
  for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  std::size_t column = pos_ >= line_start ? pos_ - line_start : 0;
  return ReadError{std::string(what) + " at line " + std::to_string(line) + " column " +
                   std::to_string(column)};
}

ReadError Reader::missing_field(std::string_view key) const {
  return error("missing field `" + std::string(key) + "`");
}

ReadError Reader::duplicate_field(std::string_view key) const {
  return error("duplicate field `" + std::string(key) + "`");
}

void Reader::skip_white_space() {
  while (pos_ < text_.size() && is_white_space(text_[pos_])) ++pos_;
}

// Comes before each read of a value. The colon after a key is consumed here and not in next_key(),
// so a missing one is reported by the read of the member's value. Calling it twice does no harm:
// the second call finds nothing pending.
Read<void> Reader::prepare_value() {
  if (colon_pending_) {
    skip_white_space();
    if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing an object"));
    if (text_[pos_] != ':') {
      ++pos_;
      return std::unexpected(error("expected `:`"));
    }
    ++pos_;
    colon_pending_ = false;
  }
  skip_white_space();
  return {};
}

// Judges by the first byte alone and moves nothing, so a `t` promises a boolean that literal()
// still has to check. White space must be behind already.
Reader::Kind Reader::peek_kind() {
  if (pos_ >= text_.size()) return Kind::end;
  switch (text_[pos_]) {
    case 'n': return Kind::null;
    case 't':
    case 'f': return Kind::boolean;
    case '"': return Kind::string;
    case '[': return Kind::array;
    case '{': return Kind::object;
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': return Kind::number;
    default: return Kind::invalid;
  }
}

// Each byte is consumed before it is compared, so that a mismatch counts in the column: `nulx`
// fails at column 4.
Read<void> Reader::literal(std::string_view word) {
  for (char c : word) {
    if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing a value"));
    if (text_[pos_++] != c) return std::unexpected(error("expected ident"));
  }
  return {};
}

// Expects pos_ on the opening quote. With a null `out` the string is checked in full but not
// stored. After a failure `out` holds the part read so far.
Read<void> Reader::read_string_into(std::string* out) {
  auto keep = [out](std::string_view bytes) {
    if (out) out->append(bytes);
  };
  if (out) out->clear();
  ++pos_;  // opening quote
  for (;;) {
    std::size_t start = pos_;
    // Plain ASCII is gathered as a run and appended in one piece; the loop stops at whatever needs
    // a decision.
    while (pos_ < text_.size()) {
      unsigned char c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++pos_;
    }
    keep(text_.substr(start, pos_ - start));
    if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing a string"));
    unsigned char c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      ++pos_;
      return {};
    }
    if (c < 0x20) {
      ++pos_;
      return std::unexpected(error("control character (\\u0000-\\u001F) found while parsing a string"));
    }
    if (c >= 0x80) {
      std::size_t n = utf8_sequence_length(text_.substr(pos_));
      if (n == 0) {
        ++pos_;
        return std::unexpected(error("invalid unicode code point"));
      }
      keep(text_.substr(pos_, n));
      pos_ += n;
      continue;
    }
    // Backslash escape.
    ++pos_;
    if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing a string"));
    char e = text_[pos_++];
    switch (e) {
      case '"': keep("\""); break;
      case '\\': keep("\\"); break;
      case '/': keep("/"); break;
      case 'b': keep("\b"); break;
      case 'f': keep("\f"); break;
      case 'n': keep("\n"); break;
      case 'r': keep("\r"); break;
      case 't': keep("\t"); break;
      case 'u': {
        auto hex4 = [&]() -> Read<std::uint32_t> {
          std::uint32_t v = 0;
          for (int i = 0; i < 4; ++i) {
            if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing a string"));
            int d = hex_digit(text_[pos_++]);
            if (d < 0) return std::unexpected(error("invalid escape"));
            v = v * 16 + static_cast<std::uint32_t>(d);
          }
          return v;
        };
        auto first = hex4();
        if (!first) return std::unexpected(first.error());
        std::uint32_t cp = *first;
        if (cp >= 0xDC00 && cp <= 0xDFFF)
          return std::unexpected(error("lone trailing surrogate in hex escape"));
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
            // Steps over the byte found in place of the second escape, for the column, unless the
            // text has ended.
            if (pos_ < text_.size()) ++pos_;
            return std::unexpected(error("lone leading surrogate in hex escape"));
          }
          pos_ += 2;
          auto second = hex4();
          if (!second) return std::unexpected(second.error());
          if (*second < 0xDC00 || *second > 0xDFFF)
            return std::unexpected(error("lone leading surrogate in hex escape"));
          cp = 0x10000 + ((cp - 0xD800) << 10) + (*second - 0xDC00);
        }
        if (out) append_utf8(*out, cp);
        break;
      }
      default: return std::unexpected(error("invalid escape"));
    }
  }
}

// Checks the grammar of a number and returns its characters as a view into the text. No value is
// computed, so a number too large for any type still passes here. pos_ must be on a minus sign or
// a digit.
Read<std::string_view> Reader::number_text(bool& integral) {
  std::size_t start = pos_;
  if (text_[pos_] == '-') ++pos_;
  auto digit_at = [&](std::size_t i) { return i < text_.size() && text_[i] >= '0' && text_[i] <= '9'; };
  if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing a value"));
  if (!digit_at(pos_)) {
    ++pos_;
    return std::unexpected(error("invalid number"));
  }
  // A leading zero stands alone before a dot or exponent: 0.5 passes, 01 doesn't.
  if (text_[pos_] == '0') {
    ++pos_;
    if (digit_at(pos_)) {
      ++pos_;
      return std::unexpected(error("invalid number"));
    }
  } else {
    while (digit_at(pos_)) ++pos_;
  }
  // Tells of the spelling, not the value: 1.0 and 1e2 both end up as not integral.
  integral = true;
  if (pos_ < text_.size() && text_[pos_] == '.') {
    integral = false;
    ++pos_;
    if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing a value"));
    if (!digit_at(pos_)) {
      ++pos_;
      return std::unexpected(error("invalid number"));
    }
    while (digit_at(pos_)) ++pos_;
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    integral = false;
    ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing a value"));
    if (!digit_at(pos_)) {
      ++pos_;
      return std::unexpected(error("invalid number"));
    }
    while (digit_at(pos_)) ++pos_;
  }
  return text_.substr(start, pos_ - start);
}

// An integer without a sign goes to `u`, one with a minus to `i`, and the rest to `f`; `type` says
// which of them holds the value. An integer that doesn't fit falls through to the double:
// 18446744073709551616, one above the largest unsigned 64-bit value, comes back as floating.
Read<Reader::Number> Reader::number() {
  bool integral = true;
  auto text = number_text(integral);
  if (!text) return std::unexpected(text.error());
  bool negative = text->front() == '-';
  Number n;
  n.text = *text;
  const char* first = n.text.data();
  const char* last = first + n.text.size();
  if (integral) {
    if (!negative) {
      auto [p, ec] = std::from_chars(first, last, n.u);
      if (ec == std::errc() && p == last) {
        n.type = Number::Type::unsigned_;
        return n;
      }
    } else {
      auto [p, ec] = std::from_chars(first, last, n.i);
      if (ec == std::errc() && p == last) {
        n.type = Number::Type::negative;
        return n;
      }
    }
  }
  auto [p, ec] = std::from_chars(first, last, n.f);
  if (ec == std::errc::result_out_of_range) {
    // Underflow (a negative exponent) reads as zero; overflow is out of range.
    auto e = n.text.find_first_of("eE");
    // from_chars reports the same error for too small and too large, so the exponent's sign
    // decides: 1e-400 reads as zero, 1e400 is refused.
    bool tiny = e != std::string_view::npos && e + 1 < n.text.size() && n.text[e + 1] == '-';
    if (!tiny) return std::unexpected(error("number out of range"));
    n.f = negative ? -0.0 : 0.0;
  } else if (ec != std::errc() || std::isinf(n.f)) {
    return std::unexpected(error("number out of range"));
  }
  n.type = Number::Type::floating;
  return n;
}

// Consumes a scalar of the wrong kind to quote it in the message, which puts the column behind it;
// a container is named but not entered. If the scalar is malformed itself, that error is returned
// instead. prepare_value() must have run.
ReadError Reader::invalid_type(std::string_view expected) {
  std::string found;
  switch (peek_kind()) {
    case Kind::end: return error("EOF while parsing a value");
    case Kind::invalid:
      ++pos_;
      return error("expected value");
    case Kind::array: return error("invalid type: sequence, expected " + std::string(expected));
    case Kind::object: return error("invalid type: map, expected " + std::string(expected));
    case Kind::null:
      if (auto l = literal("null"); !l) return l.error();
      found = "null";
      break;
    case Kind::boolean: {
      // Noted now, because literal() moves pos_ off the first letter.
      bool value = text_[pos_] == 't';
      if (auto l = literal(value ? "true" : "false"); !l) return l.error();
      found = value ? "boolean `true`" : "boolean `false`";
      break;
    }
    case Kind::number: {
      auto n = number();
      if (!n) return n.error();
      found = (n->type == Number::Type::floating ? "floating point `" : "integer `") +
              std::string(n->text) + "`";
      break;
    }
    case Kind::string: {
      std::string s;
      if (auto r = read_string_into(&s); !r) return r.error();
      found = "string \"" + s + "\"";
      break;
    }
  }
  return error("invalid type: " + found + ", expected " + std::string(expected));
}

// The number has been read by now, so the column is the one behind it.
ReadError Reader::invalid_value(const Number& n, std::string_view expected) const {
  return error("invalid value: integer `" + std::string(n.text) + "`, expected " +
               std::string(expected));
}

Read<bool> Reader::boolean() {
  if (auto p = prepare_value(); !p) return std::unexpected(p.error());
  if (pos_ < text_.size() && text_[pos_] == 't') {
    if (auto l = literal("true"); !l) return std::unexpected(l.error());
    return true;
  }
  if (pos_ < text_.size() && text_[pos_] == 'f') {
    if (auto l = literal("false"); !l) return std::unexpected(l.error());
    return false;
  }
  // Reached at the end of the text too, which invalid_type() reports as EOF.
  return std::unexpected(invalid_type("a boolean"));
}

Read<std::string> Reader::string() {
  if (auto p = prepare_value(); !p) return std::unexpected(p.error());
  if (peek_kind() != Kind::string) return std::unexpected(invalid_type("a string"));
  std::string out;
  if (auto r = read_string_into(&out); !r) return std::unexpected(r.error());
  return out;
}

// Shared by the sized integer reads; `expected` names their type in errors. Integers beyond 64
// bits arrive as floating and are refused here along with 1.0.
Read<Reader::Number> Reader::integer_number(std::string_view expected) {
  if (auto p = prepare_value(); !p) return std::unexpected(p.error());
  if (peek_kind() != Kind::number) return std::unexpected(invalid_type(expected));
  auto n = number();
  if (!n) return n;
  if (n->type == Number::Type::floating)
    return std::unexpected(error("invalid type: floating point `" + std::string(n->text) +
                                 "`, expected " + std::string(expected)));
  return n;
}

Read<std::uint64_t> Reader::u64() {
  auto n = integer_number("u64");
  if (!n) return std::unexpected(n.error());
  if (n->type == Number::Type::negative) return std::unexpected(invalid_value(*n, "u64"));
  return n->u;
}

Read<std::uint32_t> Reader::u32() {
  auto n = integer_number("u32");
  if (!n) return std::unexpected(n.error());
  // The sign is tested first, because number() puts a value in `u` only for unsigned results.
  if (n->type == Number::Type::negative || n->u > UINT32_MAX)
    return std::unexpected(invalid_value(*n, "u32"));
  return static_cast<std::uint32_t>(n->u);
}

Read<std::uint16_t> Reader::u16() {
  auto n = integer_number("u16");
  if (!n) return std::unexpected(n.error());
  if (n->type == Number::Type::negative || n->u > UINT16_MAX)
    return std::unexpected(invalid_value(*n, "u16"));
  return static_cast<std::uint16_t>(n->u);
}

Read<std::uint8_t> Reader::u8() {
  auto n = integer_number("u8");
  if (!n) return std::unexpected(n.error());
  if (n->type == Number::Type::negative || n->u > UINT8_MAX)
    return std::unexpected(invalid_value(*n, "u8"));
  return static_cast<std::uint8_t>(n->u);
}

Read<std::int64_t> Reader::i64() {
  auto n = integer_number("i64");
  if (!n) return std::unexpected(n.error());
  if (n->type == Number::Type::negative) return n->i;
  // Tested before the cast: 9223372036854775808 fits `u` but not the signed result.
  if (n->u > static_cast<std::uint64_t>(INT64_MAX)) return std::unexpected(invalid_value(*n, "i64"));
  return static_cast<std::int64_t>(n->u);
}

Read<double> Reader::f64() {
  if (auto p = prepare_value(); !p) return std::unexpected(p.error());
  if (peek_kind() != Kind::number) return std::unexpected(invalid_type("f64"));
  auto n = number();
  if (!n) return std::unexpected(n.error());
  switch (n->type) {
    // Above 2^53 not every integer has a double of its own, so the result may be rounded.
    case Number::Type::unsigned_: return static_cast<double>(n->u);
    case Number::Type::negative: return static_cast<double>(n->i);
    case Number::Type::floating: return n->f;
  }
  return n->f;
}

bool Reader::null() {
  // A read that finds no null must leave the text as it was: a missing colon skipped
  // here would let `{"k" x:1}` pass for an object.
  const std::size_t pos = pos_;
  const bool colon_pending = colon_pending_;
  // Matches four bytes and looks no further; in `nullx` the x is left for the next read to refuse.
  if (prepare_value() && text_.substr(pos_, 4) == "null") {
    pos_ += 4;
    return true;
  }
  pos_ = pos;
  colon_pending_ = colon_pending;
  return false;
}

// Returns the position of the string in `names`, so the order of the caller's list gives the
// result its meaning. The match is exact, case included.
Read<std::size_t> Reader::variant(std::initializer_list<std::string_view> names) {
  auto s = string();
  if (!s) return std::unexpected(s.error());
  std::size_t index = 0;
  for (auto name : names) {
    if (*s == name) return index;
    ++index;
  }
  std::string message = "unknown variant `" + *s + "`, ";
  if (names.size() == 0) {
    message += "there are no variants";
  } else if (names.size() == 1) {
    message += "expected `" + std::string(*names.begin()) + "`";
  } else if (names.size() == 2) {
    message += "expected `" + std::string(*names.begin()) + "` or `" +
               std::string(*(names.begin() + 1)) + "`";
  } else {
    message += "expected one of ";
    bool first = true;
    for (auto name : names) {
      if (!first) message += ", ";
      message += "`" + std::string(name) + "`";
      first = false;
    }
  }
  return std::unexpected(error(message));
}

// Opens a container whose bracket is at pos_. first_.size() is the number already open. The true
// pushed for the new one tells next_key() and next_element() that no comma is due yet; they pop it
// at the closing bracket.
Read<void> Reader::enter(std::size_t max_depth) {
  if (first_.size() + 1 >= max_depth) {
    ++pos_;
    return std::unexpected(error("recursion limit exceeded"));
  }
  ++pos_;
  first_.push_back(true);
  return {};
}

// After success the caller goes on with next_key(), reading or skipping each member's value, until
// it gets nullopt. Stopping earlier would leave this object's flag on first_, where the enclosing
// container expects its own.
Read<void> Reader::begin_object(std::string_view expected) {
  if (auto p = prepare_value(); !p) return p;
  if (peek_kind() != Kind::object) return std::unexpected(invalid_type(expected));
  return enter(kDepthLimit);
}

// Needs an open object, since it looks at first_.back(). The view points into key_, which the next
// call overwrites, even one for a nested object, so a key still needed after its value is read has
// to be copied.
Read<std::optional<std::string_view>> Reader::next_key() {
  skip_white_space();
  if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing an object"));
  char c = text_[pos_];
  if (first_.back()) {
    if (c == '}') {
      ++pos_;
      first_.pop_back();
      return std::nullopt;
    }
    first_.back() = false;
  } else {
    if (c == '}') {
      ++pos_;
      first_.pop_back();
      return std::nullopt;
    }
    // Moves on before the test: a comma is then behind, and a wrong byte is counted in the column.
    ++pos_;
    if (c != ',') return std::unexpected(error("expected `,` or `}`"));
    skip_white_space();
    if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing an object"));
    c = text_[pos_];
    if (c == '}') {
      ++pos_;
      return std::unexpected(error("trailing comma"));
    }
  }
  if (c != '"') {
    ++pos_;
    return std::unexpected(error("key must be a string"));
  }
  if (auto r = read_string_into(&key_); !r) return std::unexpected(r.error());
  colon_pending_ = true;
  return std::string_view(key_);
}

Read<void> Reader::begin_array(std::string_view expected) {
  if (auto p = prepare_value(); !p) return p;
  if (peek_kind() != Kind::array) return std::unexpected(invalid_type(expected));
  return enter(kDepthLimit);
}

// True means that an element is due at pos_, not that a valid one is there: for `[,` it returns
// true and the read of the value fails. False means that the array is closed and its flag popped.
// Needs an open array.
Read<bool> Reader::next_element() {
  skip_white_space();
  if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing a list"));
  char c = text_[pos_];
  if (c == ']') {
    ++pos_;
    first_.pop_back();
    return false;
  }
  if (first_.back()) {
    first_.back() = false;
    return true;
  }
  ++pos_;
  if (c != ',') return std::unexpected(error("expected `,` or `]`"));
  skip_white_space();
  // If the text ends after the comma this still returns true, and the read of the element reports
  // the EOF.
  if (pos_ < text_.size() && text_[pos_] == ']') {
    ++pos_;
    return std::unexpected(error("trailing comma"));
  }
  return true;
}

Read<void> Reader::skip() {
  if (auto p = prepare_value(); !p) return p;
  return scan_value();
}

// Checks one value without building it; white space and a pending colon are behind.
Read<void> Reader::scan_value() {
  switch (peek_kind()) {
    case Kind::end: return std::unexpected(error("EOF while parsing a value"));
    case Kind::invalid:
      ++pos_;
      return std::unexpected(error("expected value"));
    case Kind::null: return literal("null");
    case Kind::boolean: return literal(text_[pos_] == 't' ? "true" : "false");
    case Kind::number: {
      bool integral = true;
      // Just the grammar counts here, so 1e400 can be skipped although number() refuses it.
      if (auto n = number_text(integral); !n) return std::unexpected(n.error());
      return {};
    }
    case Kind::string: return scan_string();
    case Kind::array: {
      if (auto entered = enter(kDepthLimit); !entered) return entered;
      for (;;) {
        auto more = next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) return {};
        skip_white_space();
        if (auto element = scan_value(); !element) return element;
      }
    }
    case Kind::object: {
      if (auto entered = enter(kDepthLimit); !entered) return entered;
      // Holds copies, as key_ changes with the next key. Each object has a set of its own, so a
      // nested object may use an outer name again.
      std::unordered_set<std::string> names;
      for (;;) {
        auto key = next_key();
        if (!key) return std::unexpected(key.error());
        if (!*key) return {};
        // With repeats_in_skipped_ set, nothing goes into the set and repeated names pass.
        if (!repeats_in_skipped_ && !names.emplace(**key).second)
          return std::unexpected(duplicate_field(**key));
        if (auto member = prepare_value(); !member) return member;
        if (auto member = scan_value(); !member) return member;
      }
    }
  }
  return {};
}

// The limit counts from this value, whatever containers are open around it, and the container that
// would reach max_depth is refused: 3 lets [[1]] through and stops [[[1]]], while 1 allows scalars
// only.
Read<nlohmann::json> Reader::value(std::size_t max_depth) {
  return value_at(0, max_depth);
}

// Reads one value of any kind. `depth` counts the containers already open around it.
Read<nlohmann::json> Reader::value_at(std::size_t depth, std::size_t max_depth) {
  if (auto p = prepare_value(); !p) return std::unexpected(p.error());
  switch (peek_kind()) {
    case Kind::end: return std::unexpected(error("EOF while parsing a value"));
    case Kind::invalid:
      ++pos_;
      return std::unexpected(error("expected value"));
    case Kind::null:
      if (auto l = literal("null"); !l) return std::unexpected(l.error());
      // nullptr turns into a JSON null, a value like any other, and not into a failure.
      return nullptr;
    case Kind::boolean: {
      // boolean() calls prepare_value() again, which finds the colon and white space already
      // behind.
      auto b = boolean();
      if (!b) return std::unexpected(b.error());
      return *b;
    }
    case Kind::number: {
      auto n = number();
      if (!n) return std::unexpected(n.error());
      switch (n->type) {
        // Parentheses, because braces could make a one-element array of the value.
        case Number::Type::unsigned_: return nlohmann::json(n->u);
        case Number::Type::negative: return nlohmann::json(n->i);
        case Number::Type::floating: return nlohmann::json(n->f);
      }
      return nullptr;
    }
    case Kind::string: {
      std::string s;
      if (auto r = read_string_into(&s); !r) return std::unexpected(r.error());
      return nlohmann::json(std::move(s));
    }
    case Kind::array: {
      // The same test as in enter(), but with the depth inside this value and the caller's limit;
      // enter() would also count the containers around it. The flag is therefore pushed here, for
      // next_element() to use and pop.
      if (depth + 1 >= max_depth) {
        ++pos_;
        return std::unexpected(error("recursion limit exceeded"));
      }
      ++pos_;
      first_.push_back(true);
      nlohmann::json out = nlohmann::json::array();
      for (;;) {
        auto more = next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) return out;
        auto element = value_at(depth + 1, max_depth);
        if (!element) return element;
        out.push_back(std::move(*element));
      }
    }
    case Kind::object: {
      if (depth + 1 >= max_depth) {
        ++pos_;
        return std::unexpected(error("recursion limit exceeded"));
      }
      ++pos_;
      first_.push_back(true);
      nlohmann::json out = nlohmann::json::object();
      for (;;) {
        auto key = next_key();
        if (!key) return std::unexpected(key.error());
        if (!*key) return out;
        // Copied before the member is read, because the keys of a nested object overwrite key_.
        std::string name(**key);
        // Tested before the value is read, so the column is the one behind the repeated name.
        // Without it, emplace would keep the first member and drop the second without a word.
        if (out.contains(name)) return std::unexpected(duplicate_field(name));
        auto member = value_at(depth + 1, max_depth);
        if (!member) return member;
        out.emplace(std::move(name), std::move(*member));
      }
    }
  }
  return nullptr;
}

// Nothing but white space may follow the last value read: `{} x` is refused at the x.
Read<void> Reader::end() {
  skip_white_space();
  if (pos_ < text_.size()) {
    ++pos_;
    return std::unexpected(error("trailing characters"));
  }
  return {};
}

// Accepts a value of any kind at the top, scalars included. Nesting counts from the outermost
// container, so max_depth holds for the whole text.
Read<nlohmann::json> parse_value(std::string_view text, std::size_t max_depth) {
  return read_document(text, [&](Reader& r) { return r.value(max_depth); });
}

}  // namespace zembrot::json

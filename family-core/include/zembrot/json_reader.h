#pragma once
// The one strict JSON reader of the project.
//
// Records are read straight from the text by a cursor, the way a typed decoder walks a
// document: the first fault ends the read, and its message ends with
// " at line L column C" naming the last byte read (1-based, column in bytes).
//
// Strictness: a member handled twice in one object is refused ("duplicate field `k`"),
// unknown members are skipped at any depth, integers are checked against their exact
// range, strings must be well-formed UTF-8 with no lone surrogate escapes, and only
// space, tab, line feed and carriage return may surround the value.
//
// Messages: "missing field `k`", "duplicate field `k`",
// "unknown variant `s`, expected one of `a`, `b`, `c`" ("expected `a` or `b`" for two),
// "invalid type: F, expected E", "invalid value: integer `N`, expected W",
// "trailing characters", "EOF while parsing a value" (an object, a list, a string).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace zembrot::json {

struct ReadError {
  std::string message;  // complete, position included
};

template <class T>
using Read = std::expected<T, ReadError>;

enum class Duplicates { reject, later_wins };

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Scalars. Each skips white space and reads one value; a value of another kind fails
  // with "invalid type: <found>, expected <what>".
  Read<bool> boolean();
  Read<std::string> string();
  Read<std::uint8_t> u8();
  Read<std::uint16_t> u16();
  Read<std::uint32_t> u32();
  Read<std::uint64_t> u64();
  Read<std::int64_t> i64();
  Read<double> f64();

  // Consumes a null when one comes next and says so. Otherwise it consumes nothing, not
  // even the colon before the value: any other value, or a fault, is left whole for the
  // following read to find.
  bool null();

  // One of the given names, as a string; anything else fails with the unknown-variant
  // message. Returns the index of the name.
  Read<std::size_t> variant(std::initializer_list<std::string_view> names);

  // An object. `member(key)` is called for each key with the reader placed before the
  // value; it reads the value and returns true, or returns false to have the value
  // skipped. A key handled twice is a "duplicate field" unless `duplicates` is
  // later_wins (map-like members). `expected` names the record for the invalid-type
  // message ("struct Listing", "a map").
  template <class F>
  Read<void> object(std::string_view expected, F&& member,
                    Duplicates duplicates = Duplicates::reject);

  // An array; `element()` reads one element.
  template <class F>
  Read<void> array(std::string_view expected, F&& element);

  // Skips one value of any kind by scanning it: syntax, UTF-8 and the nesting cap are
  // checked, nothing is built, so a number of any size or (unless refused below) a
  // repeated member inside it is no fault.
  Read<void> skip();

  // From now on a member named twice in an object inside a skipped value fails the
  // read as well. For files that only we write, where a repeat anywhere means damage.
  void refuse_repeats_in_skipped_values() { repeats_in_skipped_ = false; }

  // A generic value, nested at most `max_depth` arrays and objects deep (deeper fails
  // with "recursion limit exceeded"). Numbers come out as unsigned, signed or floating
  // as written; a repeated member is a "duplicate field".
  Read<nlohmann::json> value(std::size_t max_depth = 128);

  // After the value: only white space may follow ("trailing characters").
  Read<void> end();

  // A fault at the last byte read, with the position appended.
  ReadError error(std::string_view what) const;
  ReadError missing_field(std::string_view key) const;
  ReadError duplicate_field(std::string_view key) const;

  // Low-level steps used by object() and array().
  Read<void> begin_object(std::string_view expected);
  // The next key (valid until the next read), or none at the closing brace.
  Read<std::optional<std::string_view>> next_key();
  Read<void> begin_array(std::string_view expected);
  // Whether another element follows (false at the closing bracket).
  Read<bool> next_element();

  std::size_t offset() const { return pos_; }

 private:
  enum class Kind { null, boolean, number, string, array, object, end, invalid };
  Kind peek_kind();
  void skip_white_space();
  Read<void> literal(std::string_view word);
  // Reads a string into `out`, or only checks it when `out` is null.
  Read<void> read_string_into(std::string* out);
  struct Number {
    enum class Type { unsigned_, negative, floating } type;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
    std::string_view text;
  };
  Read<Number> number();
  // The text of one number, checked for syntax only; `integral` says whether it has
  // neither fraction nor exponent.
  Read<std::string_view> number_text(bool& integral);
  Read<void> scan_value();
  Read<void> scan_string() { return read_string_into(nullptr); }
  Read<Number> integer_number(std::string_view expected);
  ReadError invalid_type(std::string_view expected);
  ReadError invalid_value(const Number& n, std::string_view expected) const;
  Read<nlohmann::json> value_at(std::size_t depth, std::size_t max_depth);

  Read<void> prepare_value();
  Read<void> enter(std::size_t max_depth);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::vector<bool> first_;     // per open container: no member or element read yet
  bool colon_pending_ = false;  // a key was read; its ':' comes before the value
  std::string key_;
  bool repeats_in_skipped_ = true;
};

// Reads one whole document with `read(reader)`, then checks that nothing follows.
template <class F>
auto read_document(std::string_view text, F&& read) -> decltype(read(std::declval<Reader&>())) {
  Reader reader(text);
  auto value = read(reader);
  if (!value) return value;
  if (auto done = reader.end(); !done) return std::unexpected(done.error());
  return value;
}

// Reads a generic value that must be the whole text.
Read<nlohmann::json> parse_value(std::string_view text, std::size_t max_depth = 128);

template <class F>
Read<void> Reader::object(std::string_view expected, F&& member, Duplicates duplicates) {
  if (auto begun = begin_object(expected); !begun) return begun;
  // The names handled so far, in a hash set: an object of many members is read in
  // linear time.
  std::unordered_set<std::string> handled;
  for (;;) {
    auto key = next_key();
    if (!key) return std::unexpected(key.error());
    if (!*key) return {};
    std::string owned(**key);
    if (duplicates == Duplicates::reject && handled.contains(owned))
      return std::unexpected(duplicate_field(owned));
    Read<bool> taken = member(std::string_view(owned));
    if (!taken) return std::unexpected(taken.error());
    if (*taken) {
      if (duplicates == Duplicates::reject) handled.insert(std::move(owned));
    } else if (auto skipped = skip(); !skipped) {
      return skipped;
    }
  }
}

template <class F>
Read<void> Reader::array(std::string_view expected, F&& element) {
  if (auto begun = begin_array(expected); !begun) return begun;
  for (;;) {
    auto more = next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
    if (Read<void> one = element(); !one) return one;
  }
}

}  // namespace zembrot::json

/*
 * Checks the JSON reader through values and the exact text of its errors, including line and
 * column. Typed reads go through `read_document`, which hands a `Reader` to a callback and then
 * refuses text left after the value; `read_item` is the sample callback for a struct. Untyped
 * reads go through `parse_value`. Both report failure in the returned result, so a test takes
 * either the value or `error().message`.
 */
#include "zembrot/json_reader.h"

#include <gtest/gtest.h>

namespace zembrot::json {
namespace {

struct Item {
  std::uint64_t size = 0;
  std::string url;
};

Read<Item> read_item(Reader& r) {
  Item item;
  // Presence needs its own flags, because a size of 0 or an empty url could also have been read
  // from the text.
  bool has_url = false, has_size = false;
  // Answering false marks a key as unknown: the reader then passes over its value, however nested,
  // as the "x" case below shows. Repeated keys are refused by `object` itself, since nothing here
  // looks at the flags.
  auto ok = r.object("struct Item", [&](std::string_view key) -> Read<bool> {
    if (key == "url") {
      auto v = r.string();
      if (!v) return std::unexpected(v.error());
      item.url = *v;
      has_url = true;
      return true;
    }
    if (key == "size") {
      auto v = r.u64();
      if (!v) return std::unexpected(v.error());
      item.size = *v;
      has_size = true;
      return true;
    }
    return false;
  });
  if (!ok) return std::unexpected(ok.error());
  // Checked in this order, so an object lacking both fields is reported for `url`.
  if (!has_url) return std::unexpected(r.missing_field("url"));
  if (!has_size) return std::unexpected(r.missing_field("size"));
  return item;
}

std::string item_error(std::string_view text) {
  auto r = read_document(text, read_item);
  return r ? std::string("ok") : r.error().message;
}

TEST(JsonReader, TypedFaultsNameTheLastByteRead) {
  // Columns count bytes from 1. In the first case the number fills columns 19 and 20, so the fault
  // is at 20; a missing field points at the closing brace, and column 0 means nothing was consumed
  // yet.
  struct Case {
    std::string_view text, message;
  } cases[] = {
      {R"({"url":"u","size":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 20"},
      {R"({"url":"u","size":1.5})", "invalid type: floating point `1.5`, expected u64 at line 1 column 21"},
      {R"({"url":"u","size":1e2})", "invalid type: floating point `1e2`, expected u64 at line 1 column 21"},
      {R"({"url":"u"})", "missing field `size` at line 1 column 11"},
      {R"({"url":"u","url":"v","size":1})", "duplicate field `url` at line 1 column 16"},
      {R"({"url":"u","size":1}x)", "trailing characters at line 1 column 21"},
      {"{\"url\":\"u\",\"size\":1}\n\nx", "trailing characters at line 3 column 1"},
      {R"({"url":null,"size":1})", "invalid type: null, expected a string at line 1 column 11"},
      {R"({"url":"u","size":18446744073709551616})",
       "invalid type: floating point `18446744073709551616`, expected u64 at line 1 column 38"},
      {R"([1])", "invalid type: sequence, expected struct Item at line 1 column 0"},
      {R"({"url":"u","size":1)", "EOF while parsing an object at line 1 column 19"},
      {R"({"url":"u","x":[1,{"y":[]}],"size":1})", "ok"},
      {"{\"url\":\"\xC3\x28\",\"size\":1}", "invalid unicode code point at line 1 column 9"},
  };
  for (const auto& c : cases) EXPECT_EQ(item_error(c.text), c.message) << c.text;
}

TEST(JsonReader, RangesAreExact) {
  EXPECT_FALSE(read_document("256", [](Reader& r) { return r.u8(); }));
  EXPECT_EQ(*read_document("255", [](Reader& r) { return r.u8(); }), 255);
  // One past the i64 maximum still fits a u64, so it is reported as an integer out of range,
  // whereas 2^64 above is reported as floating point.
  EXPECT_EQ(*read_document("-9223372036854775808", [](Reader& r) { return r.i64(); }), INT64_MIN);
  EXPECT_EQ(read_document("9223372036854775808", [](Reader& r) { return r.i64(); }).error().message,
            "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19");
  EXPECT_EQ(*read_document("18446744073709551615", [](Reader& r) { return r.u64(); }), UINT64_MAX);
}

TEST(JsonReader, GenericValuesRefuseWhatIsAmbiguous) {
  EXPECT_EQ(parse_value(R"({"a":1,"a":1})").error().message, "duplicate field `a` at line 1 column 10");
  // Half a surrogate pair is no character; the full pair below joins into U+1F600, four bytes in
  // UTF-8.
  EXPECT_FALSE(parse_value(R"("\ud800")"));
  EXPECT_FALSE(parse_value(R"("\udc00")"));
  EXPECT_FALSE(parse_value("\"\xC3\x28\""));
  EXPECT_FALSE(parse_value("1e400"));
  EXPECT_FALSE(parse_value("{} 1"));
  EXPECT_FALSE(parse_value("\f1"));
  EXPECT_EQ(*parse_value(R"("\ud83d\ude00")"), "\xF0\x9F\x98\x80");
  auto v = parse_value(R"({"b":[1,-2,2.5,true,null],"a":"x"})");
  ASSERT_TRUE(v);
  EXPECT_TRUE((*v)["b"][0].is_number_unsigned());
  EXPECT_TRUE((*v)["b"][1].is_number_integer());
  // Keys come out sorted, not in the order read.
  EXPECT_EQ(v->dump(), R"({"a":"x","b":[1,-2,2.5,true,null]})");
}

TEST(JsonReader, NestingLimit) {
  auto nested = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
  EXPECT_TRUE(parse_value(nested(127)));
  EXPECT_FALSE(parse_value(nested(128)));
}

TEST(JsonReader, Variants) {
  auto channel = [](std::string_view text) {
    return read_document(text, [](Reader& r) { return r.variant({"stable", "beta", "alpha"}); });
  };
  // The answer is the position in the list, so reordering the names changes it.
  EXPECT_EQ(*channel(R"("beta")"), 1u);
  EXPECT_EQ(channel(R"("nightly")").error().message,
            "unknown variant `nightly`, expected one of `stable`, `beta`, `alpha` at line 1 column 9");
  auto two = read_document(R"("c")", [](Reader& r) { return r.variant({"a", "b"}); });
  EXPECT_EQ(two.error().message, "unknown variant `c`, expected `a` or `b` at line 1 column 3");
}

}  // namespace
}  // namespace zembrot::json

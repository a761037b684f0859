// The schema subset: the shared case file (also run through ajv by
// peers/schema_ajv.cjs), and the rules no file expresses well.

#include <filesystem>
#include <gtest/gtest.h>

#include "schema/validate.h"
#include "zembrot/atomic_file.h"
#include "zembrot/json_reader.h"

namespace zembrot::local_server::schema {
namespace {

using nlohmann::json;

json read_json(std::string_view text) {
  auto parsed = zembrot::json::parse_value(text);
  if (!parsed) throw std::runtime_error(parsed.error().message);
  return *parsed;
}

std::string verdict(const json& schema, const json& value) {
  auto checked = validate(schema, value);
  return checked ? "valid" : checked.error().text();
}

TEST(Schema, AgreesWithTheCaseFile) {
  const std::filesystem::path cases = std::filesystem::path(ZEMBROT_TEST_DIR) / "schema_cases.json";
  auto text = zembrot::read_file(cases);
  ASSERT_TRUE(text) << "can't read " << cases;
  json file = read_json(*text);
  ASSERT_GT(file["cases"].size(), 50u);
  for (const auto& c : file["cases"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    auto checked = validate(c["schema"], c["value"]);
    EXPECT_EQ(checked.has_value(), c["valid"].get<bool>()) << (checked ? "" : checked.error().text());
    if (c.contains("error") && !checked) {
      EXPECT_EQ(checked.error().text(), c["error"].get<std::string>());
    }
  }
}

// An object nested `levels` deep under member "a", with `innermost` at the bottom.
json nested(std::size_t levels, json innermost) {
  json value = std::move(innermost);
  for (std::size_t i = 0; i < levels; ++i) value = json{{"a", std::move(value)}};
  return value;
}

// The same shape of schema: "properties": {"a": …} at every level.
json nested_schema(std::size_t levels, json innermost) {
  json schema = std::move(innermost);
  for (std::size_t i = 0; i < levels; ++i) schema = json{{"properties", json{{"a", std::move(schema)}}}};
  return schema;
}

std::string path_of(std::size_t levels) {
  std::string path;
  for (std::size_t i = 0; i < levels; ++i) path += "/a";
  return path;
}

TEST(Schema, StopsAtObjectSchemasBeyondDepth32) {
  // Depth 32 is still examined: its fault is the real one.
  EXPECT_EQ(verdict(nested_schema(32, json{{"type", "string"}}), nested(32, 1)), path_of(32) + ": expected a string");
  // Depth 33 is not, whatever the schema says there.
  EXPECT_EQ(verdict(nested_schema(33, json{{"type", "integer"}}), nested(33, 1)),
            path_of(33) + ": the value is nested too deeply");
  EXPECT_EQ(verdict(nested_schema(33, json::object()), nested(33, 1)), path_of(33) + ": the value is nested too deeply");
  // Boolean schemas still apply there.
  EXPECT_EQ(verdict(nested_schema(33, true), nested(33, 1)), "valid");
  EXPECT_EQ(verdict(nested_schema(33, false), nested(33, 1)), path_of(33) + ": no value is allowed here");
  // Depth counts array elements too.
  json items = json{{"type", "integer"}};
  for (int i = 0; i < 33; ++i) items = json{{"items", std::move(items)}};
  json value = 1;
  for (int i = 0; i < 33; ++i) value = json::array({std::move(value)});
  std::string zeros;
  for (int i = 0; i < 33; ++i) zeros += "/0";
  EXPECT_EQ(verdict(items, value), zeros + ": the value is nested too deeply");
}

TEST(Schema, EqualityKeepsUnsignedAndSignedApart) {
  const json max_unsigned = std::numeric_limits<std::uint64_t>::max();
  EXPECT_FALSE(json_equal(max_unsigned, json(-1)));
  EXPECT_TRUE(max_unsigned == json(-1)) << "nlohmann's own == is the trap this avoids";
  EXPECT_TRUE(json_equal(max_unsigned, max_unsigned));
  EXPECT_TRUE(json_equal(json(1), json(1.0)));
  EXPECT_TRUE(json_equal(json(std::int64_t{-3}), json(-3.0)));
  EXPECT_TRUE(json_equal(json(std::uint64_t{9223372036854775807u}), json(std::int64_t{9223372036854775807})));
  EXPECT_FALSE(json_equal(json(9007199254740993), json(9007199254740992))) << "integers compare exactly";
  EXPECT_FALSE(json_equal(json("1"), json(1)));
  EXPECT_FALSE(json_equal(json(true), json(1)));
  EXPECT_FALSE(json_equal(json::array({1}), json::object()));
}

TEST(Schema, MessagesWriteMembersAsCompactJson) {
  EXPECT_EQ(verdict(read_json(R"({"enum":[{"b":1,"a":[true,null]},"x\"y",-0.5]})"), json(1)),
            R"(must be one of {"a":[true,null],"b":1}, "x\"y", -0.5)");
}

}  // namespace
}  // namespace zembrot::local_server::schema

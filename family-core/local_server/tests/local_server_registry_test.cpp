// The host's actions and resources: every fault found at construction with its exact
// message, only the first reported, schema texts before everything else.

#include <gtest/gtest.h>

#include <regex>

#include "ffi/adaptors.h"
#include "registry/registry.h"

namespace zembrot::local_server {
namespace {

using ffi::local_server::build_registry;

LocalAction action(std::string name) {
  return LocalAction{.name = std::move(name),
                     .title = "Add item",
                     .description = "Adds an item to the list.",
                     .inputSchemaJson = R"({"type": "object"})",
                     .scope = "write"};
}

LocalResource resource(std::string uri) {
  return LocalResource{.uri = std::move(uri), .name = "Notes", .scope = "read"};
}

template <class F>
LocalAction action_with(F change) {
  LocalAction a = action("a");
  change(a);
  return a;
}

template <class F>
LocalResource resource_with(F change) {
  LocalResource r = resource("notes:x");
  change(r);
  return r;
}

// "" when the lists are accepted, else the InvalidConfiguration message.
std::string outcome(std::vector<LocalAction> actions, std::vector<LocalResource> resources = {}) {
  auto registry = build_registry(std::move(actions), std::move(resources));
  if (registry) return "";
  EXPECT_EQ(registry.error().kind, LocalServerError::Kind::InvalidConfiguration);
  return registry.error().message;
}

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(Registry, ActionFaults) {
  const std::string bad_title = "action `a`: the title must be 1 to 128 characters, without control characters";
  const std::string bad_description =
      "action `a`: the description must be 1 to 4096 characters, without control characters";
  const std::string bad_scope = "action `a`: the scope must match ^[a-z][a-z0-9_.:-]{0,63}$";
  const std::string bad_input = "action `a`: the input schema must be an object schema ({\"type\": \"object\", \u2026})";
  struct Case {
    const char* name;
    LocalAction action;
    std::string message;
  } cases[] = {
      {"a valid action", action("add_item"), ""},
      {"capital letter", action("Add_item"), "`Add_item` isn't a valid action name (snake_case, up to 64 characters)"},
      {"leading underscore", action("_add"), "`_add` isn't a valid action name (snake_case, up to 64 characters)"},
      {"leading digit", action("2fa"), "`2fa` isn't a valid action name (snake_case, up to 64 characters)"},
      {"a hyphen", action("add-item"), "`add-item` isn't a valid action name (snake_case, up to 64 characters)"},
      {"empty name", action(""), "`` isn't a valid action name (snake_case, up to 64 characters)"},
      {"64 characters", action("a" + repeated("b", 63)), ""},
      {"65 characters", action("a" + repeated("b", 64)),
       "`a" + repeated("b", 64) + "` isn't a valid action name (snake_case, up to 64 characters)"},
      {"title of 128 characters", action_with([](auto& a) { a.title = repeated("\u00e9", 128); }), ""},
      {"title of 129 characters", action_with([](auto& a) { a.title = repeated("\u00e9", 129); }), bad_title},
      {"empty title", action_with([](auto& a) { a.title = ""; }), bad_title},
      {"title of spaces", action_with([](auto& a) { a.title = "   "; }), bad_title},
      {"title of ideographic spaces", action_with([](auto& a) { a.title = "\u3000\u3000"; }), bad_title},
      {"title with a line break", action_with([](auto& a) { a.title = "Add\nitem"; }), ""},
      {"title with a tab", action_with([](auto& a) { a.title = "Add\titem"; }), bad_title},
      {"title with a carriage return", action_with([](auto& a) { a.title = "Add\ritem"; }), bad_title},
      {"title with DEL", action_with([](auto& a) { a.title = "Add\x7fitem"; }), bad_title},
      {"title with a C1 control", action_with([](auto& a) { a.title = "Add\u0085item"; }), bad_title},
      {"title that isn't UTF-8", action_with([](auto& a) { a.title = "Add \xff"; }), bad_title},
      {"description of 4096 characters", action_with([](auto& a) { a.description = repeated("x", 4096); }), ""},
      {"description of 4097 characters", action_with([](auto& a) { a.description = repeated("x", 4097); }),
       bad_description},
      {"scope calendar.read", action_with([](auto& a) { a.scope = "calendar.read"; }), ""},
      {"scope files:write", action_with([](auto& a) { a.scope = "files:write"; }), ""},
      {"scope x-y_z", action_with([](auto& a) { a.scope = "x-y_z"; }), ""},
      {"scope of 64 bytes", action_with([](auto& a) { a.scope = "s" + repeated("0", 63); }), ""},
      {"scope Read", action_with([](auto& a) { a.scope = "Read"; }), bad_scope},
      {"scope 1read", action_with([](auto& a) { a.scope = "1read"; }), bad_scope},
      {"scope with a space", action_with([](auto& a) { a.scope = "read all"; }), bad_scope},
      {"scope of 65 bytes", action_with([](auto& a) { a.scope = "s" + repeated("0", 64); }), bad_scope},
      {"input type as a list", action_with([](auto& a) { a.inputSchemaJson = R"({"type": ["object"]})"; }), bad_input},
      {"input without type", action_with([](auto& a) { a.inputSchemaJson = R"({"properties": {}})"; }), bad_input},
      {"input that is true", action_with([](auto& a) { a.inputSchemaJson = "true"; }), bad_input},
      {"output that isn't an object schema", action_with([](auto& a) { a.outputSchemaJson = R"({"type": "array"})"; }),
       "action `a`: the output schema must be an object schema ({\"type\": \"object\", \u2026})"},
      {"output object schema", action_with([](auto& a) { a.outputSchemaJson = R"({"type": "object"})"; }), ""},
      {"title comes before scope", action_with([](auto& a) {
         a.title = "";
         a.scope = "";
       }),
       bad_title},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome({c.action}), c.message);
  }
}

TEST(Registry, RepeatedActionsReportTheSecondAfterItsOwnChecks) {
  EXPECT_EQ(outcome({action("a"), action("b"), action("a")}), "action `a` is registered twice");
  auto second = action("a");
  second.title = "";
  EXPECT_EQ(outcome({action("a"), second}),
            "action `a`: the title must be 1 to 128 characters, without control characters");
}

TEST(Registry, SchemaTextsThatArentJsonComeFirst) {
  const std::regex position(".+ at line 1 column [0-9]+");
  auto bad_title = action("a");
  bad_title.title = "";
  auto broken = action("b");
  broken.inputSchemaJson = "{";
  auto message = outcome({bad_title, broken}, {resource("")});
  EXPECT_TRUE(message.starts_with("action `b`: the input schema isn't valid JSON: ")) << message;
  EXPECT_TRUE(std::regex_match(message, position)) << message;

  auto output = action("c");
  output.outputSchemaJson = R"({"type": "object", "type": "array"})";
  message = outcome({output});
  EXPECT_TRUE(message.starts_with("action `c`: the output schema isn't valid JSON: duplicate field `type`")) << message;
}

TEST(Registry, SchemasAreKeptWithSortedKeys) {
  auto a = action("a");
  a.inputSchemaJson = R"( {"type": "object", "required": ["z"], "properties": {"z": {}, "b": {"type": "string"}}} )";
  auto registry = build_registry({a}, {});
  ASSERT_TRUE(registry);
  EXPECT_EQ(registry->action("a")->input_schema.dump(),
            R"({"properties":{"b":{"type":"string"},"z":{}},"required":["z"],"type":"object"})");
}

TEST(Registry, ResourceFaults) {
  const std::string bad_uri_tail = "` isn't a valid resource URI (scheme:rest, printable ASCII, up to 2048 characters)";
  auto bad_uri = [&](const std::string& uri) { return "`" + uri + bad_uri_tail; };
  struct Case {
    const char* name;
    LocalResource resource;
    std::string message;
  } cases[] = {
      {"notes:today", resource("notes:today"), ""},
      {"a colon in the rest", resource("file:///tmp/a:b"), ""},
      {"scheme with + - .", resource("a+b-c.d:x"), ""},
      {"2048 bytes", resource("notes:" + repeated("x", 2042)), ""},
      {"2049 bytes", resource("notes:" + repeated("x", 2043)), bad_uri("notes:" + repeated("x", 2043))},
      {"empty rest", resource("notes:"), bad_uri("notes:")},
      {"empty scheme", resource(":x"), bad_uri(":x")},
      {"upper-case scheme", resource("Notes:x"), bad_uri("Notes:x")},
      {"scheme starting with a digit", resource("1notes:x"), bad_uri("1notes:x")},
      {"a space", resource("notes:a b"), bad_uri("notes:a b")},
      {"no colon", resource("notes"), bad_uri("notes")},
      {"a byte beyond ASCII", resource("notes:\u00e9"), bad_uri("notes:\u00e9")},
      {"empty name", resource_with([](auto& r) { r.name = ""; }),
       "resource `notes:x`: the name must be 1 to 128 characters, without control characters"},
      {"title of spaces", resource_with([](auto& r) { r.title = " "; }),
       "resource `notes:x`: the title must be 1 to 128 characters, without control characters"},
      {"description with a tab", resource_with([](auto& r) { r.description = "a\tb"; }),
       "resource `notes:x`: the description must be 1 to 4096 characters, without control characters"},
      {"MIME type of 255", resource_with([](auto& r) { r.mimeType = repeated("m", 255); }), ""},
      {"MIME type of 256", resource_with([](auto& r) { r.mimeType = repeated("m", 256); }),
       "resource `notes:x`: the MIME type must be 1 to 255 characters, without control characters"},
      {"empty MIME type", resource_with([](auto& r) { r.mimeType = ""; }),
       "resource `notes:x`: the MIME type must be 1 to 255 characters, without control characters"},
      {"title before MIME type", resource_with([](auto& r) {
         r.title = "";
         r.mimeType = "";
       }),
       "resource `notes:x`: the title must be 1 to 128 characters, without control characters"},
      {"scope", resource_with([](auto& r) { r.scope = "READ"; }),
       "resource `notes:x`: the scope must match ^[a-z][a-z0-9_.:-]{0,63}$"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome({}, {c.resource}), c.message);
  }
}

TEST(Registry, ResourcesAreCheckedAfterActionsAndUniquelyAmongThemselves) {
  auto bad = action("a");
  bad.scope = "";
  EXPECT_EQ(outcome({bad}, {resource("")}), "action `a`: the scope must match ^[a-z][a-z0-9_.:-]{0,63}$");
  EXPECT_EQ(outcome({}, {resource("notes:x"), resource("notes:x")}), "resource `notes:x` is registered twice");
  EXPECT_EQ(outcome({action("notes")}, {resource("notes:x"), resource("notes:y")}), "");
}

TEST(Registry, KnownScopesAndLookups) {
  auto empty = build_registry({}, {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->known_scopes(), (std::set<std::string>{"read", "write"}));

  auto a = action("add_item");
  a.scope = "lists.write";
  auto b = action("zap");
  b.scope = "write";
  auto r = resource("notes:today");
  r.scope = "notes-read";
  auto registry = build_registry({a, b}, {r});
  ASSERT_TRUE(registry);
  EXPECT_EQ(registry->known_scopes(), (std::set<std::string>{"lists.write", "notes-read", "read", "write"}));
  ASSERT_NE(registry->action("add_item"), nullptr);
  EXPECT_EQ(registry->action("add_item")->scope, "lists.write");
  EXPECT_EQ(registry->action("Add_item"), nullptr);
  EXPECT_EQ(registry->action("add_item "), nullptr);
  ASSERT_NE(registry->resource("notes:today"), nullptr);
  EXPECT_EQ(registry->resource("notes:Today"), nullptr);
  EXPECT_EQ(registry->actions()[1].name, "zap") << "kept in the host's order";
}

}  // namespace
}  // namespace zembrot::local_server

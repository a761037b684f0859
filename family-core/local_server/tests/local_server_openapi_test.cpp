// The OpenAPI document: its shape, the servers entry by port, and each action's
// operation.

#include <gtest/gtest.h>

#include "openapi/document.h"
#include "support/endpoints.h"
#include "zembrot/json_reader.h"

namespace zembrot::local_server::openapi {
namespace {

using nlohmann::json;
using test_support::EndpointHost;

std::vector<std::string> keys(const json& object) {
  std::vector<std::string> out;
  for (const auto& [key, value] : object.items()) out.push_back(key);
  return out;
}

LocalAction action(std::string name, std::string scope, std::optional<std::string> output = std::nullopt) {
  return LocalAction{.name = name,
                     .title = "Title of " + name,
                     .description = "Does " + name + ".",
                     .inputSchemaJson = R"({"properties":{"n":{"type":"integer"}},"type":"object"})",
                     .outputSchemaJson = std::move(output),
                     .scope = std::move(scope),
                     .readOnly = true};
}

TEST(OpenApi, TopLevelServersAndPaths) {
  struct Case {
    const char* name;
    std::vector<LocalAction> actions;
    std::optional<std::uint16_t> port;
    std::vector<std::string> top;
    std::string servers;  // empty: no member
    std::vector<std::string> paths;
  } cases[] = {
      {"no actions, no port", {}, std::nullopt, {"components", "info", "openapi", "paths", "security"}, "",
       {"/openapi.json", "/v1/actions"}},
      {"actions sorted by name, a port",
       {action("zap", "write"), action("add_item", "notes.export")},
       4123,
       {"components", "info", "openapi", "paths", "security", "servers"},
       R"([{"url":"http://127.0.0.1:4123"}])",
       {"/openapi.json", "/v1/actions", "/v1/actions/add_item", "/v1/actions/zap"}},
      {"port 0 is still a port", {}, 0, {"components", "info", "openapi", "paths", "security", "servers"},
       R"([{"url":"http://127.0.0.1:0"}])", {"/openapi.json", "/v1/actions"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EndpointHost host(test_support::valid_config(), c.actions);
    json doc = document(*host.shared, c.port);
    EXPECT_EQ(keys(doc), c.top);
    EXPECT_EQ(doc.contains("servers") ? doc["servers"].dump() : "", c.servers);
    EXPECT_EQ(keys(doc["paths"]), c.paths);
    EXPECT_EQ(doc["openapi"], "3.1.0");
    EXPECT_EQ(doc["security"].dump(), R"([{"bearerAuth":[]}])");
    EXPECT_EQ(doc["info"]["title"], "Notes local API");
    EXPECT_EQ(keys(doc["components"]), (std::vector<std::string>{"responses", "schemas", "securitySchemes"}));
    EXPECT_EQ(keys(doc["components"]["responses"]).size(), 10u);
    // Written compactly, re-reading and writing again with sorted keys gives the same bytes.
    const std::string text = doc.dump();
    auto reread = zembrot::json::parse_value(text);
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->dump(), text);
  }
}

TEST(OpenApi, AnActionsOperation) {
  EndpointHost host(test_support::valid_config(),
                    {action("add_item", "write"),
                     action("list_items", "read", R"({"type":"object","properties":{"id":{"type":"integer"}}})")});
  json doc = document(*host.shared, std::nullopt);
  const json& add = doc["paths"]["/v1/actions/add_item"]["post"];
  EXPECT_EQ(add["description"], "Does add_item.\n\nRequires the `write` scope.");
  EXPECT_EQ(add["security"].dump(), R"([{"bearerAuth":["write"]}])");
  EXPECT_EQ(add["x-zembrot-scope"], "write");
  EXPECT_EQ(add["x-zembrot-annotations"].dump(),
            R"({"destructive":false,"idempotent":false,"openWorld":false,"readOnly":true})");
  EXPECT_EQ(add["requestBody"].dump(),
            R"({"content":{"application/json":{"schema":{"properties":{"n":{"type":"integer"}},"type":"object"}}},)"
            R"("description":"The input. An empty body counts as `{}`.","required":false})");
  EXPECT_EQ(add["responses"]["200"].dump(),
            R"({"content":{"application/json":{"schema":{}}},"description":"The action's result."})");
  EXPECT_EQ(keys(add["responses"]), (std::vector<std::string>{"200", "400", "401", "403", "404", "413", "415", "422",
                                                              "429", "500", "504"}));
  EXPECT_EQ(add["responses"]["413"].dump(), R"({"$ref":"#/components/responses/PayloadTooLarge"})");
  EXPECT_EQ(add["operationId"], "add_item");
  EXPECT_EQ(add["summary"], "Title of add_item");
  EXPECT_EQ(doc["paths"]["/v1/actions/list_items"]["post"]["responses"]["200"]["content"]["application/json"]
                ["schema"]
                    .dump(),
            R"({"properties":{"id":{"type":"integer"}},"type":"object"})");
  EXPECT_EQ(doc["components"]["responses"]["RateLimited"]["headers"].dump(),
            R"({"Retry-After":{"description":"Seconds to wait.","schema":{"minimum":1,"type":"integer"}}})");
}

}  // namespace
}  // namespace zembrot::local_server::openapi

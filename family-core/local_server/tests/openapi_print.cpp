// Prints the OpenAPI document served on port 4000 for two actions, one of them with an
// output schema, for the checks by independent OpenAPI readers.

#include <cstdio>
#include <exception>

#include "openapi/document.h"
#include "support/endpoints.h"

// Hands two hand-written actions to an EndpointHost, asks the server's own code for the document
// and writes the JSON to standard output. The 4000 is just an argument here, and main itself
// starts no listener. The try block spans the whole function, so a standard exception from
// building the host also ends as a message on stderr and exit status 1.
int main() try {
  using zembrot::LocalAction;
  std::vector<LocalAction> actions{
      LocalAction{.name = "add_item",
                  .title = "Add an item",
                  .description = "Adds one item to the list.",
                  .inputSchemaJson = R"({"type":"object","required":["title"],"properties":{"title":{"type":"string"}}})",
                  .outputSchemaJson = R"({"type":"object","properties":{"id":{"type":"integer"}}})",
                  .scope = "write",
                  .destructive = false},
      LocalAction{.name = "list_items",
                  .title = "List items",
                  .description = "Every item.",
                  .inputSchemaJson = R"({"type":"object"})",
                  .scope = "read",
                  .readOnly = true,
                  .idempotent = true},
  };
  zembrot::test_support::EndpointHost host(zembrot::test_support::valid_config(), actions);
  std::string text = zembrot::local_server::openapi::document(*host.shared, 4000).dump();
  // Writes by length and adds no newline, so stdout holds exactly the dumped text.
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "%s\n", e.what());
  return 1;
}

// Running actions and the REST endpoints of actions, called directly with parsed requests
// and the test host: time limits, input and output checks, scope and the order of the
// call's steps, and the list.

#include <gtest/gtest.h>

#include <chrono>

#include "actions/invoke.h"
#include "rest/actions.h"
#include "support/endpoints.h"

namespace zembrot::local_server {
namespace {

using namespace std::chrono_literals;
using test_support::EndpointHost;
using test_support::RequestFixture;
using test_support::Script;

// Title and description are derived from the name, so the list test can tell which action a text
// came from. The flags aren't set here; a test that needs them sets them on the result.
LocalAction action(std::string name, std::string scope, std::string input_schema = R"({"type":"object"})",
                   std::optional<std::string> output_schema = std::nullopt) {
  return LocalAction{.name = name,
                     .title = "Title of " + name,
                     .description = "Does " + name + ".",
                     .inputSchemaJson = std::move(input_schema),
                     .outputSchemaJson = std::move(output_schema),
                     .scope = std::move(scope)};
}

// An answer flattened into plain values for comparison. `read_to_end` is what the endpoint reports
// about the body, while `body_bytes_read` is what the fixture counted.
struct Reply {
  unsigned status = 0;
  std::string body;
  std::string allow;
  bool read_to_end = false;
  std::size_t body_bytes_read = 0;
  std::chrono::milliseconds took{0};
};

// An endpoint returns either a response or an error. Errors are rendered here for the REST
// surface, so the tests compare status and body the same way for both.
Reply render(http::Answer answer) {
  http::Response response =
      answer.response ? std::move(*answer.response) : http::render(answer.response.error(), Surface::rest);
  Reply reply;
  reply.status = response.result_int();
  reply.body = response.body();
  // A header that isn't there reads as an empty string, which is why the cases expect "" when no
  // `Allow` was sent.
  reply.allow = std::string(response[boost::beast::http::field::allow]);
  reply.read_to_end = answer.read_to_end;
  return reply;
}

// The defaults describe a plain POST to `add_item`, so each case names only what differs from it.
struct CallRequest {
  std::string method = "POST";
  std::string target = "/v1/actions/add_item";
  std::string body;
  std::string headers = "Content-Type: application/json\r\n";
  // Declared length, when it isn't the body's.
  std::optional<std::size_t> length;
};

// Runs one call from request text to rendered reply. The draft belongs to the caller, who can
// inspect what was put into it afterwards.
Reply call(EndpointHost& host, const std::shared_ptr<Client>& client, const CallRequest& request,
           AuditDraft& draft) {
  // The declared length can differ from the bytes supplied: a case can claim 50,000,000 bytes
  // while its body is just "{}", so no huge body has to be built.
  RequestFixture fixture(test_support::head_text(request.method, request.target, request.headers,
                                                 request.length.value_or(request.body.size())),
                         request.body);
  auto started = std::chrono::steady_clock::now();
  auto op = rest::call_action(host.shared, client, fixture.stream(), fixture.buffer(), fixture.head(), draft);
  Reply reply = render(fixture.drive(std::move(op)));
  // The cast cuts off fractions, so 100.9 ms reads as 100 and 99.9 ms as 99. The lower limits in
  // the cases therefore hold only if the full time has passed.
  reply.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  // Read after `drive` has finished, so the count covers the whole call.
  reply.body_bytes_read = fixture.body_bytes_read();
  return reply;
}

// Sends the same valid request in each case and varies what the handler does, the time limit and
// the output schema. Status, exact body, duration and audit outcome are then compared.
TEST(Invocation, HandlerOutcomesBecomeAnswers) {
  // Requires an integer `id`, so 7 passes and "seven" fails. The same failing result is used once
  // with this schema and once without, which shows that the schema alone makes the difference.
  const std::string output_schema = R"({"type":"object","required":["id"],"properties":{"id":{"type":"integer"}}})";
  struct Case {
    const char* name;
    std::uint64_t timeout_ms;
    std::optional<std::string> output_schema;
    Script script;
    unsigned status;
    std::string body;
    std::chrono::milliseconds at_least{0}, at_most{5000};
  } cases[] = {
      {"a handler slower than the limit", 100, std::nullopt,
       Script{.mode = Script::Mode::other_thread, .answer = std::string(R"({"late":true})"), .delay = 10s}, 504,
       R"({"error":{"code":"timeout","message":"The app didn't finish in time."}})", 100ms, 1s},
      {"the longest limit there is means none", 18446744073709551615ull, std::nullopt,
       Script{.mode = Script::Mode::other_thread, .answer = std::string(R"({"ok":1})"), .delay = 150ms}, 200,
       R"({"ok":1})", 150ms},
      {"a result breaking the output schema", 5000, output_schema,
       Script{.answer = std::string(R"({"id":"seven","b":[1, 2]})")}, 500,
       R"({"error":{"code":"internal_error","message":"The app couldn't complete the request."}})"},
      {"the same result without an output schema", 5000, std::nullopt,
       Script{.answer = std::string(R"({"id":"seven","b":[1, 2]})")}, 200, R"({"b":[1,2],"id":"seven"})"},
      {"a result matching the output schema", 5000, output_schema, Script{.answer = std::string(R"({"id":7})")},
       200, R"({"id":7})"},
      {"an internal error's text stays inside", 5000, std::nullopt,
       Script{.answer = LocalActionError::internal("secret")}, 500,
       R"({"error":{"code":"internal_error","message":"The app couldn't complete the request."}})"},
      {"a failure's text reaches the client", 5000, std::nullopt, Script{.answer = LocalActionError::failed("nope")},
       422, R"({"error":{"code":"action_failed","message":"nope"}})"},
      {"the handler's own invalid input", 5000, std::nullopt,
       Script{.answer = LocalActionError::invalidInput("bad count")}, 400,
       R"({"error":{"code":"invalid_input","message":"bad count"}})"},
      {"the handler's not found", 5000, std::nullopt, Script{.answer = LocalActionError::notFound("no note 4")}, 404,
       R"({"error":{"code":"not_found","message":"no note 4"}})"},
      {"a handler that throws", 5000, std::nullopt, Script{.mode = Script::Mode::throw_error}, 500,
       R"({"error":{"code":"internal_error","message":"The app couldn't complete the request."}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Configuration, host and handler are new for each case, so the counts at the end of the loop
    // start from zero.
    LocalServerConfig config = test_support::valid_config();
    config.handlerTimeoutMs = c.timeout_ms;
    EndpointHost host(config, {action("add_item", "write", R"({"type":"object"})", c.output_schema)});
    host.handler->script(c.script);
    AuditDraft draft(Surface::rest, std::chrono::steady_clock::now());
    // The client has the scope and "{}" satisfies the input schema, so nothing is refused before
    // the handler is reached.
    Reply reply = call(host, host.client({"write"}), {.body = "{}"}, draft);
    EXPECT_EQ(reply.status, c.status);
    // Bodies are compared byte for byte. A result goes out as compact JSON with sorted keys:
    // {"id":"seven","b":[1, 2]} arrives as {"b":[1,2],"id":"seven"}.
    EXPECT_EQ(reply.body, c.body);
    EXPECT_GE(reply.took, c.at_least);
    // The upper limit proves that a timeout doesn't wait for the handler: with a limit of 100 ms
    // and a delay of 10 s, the reply must be there within 1 s.
    EXPECT_LE(reply.took, c.at_most);
    // The audit outcome is "ok" or the same code the client sees, so the expected value is taken
    // from the expected body, for example "timeout" for the 504.
    EXPECT_EQ(draft.outcome, c.status == 200 ? "ok" : nlohmann::json::parse(c.body)["error"]["code"].get<std::string>());
    // The counts are read only after this, since in the timeout case the reply is back long before
    // the script's delay of 10 s is over.
    host.handler->join();
    // The host hears once that the core is done with its call, also when it answered
    // after the time limit (that answer goes nowhere).
    EXPECT_EQ(host.handler->ends().size(), 1u);
    EXPECT_EQ(host.handler->calls().size(), 1u);
  }
}

// Checks both sides of the exact limit, because adding a huge time limit to the current instant
// would overflow the clock's signed range.
TEST(Invocation, TheDeadlineIsNoneWhenItCantBeRepresented) {
  const auto now = std::chrono::steady_clock::now();
  const auto max = std::chrono::nanoseconds::max();
  EXPECT_FALSE(detail::deadline_after(max, now));
  // The largest wait that still fits: added to `now` it gives exactly the clock's last instant.
  // That deadline is valid, and one nanosecond more gives none.
  const auto room = std::chrono::steady_clock::time_point::max() - now;
  ASSERT_TRUE(detail::deadline_after(room, now));
  EXPECT_EQ(*detail::deadline_after(room, now), std::chrono::steady_clock::time_point::max());
  EXPECT_FALSE(detail::deadline_after(room + 1ns, now));
  EXPECT_EQ(*detail::deadline_after(100ms, now), now + 100ms);
}

TEST(Invocation, TheClockBeforeTheEpochReadsZero) {
  using std::chrono::system_clock;
  EXPECT_EQ(unix_seconds(system_clock::time_point(std::chrono::seconds(-5))), 0);
  // One millisecond before the epoch is the edge case: rounding down would give -1 and cutting off
  // gives 0, and the result has to be 0.
  EXPECT_EQ(unix_seconds(system_clock::time_point(std::chrono::milliseconds(-1))), 0);
  // Fractions of a second are dropped, not rounded, so 999 ms past the second still reads as that
  // second.
  EXPECT_EQ(unix_seconds(system_clock::time_point(std::chrono::milliseconds(1'700'000'000'999))), 1'700'000'000);
  // Only a lower limit can be checked here, as the real time differs from run to run.
  EXPECT_GT(now_seconds(), 1'700'000'000);
}

// Lists one action the client may call and one it may not. The second must still appear, marked as
// not allowed, rather than be left out.
TEST(RestActions, TheListShowsEveryActionAndWhetherItMayBeCalled) {
  auto with_output = action("add_item", "write", R"({"properties":{"title":{"type":"string"}},"type":"object"})",
                            R"({"type":"object","properties":{"id":{"type":"integer"}}})");
  // The two actions have opposite values for all four annotations, so a flag written under the
  // wrong key, or left at its default, shows up in the expected text.
  with_output.destructive = true;
  with_output.openWorld = true;
  auto plain = action("list_items", "read");
  plain.readOnly = true;
  plain.idempotent = true;
  EndpointHost host(test_support::valid_config(), {with_output, plain});
  auto client = host.client({"read"});

  RequestFixture fixture(test_support::head_text("GET", "/v1/actions", "", 0), "");
  auto answer = rest::list(*host.shared, *client, fixture.head().get());
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->result_int(), 200u);
  // The exact text fixes several rules at once: actions keep their registered order, keys are
  // sorted, schemas appear as JSON objects rather than strings, and `outputSchema` is absent, not
  // null, for the action without one.
  EXPECT_EQ(answer->body(),
            R"({"actions":[)"
            R"({"allowed":false,"annotations":{"destructive":true,"idempotent":false,"openWorld":true,"readOnly":false},)"
            R"("description":"Does add_item.","inputSchema":{"properties":{"title":{"type":"string"}},"type":"object"},)"
            R"("name":"add_item","outputSchema":{"properties":{"id":{"type":"integer"}},"type":"object"},)"
            R"("scope":"write","title":"Title of add_item"},)"
            R"({"allowed":true,"annotations":{"destructive":false,"idempotent":true,"openWorld":false,"readOnly":true},)"
            R"("description":"Does list_items.","inputSchema":{"type":"object"},"name":"list_items",)"
            R"("scope":"read","title":"Title of list_items"}]})");

  // HEAD is refused like POST, although HTTP often treats it as a GET without a body.
  for (const char* method : {"POST", "HEAD"}) {
    RequestFixture other(test_support::head_text(method, "/v1/actions", "", 0), "");
    auto refused = rest::list(*host.shared, *client, other.head().get());
    ASSERT_FALSE(refused) << method;
    EXPECT_EQ(refused.error().status(), Status::method_not_allowed);
    EXPECT_EQ(refused.error().message(), "Use GET.");
  }
}

// Shows the order of the checks by giving requests that fail more than one of them: the error
// returned tells which check ran first. An unknown name wins over a missing scope, and a missing
// scope wins over a bad body.
TEST(RestActions, TheCallsStepsComeInOrder) {
  EndpointHost host(test_support::valid_config(),
                    {action("add_item", "write", R"({"type":"object","required":["title"]})"),
                     action("list_items", "read")});
  // All cases share this host and its recorded calls, so a refused request that still reached the
  // handler would be noticed at the end.
  host.handler->script({.answer = std::string(R"({"done":true})")});
  auto reader = host.client({"read"});
  auto writer = host.client({"write"});
  // Shared by three cases that differ only in their bodies: one valid, one declared too large, one
  // not JSON. Equal answers show that the body plays no part in the refusal.
  const std::string forbidden =
      R"({"error":{"code":"insufficient_scope","message":"This client isn't allowed to do that: it needs the `write` scope.","requiredScope":"write"}})";
  struct Case {
    const char* name;
    std::shared_ptr<Client> client;
    CallRequest request;
    unsigned status;
    std::string body;
    bool read_to_end;
    std::string audit_action;
    std::string allow = "";
  } cases[] = {
      {"no scope: the body is left unread", reader, {.body = R"({"title":"x"})"}, 403, forbidden, false, "add_item"},
      {"no scope, with a body over the limit", reader, {.body = "{}", .length = 50'000'000}, 403, forbidden, false,
       "add_item"},
      {"no scope, with a body that isn't JSON", reader,
       {.body = "<xml/>", .headers = "Content-Type: text/xml\r\n"}, 403, forbidden, false, "add_item"},
      {"an unknown name comes before the scope", reader, {.target = "/v1/actions/x", .body = "{}"}, 404,
       R"({"error":{"code":"not_found","message":"There's no action named `x`."}})", false, "x"},
      {"a name with a slash, not decoded", writer, {.target = "/v1/actions/a%20b/c", .body = "{}"}, 404,
       R"({"error":{"code":"not_found","message":"There's no action named `a%20b/c`."}})", false, "a%20b/c"},
      {"a name that isn't UTF-8", writer, {.target = "/v1/actions/\xff", .body = "{}"}, 404,
       "{\"error\":{\"code\":\"not_found\",\"message\":\"There's no action named `\xef\xbf\xbd`.\"}}", false,
       "\xef\xbf\xbd"},
      {"GET on a call path", writer, {.method = "GET", .target = "/v1/actions/add_item"}, 405,
       R"({"error":{"code":"method_not_allowed","message":"Use POST."}})", false, "add_item", "POST"},
      {"an empty body is {}", writer, {.body = ""}, 400,
       R"({"error":{"code":"invalid_input","message":"Invalid input: missing required property `title`."}})", true,
       "add_item"},
      {"an array", writer, {.body = "[]"}, 400,
       R"({"error":{"code":"invalid_input","message":"Invalid input: expected an object."}})", true, "add_item"},
      {"not JSON", writer, {.body = "{"}, 400,
       R"({"error":{"code":"invalid_json","message":"The body isn't valid JSON: EOF while parsing an object at line 1 column 1."}})",
       true, "add_item"},
      {"allowed and valid", writer, {.body = R"({"title":"milk"})"}, 200, R"({"done":true})", true, "add_item"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new draft for each case keeps the action name of an earlier request from satisfying the
    // check below.
    AuditDraft draft(Surface::rest, std::chrono::steady_clock::now());
    Reply reply = call(host, c.client, c.request, draft);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.body);
    EXPECT_EQ(reply.read_to_end, c.read_to_end);
    // Checked in this direction only, because a body read to its end may itself have no bytes, as
    // in the case of the empty body.
    if (!c.read_to_end) {
      EXPECT_EQ(reply.body_bytes_read, 0u);
    }
    // The name is recorded even when no such action exists. It isn't percent-decoded, so "a%20b/c"
    // stays as sent, and the invalid byte ff becomes the replacement character, ef bf bd in UTF-8.
    EXPECT_EQ(draft.action, c.audit_action);
    EXPECT_EQ(reply.allow, c.allow);
  }
  // Only the last call reached the handler, with the client as its caller.
  auto calls = host.handler->calls();
  // Ten of the eleven requests have to be turned away before the handler, including those whose
  // body was read and then failed the JSON or schema check.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].input_json, R"({"title":"milk"})");
  // Shows that the handler is told the scopes of the client that called.
  EXPECT_EQ(calls[0].caller.scopes, std::vector<std::string>{"write"});
}

// `require` returns an error to send when the method differs, and nothing when it matches, so a
// true result here means a refusal.
TEST(RestActions, RequireComparesMethodsExactly) {
  RequestFixture head(test_support::head_text("HEAD", "/openapi.json", "", 0), "");
  auto refused = rest::require(head.head().get(), boost::beast::http::verb::get, "GET");
  ASSERT_TRUE(refused);
  // The refusal itself carries the `Allow` header, built from the text passed as the last
  // argument.
  EXPECT_EQ(refused->details().headers.at(0), (std::pair<std::string, std::string>{"Allow", "GET"}));
  RequestFixture get(test_support::head_text("GET", "/openapi.json", "", 0), "");
  EXPECT_FALSE(rest::require(get.head().get(), boost::beast::http::verb::get, "GET"));
}

}  // namespace
}  // namespace zembrot::local_server

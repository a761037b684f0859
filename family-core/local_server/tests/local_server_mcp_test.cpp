// "/mcp" called directly with parsed requests and the test host: the envelope and header
// rules of both protocol generations, sessions, and every method's answer.

#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "mcp/methods.h"
#include "mcp/transport.h"
#include "support/endpoints.h"
#include "zembrot/random.h"

namespace zembrot::local_server::mcp {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test_support::EndpointHost;
using test_support::RequestFixture;
using test_support::Script;

// Put in front of the headers of every POST, so a case lists only the headers it is about.
constexpr const char* kJson = "Content-Type: application/json\r\n";
// A bare member without surrounding braces, to be pasted into a params object. Its version has to
// equal the MCP-Protocol-Version header sent with it, or the request is refused as a header
// mismatch.
constexpr const char* kMeta =
    R"("_meta":{"io.modelcontextprotocol/clientCapabilities":{},"io.modelcontextprotocol/protocolVersion":"2026-07-28"})";

// The parts of a response the tests look at. The body is also kept as text, so that whole answers
// can be compared byte for byte.
struct Reply {
  unsigned status = 0;
  std::string body;
  std::string session_id;
  std::string content_type;
  std::string accel;
  // Stays null unless the response is labelled application/json.
  json parsed;
};

// Turns a refusal into the response an MCP client would get, so that successes and refusals go
// through the same checks.
Reply render(std::expected<http::Response, Rejection> answer) {
  http::Response response = answer ? std::move(*answer) : http::render(answer.error(), Surface::mcp);
  Reply reply;
  reply.status = response.result_int();
  reply.body = response.body();
  reply.session_id = std::string(response["mcp-session-id"]);
  reply.content_type = std::string(response[boost::beast::http::field::content_type]);
  reply.accel = std::string(response["x-accel-buffering"]);
  // json::parse throws on text that isn't JSON, such as an event stream, so the label decides
  // whether to parse.
  if (reply.content_type == "application/json") reply.parsed = json::parse(reply.body);
  return reply;
}

// Calls the endpoint's functions directly, without a socket or a login: a test picks the client by
// passing it in. Sessions live in host.shared and so last across the calls of one test.
class Mcp : public ::testing::Test {
 protected:
  // Sends one POST and waits for its answer. The head is built with the body's real size, so the
  // two agree even when the body is empty.
  Reply post(const std::shared_ptr<Client>& client, std::string headers, const std::string& body,
             AuditDraft* draft = nullptr) {
    // Stands in when the test doesn't care about the audit. The operation gets the draft by
    // reference, so it has to live until drive has returned.
    AuditDraft own(Surface::mcp, std::chrono::steady_clock::now());
    if (!draft) draft = &own;
    RequestFixture fixture(test_support::head_text("POST", "/mcp", kJson + headers, body.size()), body);
    // The operation works on the fixture's stream, buffer and head, so the fixture must stay alive
    // until drive has run it to its end.
    auto op = mcp::post(host.shared, client, fixture.stream(), fixture.buffer(), fixture.head(), *draft);
    auto answer = fixture.drive(std::move(op));
    return render(std::move(answer.response));
  }

  // A session-less request: `_meta` in the params and the headers to match.
  Reply modern(const std::shared_ptr<Client>& client, std::string_view method, std::string params = "",
               json id = 1, std::string extra_headers = "", AuditDraft* draft = nullptr) {
    // Extra headers go after these two, so a test can add a header such as Mcp-Name but can't
    // replace the version or the method.
    std::string headers = "MCP-Protocol-Version: 2026-07-28\r\nMcp-Method: " + std::string(method) + "\r\n";
    // Here params is a list of members without braces, because _meta comes first: "uri":"x" gives
    // {"_meta":{...},"uri":"x"}. The id goes through dump, so a string id gets its quotes.
    std::string body = R"({"jsonrpc":"2.0","id":)" + id.dump() + R"(,"method":")" + std::string(method) +
                       R"(","params":{)" + kMeta + (params.empty() ? "" : "," + params) + "}}";
    return post(client, headers + extra_headers, body, draft);
  }

  // Returns the id from the response header, which is an empty string if initialize was refused;
  // the callers don't check for that, and their next request would then fail.
  std::string open_session(const std::shared_ptr<Client>& client, std::string_view version = "2025-11-25") {
    Reply reply = post(client, "", R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":")" +
                                       std::string(version) + R"("}})");
    return reply.session_id;
  }

  // Here params is a whole JSON object with its braces, unlike in modern. No version header is
  // sent: the session id alone marks the request as belonging to a session.
  Reply in_session(const std::shared_ptr<Client>& client, const std::string& session, std::string_view method,
                   std::string params = "{}", AuditDraft* draft = nullptr) {
    return post(client, "Mcp-Session-Id: " + session + "\r\n",
                R"({"jsonrpc":"2.0","id":1,"method":")" + std::string(method) + R"(","params":)" + params + "}",
                draft);
  }

  // Deleting needs no body, so the function is called straight away with the parsed head rather
  // than driven as an operation. It sends only the headers given, without the JSON content type.
  Reply delete_(const std::shared_ptr<Client>& client, std::string headers) {
    RequestFixture fixture(test_support::head_text("DELETE", "/mcp", headers, 0), "");
    return render(delete_session(fixture.head().get(), *host.shared, *client));
  }

  // Must stay declared before the clients: members are initialised in order of declaration, and
  // both clients are created by the host. A test that replaces the host must create the clients it
  // uses again.
  EndpointHost host;
  std::shared_ptr<Client> writer = host.client({"read", "write"}, "Writer");
  std::shared_ptr<Client> reader = host.client({"read"}, "Reader");
};

// Each case sends one request as the writer and changes one thing about a request that would
// otherwise work. Faults in the envelope or the headers give HTTP 400, 404 or 406, while wrong
// params and unknown tools are answered with 200 and a JSON-RPC error.
TEST_F(Mcp, EnvelopeAndHeaderRules) {
  // Opened by the reader, while the cases run as the writer: it exists in the table, yet the
  // answer is that the session has ended.
  const std::string other_session = open_session(reader);
  // A complete session-less request that agrees with modern_headers. The Accept cases reuse it,
  // and show that q=0 is not taken as a refusal and that types match without regard to case.
  const std::string good = R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{)" + std::string(kMeta) + "}}";
  const std::string modern_headers = "MCP-Protocol-Version: 2026-07-28\r\nMcp-Method: tools/list\r\n";
  // The name goes into the JSON as it is, so it must not contain quotes or backslashes.
  auto call_named = [](std::string name) {
    return R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{)" + std::string(kMeta) + R"(,"name":")" +
           name + R"("}})";
  };
  // Mcp-Name has to equal the tool name in the body, after decoding if it is written as
  // =?base64?...?=. Y2Fmw6k= decodes to the bytes of "café". Y2Fmw6l= would give the same bytes
  // but leaves its last two bits at 01 rather than 00, so it is refused. /w== is the byte FF,
  // which UTF-8 never uses. In =?base64?= the prefix and the suffix would have to share a question
  // mark, so it counts as plain text.
  const std::string call_headers = "MCP-Protocol-Version: 2026-07-28\r\nMcp-Method: tools/call\r\n";
  // An id is expected back only where a valid one could be read. A body that isn't JSON, a batch,
  // a wrong JSON-RPC version or a bad id gives an error without an "id" member, and so does an
  // unacceptable Accept header even with a good body.
  struct Case {
    const char* name;
    std::string headers;
    std::string body;
    unsigned status;
    std::int64_t rpc;  // 0: a result, or no body
    std::string reason;
    std::string message;
    json id;  // null: no "id" member
  } cases[] = {
      {"Accept text/event-stream only", "Accept: text/event-stream\r\n" + modern_headers, good, 406, -32600,
       "not_acceptable", "This endpoint responds with application/json (or text/event-stream).", nullptr},
      {"Accept application/json;q=0", "Accept: application/json;q=0\r\n" + modern_headers, good, 200, 0, "", "", 1},
      {"Accept APPLICATION/*", "Accept: text/html, APPLICATION/*\r\n" + modern_headers, good, 200, 0, "", "", 1},
      {"Accept */* in a second header", "Accept: text/html\r\nAccept: */*\r\n" + modern_headers, good, 200, 0, "", "",
       1},
      {"no Accept", modern_headers, good, 200, 0, "", "", 1},
      {"empty body", "", "", 400, -32700, "invalid_json", "Parse error", nullptr},
      {"not JSON", "", "{", 400, -32700, "invalid_json", "Parse error", nullptr},
      {"a batch", "", "[]", 400, -32600, "invalid_request",
       "Batches aren't supported: send one JSON-RPC message per request.", nullptr},
      {"a number", "", "42", 400, -32600, "invalid_request", "Expected a JSON-RPC message.", nullptr},
      {"null", "", "null", 400, -32600, "invalid_request", "Expected a JSON-RPC message.", nullptr},
      {"another JSON-RPC version", "", R"({"jsonrpc":"1.0","id":1,"method":"ping"})", 400, -32600, "invalid_request",
       "Expected a JSON-RPC 2.0 message.", nullptr},
      {"id null", "", R"({"jsonrpc":"2.0","id":null,"method":"ping"})", 400, -32600, "invalid_request",
       "The id must be a string or an integer.", nullptr},
      {"id 1.0", "", R"({"jsonrpc":"2.0","id":1.0,"method":"ping"})", 400, -32600, "invalid_request",
       "The id must be a string or an integer.", nullptr},
      {"id 1e3", "", R"({"jsonrpc":"2.0","id":1e3,"method":"ping"})", 400, -32600, "invalid_request",
       "The id must be a string or an integer.", nullptr},
      {"id -5 is echoed", modern_headers,
       R"({"jsonrpc":"2.0","id":-5,"method":"tools/list","params":{)" + std::string(kMeta) + "}}", 200, 0, "", "",
       -5},
      {"a client's answer", "", R"({"jsonrpc":"2.0","id":1,"result":{}})", 202, 0, "", "", nullptr},
      {"neither request nor answer", "", R"({"jsonrpc":"2.0","id":1})", 400, -32600, "invalid_request",
       "Expected a request or a notification.", nullptr},
      {"params an array", "", R"({"jsonrpc":"2.0","id":3,"method":"tools/list","params":[1]})", 200, -32602,
       "invalid_params", "params must be an object.", 3},
      {"a notification with params not an object", "", R"({"jsonrpc":"2.0","method":"x","params":[1]})", 200, -32602,
       "invalid_params", "params must be an object.", nullptr},
      {"a session version without a session", "MCP-Protocol-Version: 2025-11-25\r\n",
       R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})", 400, -32600, "missing_session",
       "Send initialize first, then the Mcp-Session-Id it returns with every request.", 1},
      {"another client's session", "Mcp-Session-Id: " + other_session + "\r\n",
       R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})", 404, -32600, "unknown_session",
       "This session has ended: send initialize again.", 1},
      {"no headers, no session, no _meta", "", R"({"jsonrpc":"2.0","id":"a","method":"tools/list"})", 400, -32602,
       "invalid_params",
       "params._meta must include io.modelcontextprotocol/protocolVersion and "
       "io.modelcontextprotocol/clientCapabilities; clients on 2025-11-25 or earlier start with initialize.",
       "a"},
      {"a session-less notification without anything", "", R"({"jsonrpc":"2.0","method":"notifications/x"})", 202, 0,
       "", "", nullptr},
      {"the session-less version names a session too", modern_headers + "Mcp-Session-Id: gone\r\n", good, 200, 0, "",
       "", 1},
      {"the version header differs from _meta", "MCP-Protocol-Version: 2026-01-01\r\nMcp-Method: tools/list\r\n", good,
       400, -32020, "header_mismatch", "Header mismatch: The MCP-Protocol-Version header doesn't match params._meta.",
       1},
      {"no Mcp-Method", "MCP-Protocol-Version: 2026-07-28\r\n", good, 400, -32020, "header_mismatch",
       "Header mismatch: The Mcp-Method header is missing or doesn't match the method.", 1},
      {"two Mcp-Method headers", modern_headers + "Mcp-Method: tools/list\r\n", good, 400, -32020, "header_mismatch",
       "Header mismatch: A header appears more than once.", 1},
      {"a header byte above 0x7E", "MCP-Protocol-Version: 2026-07-28\r\nMcp-Method: tools/list\xc3\xa9\r\n", good,
       400, -32020, "header_mismatch", "Header mismatch: A header contains characters that aren't allowed.", 1},
      {"Mcp-Name missing", call_headers, call_named("list_items"), 400, -32020, "header_mismatch",
       "Header mismatch: The Mcp-Name header is missing or doesn't match the body.", 1},
      {"Mcp-Name naming another tool", call_headers + "Mcp-Name: add_item\r\n", call_named("list_items"), 400, -32020,
       "header_mismatch", "Header mismatch: The Mcp-Name header is missing or doesn't match the body.", 1},
      // Past the header checks, the name reaches the tool lookup.
      {"Mcp-Name in Base64 with padding", call_headers + "Mcp-Name: =?base64?Y2Fmw6k=?=\r\n",
       call_named("caf\xc3\xa9"), 200, -32602, "unknown_tool", "Unknown tool: caf\xc3\xa9", 1},
      {"Mcp-Name in Base64 without padding", call_headers + "Mcp-Name: =?base64?Y2Fmw6k?=\r\n",
       call_named("caf\xc3\xa9"), 200, -32602, "unknown_tool", "Unknown tool: caf\xc3\xa9", 1},
      {"Mcp-Name not Base64", call_headers + "Mcp-Name: =?base64?Y2F*w6k=?=\r\n", call_named("caf\xc3\xa9"), 400,
       -32020, "header_mismatch", "Header mismatch: An encoded header value isn't valid Base64 UTF-8.", 1},
      {"Mcp-Name with trailing bits set", call_headers + "Mcp-Name: =?base64?Y2Fmw6l=?=\r\n",
       call_named("caf\xc3\xa9"), 400, -32020, "header_mismatch",
       "Header mismatch: An encoded header value isn't valid Base64 UTF-8.", 1},
      {"Mcp-Name decoding to bytes that aren't UTF-8", call_headers + "Mcp-Name: =?base64?/w==?=\r\n",
       call_named("x"), 400, -32020, "header_mismatch",
       "Header mismatch: An encoded header value isn't valid Base64 UTF-8.", 1},
      {"a short =?base64? value is plain text", call_headers + "Mcp-Name: =?base64?=\r\n", call_named("=?base64?="),
       200, -32602, "unknown_tool", "Unknown tool: =?base64?=", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reply reply = post(writer, c.headers, c.body);
    EXPECT_EQ(reply.status, c.status);
    // An accepted notification or client answer has no body, so there is no JSON to look into and
    // the remaining checks are skipped.
    if (c.status == 202) {
      EXPECT_EQ(reply.body, "");
      continue;
    }
    const json& body = reply.parsed;
    EXPECT_EQ(body.value("jsonrpc", ""), "2.0");
    if (c.rpc == 0) {
      EXPECT_TRUE(body.contains("result")) << reply.body;
    } else {
      // The code is for programs, data.reason tells apart cases that share a code (-32600 stands
      // for several here), and the message is compared in full because it tells the client what to
      // do.
      EXPECT_EQ(body["error"]["code"], c.rpc) << reply.body;
      EXPECT_EQ(body["error"]["data"]["reason"], c.reason);
      EXPECT_EQ(body["error"]["message"], c.message);
    }
    // Checks that the member is absent, not merely null: the two differ for a client that looks
    // for the id.
    EXPECT_EQ(body.contains("id"), !c.id.is_null()) << reply.body;
    if (!c.id.is_null()) {
      EXPECT_EQ(body["id"], c.id);
    }
  }
}

// Header and _meta both say 2027-01-01, so the request gets past the mismatch check and is refused
// for the version itself.
TEST_F(Mcp, AnUnsupportedSessionlessVersionNamesTheSupportedOnes) {
  std::string body = R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{"_meta":{)"
                     R"("io.modelcontextprotocol/clientCapabilities":{},"io.modelcontextprotocol/protocolVersion":"2027-01-01"}}})";
  Reply reply = post(writer, "MCP-Protocol-Version: 2027-01-01\r\nMcp-Method: tools/list\r\n", body);
  EXPECT_EQ(reply.status, 400u);
  // The whole text can be compared because nlohmann::json keeps object members sorted by key:
  // error comes before id, and id before jsonrpc. The other exact bodies in these tests rely on
  // this too.
  EXPECT_EQ(reply.body,
            R"({"error":{"code":-32022,"data":{"reason":"unsupported_protocol_version","requested":"2027-01-01",)"
            R"("supported":["2026-07-28","2025-11-25","2025-06-18"]},"message":"Unsupported protocol version"},)"
            R"("id":1,"jsonrpc":"2.0"})");
}

TEST_F(Mcp, InitializeOpensANewSessionEachTime) {
  // A session version the server knows is granted as asked. For any other, older or newer, the
  // server offers 2025-11-25 instead of refusing. This includes 2026-07-28, which is supported but
  // works without sessions.
  struct Case {
    std::string asked;
    std::string answered;
  } cases[] = {{"2025-06-18", "2025-06-18"},
               {"2025-11-25", "2025-11-25"},
               {"2024-11-05", "2025-11-25"},
               {"2026-07-28", "2025-11-25"}};
  std::set<std::string> ids;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    Reply reply = post(writer, "", R"({"jsonrpc":"2.0","id":9,"method":"initialize","params":{"protocolVersion":")" +
                                       c.asked + R"("}})");
    EXPECT_EQ(reply.status, 200u);
    // 43 characters from this alphabet of 64 can hold 256 bits, as 43 x 6 = 258. The alphabet has
    // no character that would need quoting in a header.
    EXPECT_EQ(reply.session_id.size(), 43u);
    EXPECT_EQ(reply.session_id.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    ids.insert(reply.session_id);
    EXPECT_EQ(reply.body, R"({"id":9,"jsonrpc":"2.0","result":{"capabilities":{"tools":{"listChanged":false}},)"
                          R"("protocolVersion":")" +
                              c.answered + R"(","serverInfo":{"name":"notes","title":"Notes","version":"1.0"}}})");
    // The session works for its client.
    EXPECT_EQ(in_session(writer, reply.session_id, "ping").body, R"({"id":1,"jsonrpc":"2.0","result":{}})");
  }
  // A set drops duplicates, so four entries mean that the same client got a different session each
  // time.
  EXPECT_EQ(ids.size(), 4u);

  // A missing version is a fault in the params, so it comes as a JSON-RPC error with HTTP 200 and
  // the request's id.
  Reply no_version = post(writer, "", R"({"jsonrpc":"2.0","id":2,"method":"initialize","params":{}})");
  EXPECT_EQ(no_version.status, 200u);
  EXPECT_EQ(no_version.parsed["error"]["message"], "params.protocolVersion must be a string.");
  EXPECT_EQ(no_version.parsed["id"], 2);
  // Without an id this is a notification, which gets 202 and no error, although it lacks the
  // version as well.
  EXPECT_EQ(post(writer, "", R"({"jsonrpc":"2.0","method":"initialize"})").status, 202u);
}

// The session id needs random bytes. If they can't be had, the request has to fail without leaving
// a session behind.
TEST_F(Mcp, InitializeAnswersInternalErrorWhenRandomnessFails) {
  const std::size_t before = host.shared->sessions.size();
  // Makes every request for random bytes fail with an I/O error until it is reset.
  set_test_random_source([](std::span<std::uint8_t>) { return EIO; });
  Reply reply = post(writer, "", R"({"jsonrpc":"2.0","id":4,"method":"initialize","params":{"protocolVersion":"x"}})");
  // Reset straight after the one request, before the checks, so that nothing later in the process
  // runs with failing randomness.
  set_test_random_source(nullptr);
  EXPECT_EQ(reply.status, 500u);
  EXPECT_EQ(reply.body,
            R"({"error":{"code":-32603,"data":{"reason":"internal_error"},"message":"Internal error"},"id":4,"jsonrpc":"2.0"})");
  // Neither a header nor a table entry may remain: the client gets no id, and the number of
  // sessions is what it was before.
  EXPECT_EQ(reply.session_id, "");
  EXPECT_EQ(host.shared->sessions.size(), before);
}

// The limit is 16 sessions for each client, and opening one more drops that client's least
// recently used one rather than refusing the new one.
TEST_F(Mcp, AClientsSeventeenthSessionEvictsItsLeastRecentlyUsed) {
  // Belongs to the reader and is older than all of the writer's, so it would be the first to go if
  // eviction looked beyond the client's own sessions.
  const std::string others = open_session(reader);
  std::vector<std::string> sessions;
  for (int i = 0; i < 16; ++i) sessions.push_back(open_session(writer));
  // Using the oldest protects it: the second oldest goes instead.
  EXPECT_EQ(in_session(writer, sessions[0], "ping").status, 200u);
  // The writer already has 16, so this evicts one. The ping has just made sessions[0] the most
  // recent, which leaves sessions[1] as the oldest.
  const std::string newest = open_session(writer);
  EXPECT_EQ(in_session(writer, sessions[1], "ping").status, 404u);
  for (const auto& kept : {sessions[0], sessions[2], sessions[15], newest})
    EXPECT_EQ(in_session(writer, kept, "ping").status, 200u);
  EXPECT_EQ(in_session(reader, others, "ping").status, 200u);
}

// Works on the table itself with made-up times, so that the order of use is exact and needs no
// waiting.
TEST(Sessions, TheTableNeverHoldsMoreThan256) {
  Sessions table;
  const auto start = std::chrono::steady_clock::now();
  // 16 clients with 16 sessions each, opened in order; client 0's first is the oldest.
  for (int client = 0; client < 16; ++client)
    for (int i = 0; i < 16; ++i)
      table.open("s" + std::to_string(client) + "_" + std::to_string(i), "c" + std::to_string(client),
                 start + std::chrono::milliseconds(client * 16 + i));
  // Full in total, with each client exactly at its own limit of 16 and none over it, so nothing
  // has been evicted yet.
  ASSERT_EQ(table.size(), 256u);
  // Touching the oldest moves it to the newest: the next oldest goes.
  EXPECT_TRUE(table.touch("s0_0", "c0", start + 1h));
  // Had this refreshed s0_1, then s0_2 would be the oldest and would be evicted in its place
  // below.
  EXPECT_FALSE(table.touch("s0_1", "c1", start + 1h));  // another client's session: no refresh
  // c99 has no other session, so only the limit on the whole table can cause an eviction here.
  table.open("fresh", "c99", start + 2h);
  EXPECT_EQ(table.size(), 256u);
  // s0_1 was opened 1 ms after the start and not refreshed since, so it was the oldest. That s0_2,
  // opened at 2 ms, is still there shows that just one session was evicted.
  EXPECT_FALSE(table.touch("s0_1", "c0", start + 3h));
  EXPECT_TRUE(table.touch("s0_0", "c0", start + 3h));
  EXPECT_TRUE(table.touch("s0_2", "c0", start + 3h));
  EXPECT_TRUE(table.touch("fresh", "c99", start + 3h));
  // Remove only by the owner.
  EXPECT_FALSE(table.remove("fresh", "c0"));
  // Succeeds only because the attempt by c0 left the session in place.
  EXPECT_TRUE(table.remove("fresh", "c99"));
  EXPECT_FALSE(table.touch("fresh", "c99", start + 4h));
}

// The steps run in order on one session and depend on each other: the refused ones must leave it
// usable, then its owner ends it.
TEST_F(Mcp, DeleteEndsOnlyTheClientsOwnSession) {
  const std::string session = open_session(writer);
  // Errors here have no "id" member, since a DELETE carries no JSON-RPC message. Another client's
  // session gets the same answer as one that has ended, so the answer doesn't tell whether the id
  // exists.
  struct Step {
    const char* name;
    std::shared_ptr<Client> client;
    std::string headers;
    unsigned status;
    std::string body;
    // The status the owner's ping gets after the step: 200 while the session lives, 404 once it
    // has ended.
    unsigned then_usable_by_owner;
  } steps[] = {
      {"no session named", writer, "", 400,
       R"({"error":{"code":-32600,"data":{"reason":"bad_request"},"message":"Name the session in Mcp-Session-Id."},"jsonrpc":"2.0"})",
       200},
      {"two session headers", writer, "Mcp-Session-Id: a\r\nMcp-Session-Id: b\r\n", 400,
       R"({"error":{"code":-32020,"data":{"reason":"header_mismatch"},"message":"Header mismatch: A header appears more than once."},"jsonrpc":"2.0"})",
       200},
      {"another client's", reader, "Mcp-Session-Id: " + session + "\r\n", 404,
       R"({"error":{"code":-32600,"data":{"reason":"unknown_session"},"message":"This session has ended: send initialize again."},"jsonrpc":"2.0"})",
       200},
      {"its own", writer, "Mcp-Session-Id: " + session + "\r\n", 204, "", 404},
      {"its own again", writer, "Mcp-Session-Id: " + session + "\r\n", 404,
       R"({"error":{"code":-32600,"data":{"reason":"unknown_session"},"message":"This session has ended: send initialize again."},"jsonrpc":"2.0"})",
       404},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    Reply reply = delete_(step.client, step.headers);
    EXPECT_EQ(reply.status, step.status);
    EXPECT_EQ(reply.body, step.body);
    EXPECT_EQ(in_session(writer, session, "ping").status, step.then_usable_by_owner);
  }
}

// Tools: lists by scope, the result forms, and the failures that stay tool results.
class McpTools : public Mcp {
 protected:
  // Calls a tool in either protocol generation. The arguments are raw JSON, so a test can also
  // send an array or null; an empty string leaves the member out altogether.
  Reply call_tool(Mode mode, std::string name, std::string arguments = "", AuditDraft* draft = nullptr,
                  const std::shared_ptr<Client>& client = nullptr) {
    // A default argument can't name a member of the object, so null stands for the writer.
    const auto& who = client ? client : writer;
    std::string params = R"("name":")" + name + "\"" + (arguments.empty() ? "" : R"(,"arguments":)" + arguments);
    // The session-less form needs the tool's name in the Mcp-Name header too, and takes bare
    // members. The session form needs no such header but wants the braces.
    if (mode == Mode::sessionless)
      return modern(who, "tools/call", params, 1, "Mcp-Name: " + name + "\r\n", draft);
    // A new session for every call, so calls don't depend on each other. The limit for each client
    // only ends sessions that earlier calls have finished with.
    const std::string session = open_session(who);
    return in_session(who, session, "tools/call", "{" + params + "}", draft);
  }
};

// What a client can see depends on its scopes: the reader gets the one tool it may call, the
// writer two.
TEST_F(McpTools, ToolsListShowsOnlyPermittedTools) {
  Reply reply = modern(reader, "tools/list");
  // The session-less result carries the server's info, a lifetime and a cache scope. The scope is
  // private, fitting a list that differs from client to client.
  EXPECT_EQ(reply.body,
            R"({"id":1,"jsonrpc":"2.0","result":{"_meta":{"io.modelcontextprotocol/serverInfo":)"
            R"({"name":"notes","title":"Notes","version":"1.0"}},"cacheScope":"private","resultType":"complete",)"
            R"("tools":[{"annotations":{"destructiveHint":false,"idempotentHint":false,"openWorldHint":false,)"
            R"("readOnlyHint":false,"title":"An action"},"description":"Does something to the notes.",)"
            R"("inputSchema":{"type":"object"},"name":"list_items","title":"An action"}],"ttlMs":300000}})");
  const std::string session = open_session(writer);
  Reply all = in_session(writer, session, "tools/list");
  ASSERT_EQ(all.parsed["result"]["tools"].size(), 2u);  // read and write, not notes.export
  // The server's info belongs to the session-less form; a client with a session already got it
  // from initialize.
  EXPECT_FALSE(all.parsed["result"].contains("_meta"));
}

// What a handler's JSON answer turns into. A text block holds the JSON again, with sorted keys, so
// {"b":2,"a":1} comes out as {"a":1,"b":2}.
TEST_F(McpTools, ResultForms) {
  const std::string png =
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";
  // Ends in a comma so that it can stand before the other members. It comes first because an
  // underscore sorts before lower-case letters.
  const std::string meta =
      R"("_meta":{"io.modelcontextprotocol/serverInfo":{"name":"notes","title":"Notes","version":"1.0"}},)";
  // In a session only an object also becomes structuredContent; without one a string does too, but
  // null does not. An image becomes an image block, with its remaining members as text, only if
  // the marker is the boolean true: "yes" leaves a plain object. A marked image with another type,
  // empty data or bad Base64 is an internal error, not a broken image for the client.
  struct Case {
    const char* name;
    Mode mode;
    std::string answer;
    std::string result;  // the "result" member, or the "error" member for -32603
  } cases[] = {
      {"an object, session", Mode::session, R"({"b":2,"a":1})",
       R"({"content":[{"text":"{\"a\":1,\"b\":2}","type":"text"}],"isError":false,"structuredContent":{"a":1,"b":2}})"},
      {"an object, session-less", Mode::sessionless, R"({"b":2,"a":1})",
       R"({)" + meta +
           R"("content":[{"text":"{\"a\":1,\"b\":2}","type":"text"}],"isError":false,"resultType":"complete","structuredContent":{"a":1,"b":2}})"},
      {"a string, session", Mode::session, R"("hi")",
       R"({"content":[{"text":"\"hi\"","type":"text"}],"isError":false})"},
      {"a string, session-less", Mode::sessionless, R"("hi")",
       R"({)" + meta +
           R"("content":[{"text":"\"hi\"","type":"text"}],"isError":false,"resultType":"complete","structuredContent":"hi"})"},
      {"null, session", Mode::session, "null", R"({"content":[{"text":"null","type":"text"}],"isError":false})"},
      {"null, session-less", Mode::sessionless, "null",
       R"({)" + meta + R"("content":[{"text":"null","type":"text"}],"isError":false,"resultType":"complete"})"},
      {"an image", Mode::session,
       R"({"_zembrot_image":true,"mime_type":"image/png","data":")" + png + R"(","caption":"dot"})",
       R"({"content":[{"data":")" + png +
           R"(","mimeType":"image/png","type":"image"},{"text":"{\"caption\":\"dot\",\"mime_type\":\"image/png\"}","type":"text"}],"isError":false})"},
      {"a marker that isn't true", Mode::session, R"({"_zembrot_image":"yes","mime_type":"image/png","data":"AA=="})",
       R"({"content":[{"text":"{\"_zembrot_image\":\"yes\",\"data\":\"AA==\",\"mime_type\":\"image/png\"}","type":"text"}],"isError":false,"structuredContent":{"_zembrot_image":"yes","data":"AA==","mime_type":"image/png"}})"},
      {"an image/gif", Mode::session, R"({"_zembrot_image":true,"mime_type":"image/gif","data":")" + png + R"("})",
       R"({"code":-32603,"data":{"reason":"internal_error"},"message":"Internal error"})"},
      {"empty data", Mode::session, R"({"_zembrot_image":true,"mime_type":"image/png","data":""})",
       R"({"code":-32603,"data":{"reason":"internal_error"},"message":"Internal error"})"},
      {"data that isn't Base64", Mode::session, R"({"_zembrot_image":true,"mime_type":"image/png","data":"iVBOR*"})",
       R"({"code":-32603,"data":{"reason":"internal_error"},"message":"Internal error"})"},
      {"data without its padding", Mode::session, R"({"_zembrot_image":true,"mime_type":"image/png","data":"AA"})",
       R"({"code":-32603,"data":{"reason":"internal_error"},"message":"Internal error"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set anew for each case, before the call that uses it.
    host.handler->script({.answer = c.answer});
    Reply reply = call_tool(c.mode, "add_item");
    EXPECT_EQ(reply.status, 200u);
    // A JSON-RPC answer has either a result or an error, so one expected text serves both.
    const json& member = reply.parsed.contains("result") ? reply.parsed["result"] : reply.parsed["error"];
    EXPECT_EQ(member.dump(), c.result);
  }
}

// Separates what the protocol refuses, given as an error, from what the tool reports, given as a
// result with isError set so that the caller can read the reason.
TEST_F(McpTools, RefusalsAndFailures) {
  struct Case {
    const char* name;
    std::shared_ptr<Client> client;
    std::string tool;
    std::string arguments;
    Script script;
    unsigned status;
    // The text "secret" of the internal failure must not appear here: the client gets just
    // "Internal error".
    std::string member;  // "result" or "error" as written
    std::string outcome;
    std::string action;
  } cases[] = {
      {"a write tool for a read client", reader, "add_item", "", {}, 403,
       R"({"code":-31003,"data":{"reason":"insufficient_scope","requiredScope":"write"},"message":"This client isn't allowed to do that: it needs the `write` scope."})",
       "ok", "add_item"},
      {"arguments an array", writer, "add_item", "[]", {}, 200,
       R"({"code":-32602,"data":{"reason":"invalid_params"},"message":"params.arguments must be an object."})", "ok",
       "add_item"},
      {"an unknown tool", writer, "x", "", {}, 200,
       R"({"code":-32602,"data":{"reason":"unknown_tool"},"message":"Unknown tool: x"})", "ok", "x"},
      {"arguments null stand for {}", writer, "add_item", "null", {.answer = std::string("1")}, 200,
       R"({"content":[{"text":"1","type":"text"}],"isError":false})", "ok", "add_item"},
      {"a failure is a tool result", writer, "add_item", "{}", {.answer = LocalActionError::failed("disk full")}, 200,
       R"({"content":[{"text":"disk full","type":"text"}],"isError":true})", "action_failed", "add_item"},
      {"an internal failure is an error", writer, "add_item", "{}", {.answer = LocalActionError::internal("secret")},
       200, R"({"code":-32603,"data":{"reason":"internal_error"},"message":"Internal error"})", "ok", "add_item"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host.handler->script(c.script);
    // A fresh draft for each case, since outcome and action are checked below and would otherwise
    // carry over from the case before.
    AuditDraft draft(Surface::mcp, std::chrono::steady_clock::now());
    Reply reply = call_tool(Mode::session, c.tool, c.arguments, &draft, c.client);
    EXPECT_EQ(reply.status, c.status);
    const json& member = reply.parsed.contains("result") ? reply.parsed["result"] : reply.parsed["error"];
    EXPECT_EQ(member.dump(), c.member);
    EXPECT_EQ(reply.parsed["id"], 1);
    // Of these cases only the tool's own failure changes the outcome. The action is noted even for
    // a refused or unknown tool, so the audit shows what was asked for.
    EXPECT_EQ(draft.outcome, c.outcome);
    EXPECT_EQ(draft.action, c.action);
    EXPECT_EQ(draft.operation, "tools/call");
  }
  const auto calls = host.handler->calls();
  // Three of the six cases reach the handler: null arguments, the failure and the internal
  // failure. The missing scope, the array and the unknown tool are turned away before it.
  ASSERT_EQ(calls.size(), 3u);
  // Null arguments reach the handler as an empty object, so it need not deal with null itself.
  EXPECT_EQ(calls[0].input_json, "{}");
}

TEST_F(McpTools, ATimeOutIsAToolResult) {
  LocalServerConfig config = test_support::valid_config();
  // Short, because the call below really waits for it to pass.
  config.handlerTimeoutMs = 50;
  host = EndpointHost(config);
  // The old writer came from the host that was just replaced, so the new host needs a client of
  // its own.
  writer = host.client({"read", "write"});
  // The handler gets the call but doesn't answer, so only the time limit can end it.
  host.handler->script({.mode = Script::Mode::never});
  AuditDraft draft(Surface::mcp, std::chrono::steady_clock::now());
  Reply reply = call_tool(Mode::sessionless, "add_item", "{}", &draft);
  EXPECT_EQ(reply.status, 200u);
  // The time-out is reported like a failure of the tool, with HTTP 200 and isError, rather than as
  // a JSON-RPC error.
  EXPECT_EQ(reply.parsed["result"]["content"].dump(), R"([{"text":"The app didn't finish in time.","type":"text"}])");
  EXPECT_EQ(reply.parsed["result"]["isError"], true);
  EXPECT_FALSE(reply.parsed["result"].contains("ttlMs"));
  EXPECT_EQ(draft.outcome, "timeout");
  // The app is told once that the call was cancelled, so it can stop work nobody is waiting for.
  EXPECT_EQ(host.handler->ends(), std::vector<LocalCallEnd>{LocalCallEnd::cancelled});
}

class McpResources : public Mcp {
 protected:
  // The base class has already built a host without resources and two clients. All three are
  // replaced: one resource needs the read scope, the other write, so the reader may see just the
  // first.
  McpResources() {
    host = EndpointHost(test_support::valid_config(), test_support::sample_actions(),
                        {LocalResource{.uri = "notes:today", .name = "today", .mimeType = "text/markdown",
                                       .scope = "read"},
                         LocalResource{.uri = "notes:secret", .name = "secret", .title = "Secret",
                                       .description = "Only for writers.", .scope = "write"}});
    writer = host.client({"read", "write"});
    reader = host.client({"read"});
  }
};

TEST_F(McpResources, ReadsListsAndRefusals) {
  const std::string session = open_session(reader);
  const std::string meta =
      R"("_meta":{"io.modelcontextprotocol/serverInfo":{"name":"notes","title":"Notes","version":"1.0"}},)";
  // The first content has no URI or type of its own and takes both from the resource: notes:today
  // and text/markdown. The second keeps its own, and its bytes FF 00 10 20 become /wAQIA== in
  // Base64. This one script answers both read cases.
  host.handler->script({.answer = std::vector<LocalResourceContent>{
                            {.uri = "", .mimeType = std::nullopt, .body = LocalResourceBody::fromText("# Today")},
                            {.uri = "notes:today#raw", .mimeType = "application/octet-stream",
                             .body = LocalResourceBody::fromData({0xff, 0x00, 0x10, 0x20})}}});
  // The two generations differ in places: an unknown URI is -32002 in a session but -32602 without
  // one, and an unknown method is HTTP 200 in a session but 404 without one. Params are a whole
  // object for the session cases and bare members for the others.
  struct Case {
    const char* name;
    bool in_session;
    std::string method;
    std::string params;
    unsigned status;
    std::string member;
  } cases[] = {
      {"read, session", true, "resources/read", R"({"uri":"notes:today"})", 200,
       R"({"contents":[{"mimeType":"text/markdown","text":"# Today","uri":"notes:today"},)"
       R"({"blob":"/wAQIA==","mimeType":"application/octet-stream","uri":"notes:today#raw"}]})"},
      {"read, session-less", false, "resources/read", R"("uri":"notes:today")", 200,
       R"({)" + meta +
           R"("cacheScope":"private","contents":[{"mimeType":"text/markdown","text":"# Today","uri":"notes:today"},)"
           R"({"blob":"/wAQIA==","mimeType":"application/octet-stream","uri":"notes:today#raw"}],"resultType":"complete","ttlMs":0})"},
      {"unknown URI, session", true, "resources/read", R"({"uri":"notes:none"})", 200,
       R"({"code":-32002,"data":{"reason":"not_found","uri":"notes:none"},"message":"Resource not found"})"},
      {"unknown URI, session-less", false, "resources/read", R"("uri":"notes:none")", 200,
       R"({"code":-32602,"data":{"reason":"not_found","uri":"notes:none"},"message":"Resource not found"})"},
      {"a resource the client may not read", true, "resources/read", R"({"uri":"notes:secret"})", 403,
       R"({"code":-31003,"data":{"reason":"insufficient_scope","requiredScope":"write"},"message":"This client isn't allowed to do that: it needs the `write` scope."})"},
      {"no uri", true, "resources/read", R"({})", 200,
       R"({"code":-32602,"data":{"reason":"invalid_params"},"message":"params.uri must be a string."})"},
      {"list, session", true, "resources/list", "{}", 200,
       R"({"resources":[{"mimeType":"text/markdown","name":"today","uri":"notes:today"}]})"},
      {"templates, session-less", false, "resources/templates/list", "", 200,
       R"({)" + meta + R"("cacheScope":"public","resourceTemplates":[],"resultType":"complete","ttlMs":300000})"},
      {"ping, session-less", false, "ping", "", 404,
       R"({"code":-32601,"data":{"reason":"method_not_found"},"message":"Method not found"})"},
      {"discover, session", true, "server/discover", "{}", 200,
       R"({"code":-32601,"data":{"reason":"method_not_found"},"message":"Method not found"})"},
      {"listen, session", true, "subscriptions/listen", "{}", 200,
       R"({"code":-32601,"data":{"reason":"method_not_found"},"message":"Method not found"})"},
      {"discover, session-less", false, "server/discover", "", 200,
       R"({)" + meta +
           R"("cacheScope":"public","capabilities":{"resources":{},"tools":{}},"resultType":"complete",)"
           R"("supportedVersions":["2026-07-28","2025-11-25","2025-06-18"],"ttlMs":3600000})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A session-less read must name its URI in Mcp-Name as well, so the header follows the params.
    // The other session-less methods get the header too, and their answers show that it doesn't
    // disturb them.
    const std::string uri = c.params.find("notes:none") != std::string::npos ? "notes:none" : "notes:today";
    Reply reply = c.in_session ? in_session(reader, session, c.method, c.params)
                               : modern(reader, c.method, c.params, 1, "Mcp-Name: " + uri + "\r\n");
    EXPECT_EQ(reply.status, c.status);
    const json& member = reply.parsed.contains("result") ? reply.parsed["result"] : reply.parsed["error"];
    EXPECT_EQ(member.dump(), c.member);
  }
  // initialize spells out that neither changes nor subscriptions are offered, where discover gives
  // empty objects.
  Reply init = post(reader, "", R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"x"}})");
  EXPECT_EQ(init.parsed["result"]["capabilities"].dump(),
            R"({"resources":{"listChanged":false,"subscribe":false},"tools":{"listChanged":false}})");
}

// Unlike a tool call, a read has no isError form, so every failure of the handler becomes a
// JSON-RPC error, still with HTTP 200.
TEST_F(McpResources, HandlerFailuresOfAReadAreErrors) {
  const std::string session = open_session(reader);
  struct Case {
    // The handler's own text is passed on for invalid input and for a failure. "gone" gives way to
    // a fixed message with the URI, and "secret" to "Internal error".
    Script::Answer answer;
    std::string error;
  } cases[] = {
      {LocalActionError::invalidInput("bad"), R"({"code":-32602,"data":{"reason":"invalid_input"},"message":"bad"})"},
      {LocalActionError::notFound("gone"),
       R"({"code":-32002,"data":{"reason":"not_found","uri":"notes:today"},"message":"Resource not found"})"},
      {LocalActionError::failed("no"), R"({"code":-32603,"data":{"reason":"action_failed"},"message":"no"})"},
      {LocalActionError::internal("secret"),
       R"({"code":-32603,"data":{"reason":"internal_error"},"message":"Internal error"})"},
  };
  for (const auto& c : cases) {
    host.handler->script({.answer = c.answer});
    Reply reply = in_session(reader, session, "resources/read", R"({"uri":"notes:today"})");
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.parsed["error"].dump(), c.error);
  }
}

// The base fixture's host has no resources. Their methods then answer just as prompts/list does,
// instead of giving empty lists.
TEST_F(Mcp, WithoutResourcesTheirMethodsDontExist) {
  const std::string session = open_session(writer);
  for (const char* method : {"resources/list", "resources/read", "resources/templates/list", "prompts/list"}) {
    SCOPED_TRACE(method);
    // The params would be valid for resources/read, so the error can only be about the method.
    Reply reply = in_session(writer, session, method, R"({"uri":"notes:today"})");
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.parsed["error"]["message"], "Method not found");
    EXPECT_EQ(reply.parsed["error"]["code"], -32601);
  }
  Reply discover = modern(writer, "server/discover");
  // The resources member is left out altogether, so a client can tell from discover not to ask.
  EXPECT_EQ(discover.parsed["result"]["capabilities"].dump(), R"({"tools":{}})");
}

TEST_F(Mcp, InstructionsAreAnnouncedWhenConfigured) {
  LocalServerConfig config = test_support::valid_config();
  config.instructions = "Use add_item for new notes.";
  host = EndpointHost(config);
  // Has to come from the new host, whose configuration holds the instructions.
  writer = host.client({"write"});
  Reply init = post(writer, "", R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"x"}})");
  EXPECT_EQ(init.parsed["result"]["instructions"], "Use add_item for new notes.");
  // A session-less client doesn't send initialize, so discover has to carry the same text.
  EXPECT_EQ(modern(writer, "server/discover").parsed["result"]["instructions"], "Use add_item for new notes.");
}

// The stream is complete at once: an acknowledgement with no notifications granted, then the final
// result. The request's id, 7, also serves as the subscription id in both.
TEST_F(Mcp, ListenAnswersTwoEvents) {
  // An answer in this form needs text/event-stream among the accepted types.
  Reply reply = modern(writer, "subscriptions/listen", "", 7, "Accept: application/json, text/event-stream\r\n");
  EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(reply.content_type, "text/event-stream");
  // Tells a proxy such as nginx not to hold back the events in its buffer.
  EXPECT_EQ(reply.accel, "no");
  // Each event is one "data: " line closed by an empty line. The JSON must stay on one line, since
  // a line break inside it would split the data.
  EXPECT_EQ(reply.body,
            "data: "
            R"({"jsonrpc":"2.0","method":"notifications/subscriptions/acknowledged","params":{"_meta":{"io.modelcontextprotocol/subscriptionId":7},"notifications":{}}})"
            "\n\ndata: "
            R"({"id":7,"jsonrpc":"2.0","result":{"_meta":{"io.modelcontextprotocol/serverInfo":{"name":"notes","title":"Notes","version":"1.0"},"io.modelcontextprotocol/subscriptionId":7},"resultType":"complete"}})"
            "\n\n");
  Reply json_only = modern(writer, "subscriptions/listen", "", 7, "Accept: application/json\r\n");
  EXPECT_EQ(json_only.status, 406u);
  // The id comes back here, unlike for the refused Accept header in EnvelopeAndHeaderRules: that
  // one is refused for any method, while this one depends on the method and so follows the reading
  // of the message.
  EXPECT_EQ(json_only.parsed["id"], 7);
  EXPECT_EQ(json_only.parsed["error"]["data"]["reason"], "not_acceptable");
}

}  // namespace
}  // namespace zembrot::local_server::mcp

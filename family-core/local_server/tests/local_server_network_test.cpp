// The server on a real loopback socket, with curl as the client and raw sockets for what
// curl can't send: the request rules, tokens, host faults, body hygiene and hostile input.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <iostream>
#include <stdexcept>

#include "support/net.h"
#include "support/run_program.h"

namespace zembrot::test_support {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Parses without exceptions: a body that isn't JSON gives a discarded value, on which is_object()
// and contains() are false, so a broken reply fails an expectation instead of throwing out of the
// test.
json body_of(const Reply& reply) { return json::parse(reply.body, nullptr, false); }

// Reads both error shapes. JSON-RPC's own "code" is a number, so error.data.reason has to be tried
// first; asking value() for a string there would throw. Without an "error" member the result is
// empty, which is how the tests below spell "served".
std::string error_code(const Reply& reply) {
  json body = body_of(reply);
  if (!body.is_object() || !body.contains("error")) return {};
  const json& error = body["error"];
  if (error.contains("data")) return error["data"].value("reason", "");
  return error.value("code", "");
}

std::string error_message(const Reply& reply) {
  json body = body_of(reply);
  if (!body.is_object() || !body.contains("error")) return {};
  return body["error"].value("message", "");
}

// One request over a raw socket: the reply and whether the server then closed.
Reply raw_exchange(std::uint16_t port, const std::string& bytes) {
  int fd = connect_to(port);
  send_text(fd, bytes);
  Reply reply = parse_reply(read_response(fd));
  ::close(fd);
  return reply;
}

LocalServerConfig with_origin() {
  LocalServerConfig config = valid_config();
  config.allowedOrigins = {"http://127.0.0.1:5173"};
  return config;
}

TEST(LocalServerNetwork, RequestRulesAnswerCurlAsSpecified) {
  NetServer net(with_origin());
  const std::string P = std::to_string(net.port);
  const std::string auth = net.bearer(net.reader.token);
  const std::string list = net.url("/v1/actions");
  // Builds a GET whose header names and values add up to exactly `total` bytes, without counting
  // the ": " and line ends. The literals are the lengths of "Host" (4), "Authorization" (13) and
  // "X-Pad" (5). With a five-digit port and a total of 32768, the pad is 32724 less the token's
  // length. `total` must exceed `used`, or the unsigned subtraction wraps.
  auto padded = [&](std::size_t total) {
    // Host and Authorization lines, then one pad header bringing names + values to `total`.
    std::size_t used = 4 + ("127.0.0.1:" + P).size() + 13 + ("Bearer " + net.reader.token).size() + 5;
    return net.request("GET", "/v1/actions", auth + "\r\nX-Pad: " + std::string(total - used, 'p') + "\r\n");
  };

  struct Case {
    std::string name;
    std::vector<std::string> curl;  // or, when empty, `raw` on a socket
    std::string raw;
    int status;
    std::string code;  // the error's code (REST) or data.reason (JSON-RPC); empty when served
    std::string message = {};
    // Unset means the operation isn't compared, so a case sets it only where the audited name
    // matters. In the same way, no_client = false makes no claim about the event's client.
    std::optional<std::string> operation = {};
    bool no_client = false;
    std::optional<std::string> allow = {};
    std::optional<bool> jsonrpc = {};  // the body is JSON-RPC (true, and without "id") or REST
  };
  // Fields are filled by position, so an empty message is needed wherever an operation follows.
  // The cases marked no_client that do send a valid token, such as the foreign origin and the
  // 32769 bytes of headers, show that the refusal is audited without naming the client. The /mcp
  // and /mcp/ pair shows that just the exact path answers in JSON-RPC form; the trailing slash
  // gets the REST form.
  const std::vector<Case> cases = {
      {"rebinding name", {"--resolve", "evil.test:" + P + ":127.0.0.1", "-H", auth, "http://evil.test:" + P + "/v1/actions"}, "", 403, "forbidden_host"},
      {"host without port", {"-H", "Host: localhost", "-H", auth, list}, "", 403, "forbidden_host"},
      {"host with another port", {"-H", "Host: 127.0.0.1:1", "-H", auth, list}, "", 403, "forbidden_host"},
      {"two host headers", {}, "GET /v1/actions HTTP/1.1\r\nHost: 127.0.0.1:" + P + "\r\nHost: 127.0.0.1:" + P + "\r\n" + auth + "\r\n\r\n", 403, "forbidden_host"},
      {"host in capitals", {"-H", "Host: LOCALHOST:" + P, "-H", auth, list}, "", 200, ""},
      {"ipv6 loopback host", {"-H", "Host: [::1]:" + P, "-H", auth, list}, "", 200, ""},
      {"allowed origin, cross-site fetch", {"-H", "Origin: http://127.0.0.1:5173", "-H", "Sec-Fetch-Site: cross-site", "-H", auth, list}, "", 200, ""},
      {"foreign origin", {"-H", "Origin: https://evil.test", "-H", auth, list}, "", 403, "forbidden_origin", "", "unknown", true},
      {"same-site fetch without origin", {"-H", "Sec-Fetch-Site: same-site", "-H", auth, list}, "", 403, "forbidden_origin", "", "unknown", true},
      {"absolute target", {"--request-target", "http://127.0.0.1:" + P + "/v1/actions", "-H", auth, list}, "", 400, "bad_request", "The request target must be a path."},
      {"well-known without token", {net.url("/.well-known/x")}, "", 404, "not_found", "Not found.", std::nullopt, true},
      {"well-known stem with token", {"-H", auth, net.url("/.well-known")}, "", 404, "not_found", "There's no such endpoint."},
      {"GET /mcp", {"-H", auth, net.url("/mcp")}, "", 405, "method_not_allowed", "", "get", false, "POST, DELETE"},
      {"PUT /mcp", {"-X", "PUT", "-H", auth, net.url("/mcp")}, "", 405, "method_not_allowed", "", "unknown", false, "POST, DELETE"},
      {"no token on /mcp", {"-X", "POST", "-H", "Content-Type: application/json", "--data", "{}", net.url("/mcp")}, "", 401, "unauthorized", "", std::nullopt, true, std::nullopt, true},
      {"no token on /mcp/", {"-X", "POST", "-H", "Content-Type: application/json", "--data", "{}", net.url("/mcp/")}, "", 401, "unauthorized", "", std::nullopt, true, std::nullopt, false},
      {"headers of 32768 bytes", {}, padded(32768), 200, ""},
      {"headers of 32769 bytes", {}, padded(32769), 431, "headers_too_large", "", "unknown", true},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Counting from here lets one server and one audit log serve the whole table: each case must
    // add exactly one event, and the newest event is then its own.
    const std::size_t before = net.audit->events().size();
    Reply reply;
    if (c.curl.empty()) {
      reply = raw_exchange(net.port, c.raw);
    } else {
      auto out = curl(c.curl);
      ASSERT_TRUE(out.has_value());
      reply = parse_reply(*out);
    }
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(error_code(reply), c.code);
    if (!c.message.empty()) {
      EXPECT_EQ(error_message(reply), c.message);
    }
    // Expected of refusals and served answers alike, so a new early exit in the server has to set
    // both headers too.
    EXPECT_EQ(reply.header("cache-control"), "no-store");
    EXPECT_EQ(reply.header("x-content-type-options"), "nosniff");
    if (c.allow) {
      EXPECT_EQ(reply.header("allow"), *c.allow);
    }
    if (c.jsonrpc) {
      json body = body_of(reply);
      EXPECT_EQ(body.contains("jsonrpc"), *c.jsonrpc);
      EXPECT_FALSE(body.contains("id"));
    }
    auto events = net.audit->events();
    // Read without waiting, so the event must be in the log by the time the client has its reply.
    // An assertion rather than an expectation, because back() on an empty list would be undefined.
    ASSERT_EQ(events.size(), before + 1);
    const LocalAuditEvent& event = events.back();
    EXPECT_EQ(event.status, c.status);
    if (c.operation) {
      EXPECT_EQ(event.operation, *c.operation);
    }
    if (c.no_client) {
      EXPECT_EQ(event.clientId, std::nullopt);
    }
    EXPECT_EQ(event.outcome, c.code.empty() ? "ok" : c.code);
  }
}

// Sends good and bad credentials, checks the challenge for each, then searches the replies and the
// audit log for the tokens. The revoked client is created and revoked first, so its token was once
// valid and must now look just like one never issued.
TEST(LocalServerNetwork, TokensAreCheckedAndNeverEchoed) {
  NetServer net;
  auto revoked = net.server->createClient("Gone", {"read"});
  ASSERT_TRUE(revoked.has_value());
  ASSERT_TRUE(net.server->revokeClient(revoked->id).has_value());
  const std::string realm = R"(Bearer realm="zembrot-local")";
  const std::string invalid = realm + R"(, error="invalid_token")";
  // Has the prefix and a plausible length, 5 + 43 = 48 bytes, so it's refused for being unknown
  // and not for its form.
  const std::string unknown = "zlat_" + std::string(43, 'A');

  struct Case {
    std::string name;
    std::optional<std::string> authorization;
    int status;
    std::string challenge;
  };
  // The challenge depends on whether a bearer credential was offered. With no header, another
  // scheme or a bare "Bearer", only the realm is named; once something follows "Bearer",
  // error="invalid_token" is added, whatever is wrong with it. The lengths probe both ends: "zlat"
  // is shorter than the prefix itself, and 5 + 252 gives 257 bytes. The last case pins what is
  // tolerated: scheme in lower case, extra spaces.
  const std::vector<Case> cases = {
      {"none", std::nullopt, 401, realm},
      {"basic", "Basic x", 401, realm},
      {"bare bearer", "Bearer", 401, realm},
      {"foreign prefix", "Bearer ghp_" + std::string(40, 'a'), 401, invalid},
      {"4 bytes", "Bearer zlat", 401, invalid},
      {"257 bytes", "Bearer zlat_" + std::string(252, 'a'), 401, invalid},
      {"unknown", "Bearer " + unknown, 401, invalid},
      {"revoked", "Bearer " + revoked->token, 401, invalid},
      {"lower case, two spaces, trailing space", "bearer  " + net.reader.token + " ", 200, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments;
    if (c.authorization) arguments = {"-H", "Authorization: " + *c.authorization};
    arguments.push_back(net.url("/v1/actions"));
    auto out = curl(arguments);
    ASSERT_TRUE(out.has_value());
    Reply reply = parse_reply(*out);
    EXPECT_EQ(reply.status, c.status);
    if (c.status == 401) {
      EXPECT_EQ(reply.header("www-authenticate"), c.challenge);
    }
    // Searches curl's raw output, headers included, for the tokens of the other clients as well as
    // the one sent.
    for (const std::string& token : {net.reader.token, net.writer.token, revoked->token, unknown})
      EXPECT_EQ(out->find(token), std::string::npos);
  }
  for (const auto& event : net.audit->events()) {
    const std::string line = event.operation + " " + event.outcome + " " + event.clientId.value_or("") + " " +
                             event.action.value_or("");
    for (const std::string& token : {net.reader.token, net.writer.token, revoked->token, unknown})
      EXPECT_EQ(line.find(token), std::string::npos);
  }
}

TEST(LocalServerNetwork, HostFaultsNeverStopTheServer) {
  LocalServerConfig config = valid_config();
  // Short enough that the handler that never completes gives its 504 quickly, yet well above the
  // 20 ms after which the other-thread handler answers; lowering it near that would turn a 200
  // into a 504.
  config.handlerTimeoutMs = 300;
  NetServer net(config);
  const std::string auth = net.bearer(net.reader.token);
  const std::string call = net.url("/v1/actions/list_items");

  struct Case {
    std::string name;
    Script script;
    int status;
    bool audit_throws = false;
    bool store_throws = false;
  };
  // The handler that completes twice gives two different answers, and its second one must neither
  // change the reply nor produce another end report. The two cases with trailing flags keep a
  // working handler, so a status other than 200 there would come from the failing audit sink or
  // store.
  const std::vector<Case> cases = {
      {"handler throws", {.mode = Script::Mode::throw_error}, 500},
      {"handler never completes", {.mode = Script::Mode::never}, 504},
      {"handler completes twice", {.mode = Script::Mode::inside_call, .answer = std::string("{}"), .second = std::string("[1]")}, 200},
      {"handler completes on another thread", {.mode = Script::Mode::other_thread, .delay = 20ms}, 200},
      {"handler completes inside the call", {.mode = Script::Mode::inside_call}, 200},
      {"audit sink throws", {.mode = Script::Mode::inside_call}, 200, true},
      {"client store throws", {.mode = Script::Mode::inside_call}, 200, false, true},
  };
  // Runs on across the cases because the handler's list of ends isn't cleared between them: after
  // the third case, three ends are expected.
  std::size_t calls = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    net.handler->script(c.script);
    net.audit->throw_on_record(c.audit_throws);
    // The exception thrown by the store must come back from revokeClient as an empty result. The
    // writer is the one revoked because the requests here use the reader's token.
    if (c.store_throws) {
      net.store->fail_delete(MemoryStore::Failure::throw_error);
      EXPECT_FALSE(net.server->revokeClient(net.writer.id).has_value());
    }
    auto out = curl({"-X", "POST", "-H", auth, "-H", "Content-Type: application/json", "--data", "{}", call});
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(parse_reply(*out).status, c.status);
    ++calls;
    net.audit->throw_on_record(false);
    net.handler->join();
    // Polled, since the end of a call may be reported after the client already has its reply. The
    // listing request that follows isn't added to `calls`, so it must not reach the handler.
    EXPECT_TRUE(eventually([&] { return net.handler->ends().size() == calls; }));
    // Still serving.
    auto next = curl({"-H", auth, net.url("/v1/actions")});
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(parse_reply(*next).status, 200);
  }
  // The polling above is satisfied as soon as the count matches, so a duplicate report from the
  // last case could still be on its way. This pause gives it time to show up.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(net.handler->ends().size(), calls) << "the host is told once per call";
}

TEST(LocalServerNetwork, ClientLeavingDuringAHandlerIsToldToTheHost) {
  LocalServerConfig config = valid_config();
  // Far longer than the wait below, so an end seen within six seconds can't be the handler's
  // timeout. Lowering it to near that wait would let a timeout arrive first.
  config.handlerTimeoutMs = 60000;
  NetServer net(config);
  net.handler->script({.mode = Script::Mode::never});
  int fd = connect_to(net.port);
  send_text(fd, net.request("POST", "/v1/actions/list_items",
                            net.bearer(net.reader.token) + "\r\nContent-Type: application/json\r\n", "{}"));
  // The handler must already hold the request before the socket is closed; otherwise the client
  // might leave before the call had begun and there would be no end to report.
  ASSERT_TRUE(eventually([&] { return net.handler->calls().size() == 1; }));
  ::close(fd);
  // Told on the client's leaving: well within a tenth of the handler's own limit.
  ASSERT_TRUE(eventually([&] { return net.handler->ends().size() == 1; }, 6s));
  EXPECT_EQ(net.handler->ends(), std::vector<LocalCallEnd>{LocalCallEnd::cancelled});
  auto next = curl({"-H", net.bearer(net.reader.token), net.url("/v1/actions")});
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(parse_reply(*next).status, 200);
}

// A request whose handler is still waiting when its client leaves, or when the server
// stops past its drain time, is dropped with its connection: no 500 is rendered or
// audited as though the app had failed. The next request is audited as usual.
TEST(LocalServerNetwork, AnAbandonedRequestIsNeverAuditedAsTheAppsFailure) {
  // Both endings leave one handler call unanswered and expect a single cancelled end. They differ
  // in what is audited: the leaving client is followed by a normal listing, which must be the sole
  // event, while the stopped server must have none.
  enum class Ending { client_leaves, server_stops };
  for (Ending ending : {Ending::client_leaves, Ending::server_stops}) {
    SCOPED_TRACE(ending == Ending::client_leaves ? "the client leaves" : "the server stops");
    LocalServerConfig config = valid_config();
    config.handlerTimeoutMs = 30000;
    NetServer net(config);
    net.handler->script({.mode = Script::Mode::never});
    int fd = connect_to(net.port);
    send_text(fd, net.request("POST", "/v1/actions/list_items",
                              net.bearer(net.reader.token) + "\r\nContent-Type: application/json\r\n", "{}"));
    ASSERT_TRUE(eventually([&] { return net.handler->calls().size() == 1; }));
    if (ending == Ending::client_leaves) {
      ::close(fd);
      ASSERT_TRUE(eventually([&] { return net.handler->ends().size() == 1; }));
      auto next = curl({"-H", net.bearer(net.reader.token), net.url("/v1/actions")});
      ASSERT_TRUE(next.has_value());
      EXPECT_EQ(parse_reply(*next).status, 200);
    }
    // Stopping waits for every connection, so whatever the dropped request would record
    // has been recorded once it returns.
    net.server->stop();
    if (ending == Ending::server_stops) {
      // An empty read means the connection was closed without a single byte of a reply, so not
      // even an error was rendered for the dropped request.
      EXPECT_EQ(read_until_close(fd), "");
      ::close(fd);
    }
    EXPECT_EQ(net.handler->ends(), std::vector<LocalCallEnd>{LocalCallEnd::cancelled});
    std::vector<std::string> audited;
    for (const LocalAuditEvent& event : net.audit->events())
      audited.push_back(event.operation + " " + std::to_string(event.status) + " " + event.outcome);
    EXPECT_EQ(audited, ending == Ending::client_leaves ? std::vector<std::string>{"list_actions 200 ok"}
                                                       : std::vector<std::string>{});
  }
}

TEST(LocalServerNetwork, UnreadBodiesAreNeverTakenForRequests) {
  LocalServerConfig config = valid_config();
  // This is 1048576 bytes, and two cases depend on it: the declared length of 2000000 is over it,
  // and the body sent with Expect is exactly at it and must still be accepted.
  config.maxBodyBytes = 1024 * 1024;
  NetServer net(config);
  const std::string auth = net.bearer(net.writer.token) + "\r\n";
  const std::string next = net.request("GET", "/v1/actions", auth);
  // A body that is itself a request: were it parsed as one, it would be answered.
  const std::string hidden = net.request("GET", "/v1/actions", auth);

  {
    SCOPED_TRACE("413 with a request pipelined behind the body");
    // Declares far more body than is sent, so the server has to refuse from the head alone;
    // waiting for the rest would stall. Both requests behind the head lie within the declared
    // length and carry a valid token, so if either were parsed, a second answer would appear.
    std::string head = "POST /v1/actions/add_item HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(net.port) +
                       "\r\n" + auth + "Content-Type: application/json\r\nContent-Length: 2000000\r\n\r\n";
    int fd = connect_to(net.port);
    send_text(fd, head + hidden + next);
    std::string all = read_until_close(fd);
    ::close(fd);
    Reply reply = parse_reply(all);
    EXPECT_EQ(reply.status, 413);
    EXPECT_EQ(reply.header("connection"), "close");
    // Starting at position 1 skips the first answer's own status line; a later match would be a
    // second answer.
    EXPECT_EQ(all.find("HTTP/1.1", 1), std::string::npos) << all;
  }
  {
    SCOPED_TRACE("401 to an unread body");
    int fd = connect_to(net.port);
    send_text(fd, net.request("POST", "/v1/actions/add_item", "Content-Type: application/json\r\n", hidden) + next);
    std::string all = read_until_close(fd);
    ::close(fd);
    EXPECT_EQ(parse_reply(all).status, 401);
    EXPECT_EQ(all.find("HTTP/1.1", 1), std::string::npos) << all;
  }
  {
    SCOPED_TRACE("HEAD, then a pipelined GET");
    int fd = connect_to(net.port);
    send_text(fd, net.request("HEAD", "/openapi.json", auth) + next);
    std::string all = read_until_close(fd, 1500ms);
    ::close(fd);
    Reply head = parse_reply(all);
    EXPECT_EQ(head.status, 405);
    // An answer to HEAD has no body even when its headers announce a length, so the next status
    // line must start right after the blank line. Stray body bytes would shift the GET's answer
    // and spoil the framing for a client that reuses the connection.
    auto end = all.find("\r\n\r\n") + 4;
    ASSERT_TRUE(all.compare(end, 9, "HTTP/1.1 ") == 0) << "no body bytes after the HEAD answer: " << all;
    Reply get = parse_reply(std::string_view(all).substr(end));
    EXPECT_EQ(get.status, 200);
    EXPECT_TRUE(body_of(get).contains("actions"));
  }
  {
    SCOPED_TRACE("Expect: 100-continue with a 1 MiB body");
    // The JSON around the text takes 9 bytes before it and 2 after, so 1048576 - 11 filler bytes
    // make the body exactly as large as the limit allows.
    std::string body = R"({"text":")" + std::string(1024 * 1024 - 11, 'x') + R"("})";
    ASSERT_EQ(body.size(), 1024u * 1024u);
    char path[] = "/tmp/zembrot-body-XXXXXX";
    int file = ::mkstemp(path);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, body.data(), body.size()), static_cast<ssize_t>(body.size()));
    ::close(file);
    auto started = std::chrono::steady_clock::now();
    // Were "100 Continue" not sent, curl would wait a minute before sending the body anyway:
    // well within a tenth of that means the server asked for the body.
    auto out = curl({"--expect100-timeout", "60", "-H", "Expect: 100-continue", "-H", "Content-Type: application/json", "-H",
                     net.bearer(net.writer.token), "--data-binary", std::string("@") + path,
                     net.url("/v1/actions/add_item")});
    auto took = std::chrono::steady_clock::now() - started;
    ::unlink(path);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(parse_reply(*out).status, 200);
    EXPECT_LT(took, 6s);
  }
  {
    SCOPED_TRACE("a target byte that isn't UTF-8");
    // The byte 0xFF can't occur in UTF-8, and JSON text must be UTF-8, so echoing the name as
    // received would make the error body invalid. It's expected as U+FFFD, the bytes EF BF BD,
    // both in the message and in the audit event.
    Reply reply = raw_exchange(net.port, net.request("POST", "/v1/actions/\xff", auth + "Content-Type: application/json\r\n", "{}"));
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(error_message(reply), "There's no action named `\xEF\xBF\xBD`.");
    EXPECT_EQ(net.audit->events().back().action, "\xEF\xBF\xBD");
  }
}

TEST(LocalServerNetwork, HostileInputIsClosedOrRefused) {
  LocalServerConfig config = valid_config();
  config.maxBodyBytes = 1024;
  NetServer net(config);
  const std::string P = std::to_string(net.port);
  const std::string host = "Host: 127.0.0.1:" + P + "\r\n";
  const std::string auth = net.bearer(net.writer.token) + "\r\n";
  // Ends after a header line, without the blank line, so that each case can add its own body
  // framing headers.
  const std::string call = "POST /v1/actions/add_item HTTP/1.1\r\n" + host + auth + "Content-Type: application/json\r\n";

  struct Case {
    std::string name;
    std::string bytes;
    int status;  // 0: closed or 400 without an audit event
    std::string message = {};
    std::chrono::milliseconds trickle{0};  // one byte per this after the bytes
    std::chrono::milliseconds closed_after{0};
  };
  // Status 0 marks input that fails before there is a request to audit. The chunk size 800 is
  // hexadecimal, 2048 bytes against a limit of 1024. The slow body declares 20 bytes but gets at
  // most 15, so it can never complete, and a byte each second keeps the connection from being
  // idle: what must end it is a limit on the whole body's time, at about 10 seconds.
  const std::vector<Case> cases = {
      {"bad request line", "GARBAGE\r\n\r\n", 0},
      {"control byte in a header", "GET /v1/actions HTTP/1.1\r\n" + host + "X-A: a\x01" "b\r\n\r\n", 0},
      {"bare LF", "GET /v1/actions HTTP/1.1\n" + host.substr(0, host.size() - 2) + "\n\n", 0},
      {"HTTP/2 preface", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", 0},
      {"Content-Length and chunked", call + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n", 0},
      {"two Content-Lengths", call + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{} ", 0},
      {"head over 64 KiB", "GET /v1/actions HTTP/1.1\r\n" + host + "X-Big: " + std::string(70000, 'b') + "\r\n\r\n", 0},
      {"bad chunk size", call + "Transfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n", 400, "The request body couldn't be read."},
      {"chunked over the limit", call + "Transfer-Encoding: chunked\r\n\r\n800\r\n" + std::string(2048, ' ') + "\r\n0\r\n\r\n", 413},
      {"body at 1 byte/s", call + "Content-Length: 20\r\n\r\n", 408, "", 1000ms, 10000ms},
  };
  // How late past its time a connection may close on a busy machine: still well short of
  // the ten seconds a head may take, and of the trickle's end plus the idle time.
  constexpr auto kSlack = 6s;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken anew for each case because the curl request at the end of the loop adds an event of
    // its own.
    const std::size_t before = net.audit->events().size();
    int fd = connect_to(net.port);
    auto started = std::chrono::steady_clock::now();
    send_text(fd, c.bytes);
    std::string all;
    if (c.trickle.count() > 0) {
      // Sends while the main thread reads, so the close is noticed as it happens. MSG_NOSIGNAL
      // turns writing to a closed connection into an error return instead of a SIGPIPE that would
      // kill the test, and that error ends the loop early.
      std::thread trickler([&] {
        for (int i = 0; i < 15; ++i) {
          std::this_thread::sleep_for(c.trickle);
          if (::send(fd, " ", 1, MSG_NOSIGNAL) != 1) return;
        }
      });
      all = read_until_close(fd, c.closed_after + kSlack);
      // Must come before the descriptor is closed: its number could otherwise be reused while the
      // thread is still sending on it. The join also counts towards `took`.
      trickler.join();
    } else {
      all = read_until_close(fd, kSlack);
    }
    auto took = std::chrono::steady_clock::now() - started;
    ::close(fd);
    Reply reply = parse_reply(all);
    if (c.status == 0) {
      EXPECT_TRUE(reply.status == 0 || reply.status == 400) << all;
      EXPECT_EQ(net.audit->events().size(), before);
    } else {
      EXPECT_EQ(reply.status, c.status) << all;
      if (!c.message.empty()) {
        EXPECT_EQ(error_message(reply), c.message);
      }
      EXPECT_EQ(reply.header("connection"), "close");
    }
    EXPECT_LT(took, c.closed_after + kSlack) << "closed";
    if (c.closed_after.count() > 0) {
      // The lower bound shows that a slow sender really gets its time: for the trickled body,
      // closing before 9.5 seconds is as wrong as closing after 16.
      EXPECT_GT(took, c.closed_after - 500ms);
    }
    auto next = curl({"-H", net.bearer(net.reader.token), net.url("/v1/actions")});
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(parse_reply(*next).status, 200);
  }

  {
    SCOPED_TRACE("32 heads at 1 byte/s");
    std::vector<int> slow;
    for (int i = 0; i < 32; ++i) slow.push_back(connect_to(net.port));
    auto started = std::chrono::steady_clock::now();
    std::atomic<bool> trickling = true;
    std::thread trickler([&] {
      // At one byte a second these 26 bytes outlast the ten seconds allowed for a head, and they
      // lack the closing blank line, so none of the 32 connections ever becomes a complete
      // request.
      const std::string head = "GET /v1/actions HTTP/1.1\r\n";
      for (std::size_t i = 0; trickling && i < head.size(); ++i) {
        for (int fd : slow) ::send(fd, &head[i], 1, MSG_NOSIGNAL);
        std::this_thread::sleep_for(1s);
      }
    });
    // A normal client is served in the slot of one of them, without waiting out their heads.
    auto out = curl({"-H", net.bearer(net.reader.token), net.url("/v1/actions")});
    auto served = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(parse_reply(*out).status, 200);
    // Below the ten seconds at which the slow heads expire, so the client can't have been served
    // merely because a slot came free by itself.
    EXPECT_LT(served, 9s);
    std::vector<int> left;
    for (int fd : slow)
      if (!closed_by_server(fd, 100ms)) left.push_back(fd);
    // Exactly one connection may be given up for the new client. Probing the 31 open ones for 100
    // ms each takes about three seconds, which still ends before their own time is up if the
    // client was served promptly.
    EXPECT_EQ(left.size(), 31u);
    // The others are closed when their heads' time is up, however many bytes they sent.
    for (int fd : left) EXPECT_TRUE(closed_by_server(fd, 15s));
    auto closed = std::chrono::steady_clock::now() - started;
    // Measured from the start and not from the last byte: with a byte arriving every second, a
    // timer restarted by each byte would never fire. The window of 9.5 to 11 seconds therefore
    // pins a fixed limit per head.
    EXPECT_GT(closed, 9500ms);
    EXPECT_LT(closed, 11s);
    // The flag ends the thread after its current sleep, and the join has to precede the closing of
    // the descriptors it writes to.
    trickling = false;
    trickler.join();
    for (int fd : slow) ::close(fd);
  }
}

}  // namespace
}  // namespace zembrot::test_support

namespace zembrot::test_support {
namespace {

// Counts read from one wrk run. The last two come from the line beginning "zembrot:", the others
// from wrk's own summary.
struct WrkRun {
  std::uint64_t requests = 0;
  std::uint64_t non_2xx = 0;
  std::uint64_t socket_errors = 0;
  std::uint64_t limited = 0;
  std::uint64_t without_retry_after = 0;
};

// A label that isn't found counts as 0, which suits wrk: it leaves out the lines for socket errors
// and non-2xx answers when there were none. A label that is found must be followed by a number, as
// stoull throws otherwise.
std::uint64_t number_after(const std::string& text, const std::string& label) {
  auto at = text.find(label);
  if (at == std::string::npos) return 0;
  return std::stoull(text.substr(at + label.size()));
}

// Passes the token through the environment, which the wrk process inherits, and removes it again
// after the run. A failed run throws, so it can't be mistaken for one with zero errors.
WrkRun run_wrk(const NetServer& net, const std::string& token) {
  ::setenv("ZEMBROT_TOKEN", token.c_str(), 1);
  const std::string script = std::string(zembrot::testing::test_dir()) + "/peers/wrk_auth.lua";
  // wrk counts an answer slower than its 2 s default as a socket error; on a busy machine
  // an answer may be that slow without anything having failed.
  auto out = run_program({"wrk", "-t2", "-c32", "-d10s", "--timeout", "30s", "-s", script, net.url("/v1/actions")});
  ::unsetenv("ZEMBROT_TOKEN");
  if (!out) throw std::runtime_error("wrk failed to run");
  WrkRun run;
  // Only a placeholder: it picks up the number that opens wrk's second line, the thread count of
  // 2. The next lines replace it with the figure at the start of the line holding " requests in ",
  // so "  5000 requests in 10.00s" gives 5000. Should that line be absent, the small value fails
  // the check for more than 1000 requests.
  run.requests = number_after(*out, "\n");
  auto done = out->find(" requests in ");
  if (done != std::string::npos) run.requests = std::stoull(out->substr(out->rfind('\n', done) + 1));
  run.non_2xx = number_after(*out, "Non-2xx or 3xx responses: ");
  // Checked first because labels such as ", read " are too general to search for unless the socket
  // error line is present.
  if (out->find("Socket errors: ") != std::string::npos) {
    run.socket_errors = number_after(*out, "Socket errors: connect ") + number_after(*out, ", read ") +
                        number_after(*out, ", write ") + number_after(*out, ", timeout ");
  }
  run.limited = number_after(*out, "zembrot: limited=");
  run.without_retry_after = number_after(*out, " without_retry_after=");
  std::cout << *out;
  return run;
}

TEST(LocalServerLoad, WrkWithAHugeBurstGetsOnlySuccesses) {
  LocalServerConfig config = valid_config();
  // The largest 32-bit unsigned value, with a refill of a billion a second, puts the rate limit
  // out of reach, so any refusal under load has another cause. It also exercises the limiter's
  // arithmetic at the top of the range.
  config.rateLimitBurst = 4294967295u;
  config.rateLimitPerSecond = 1e9;
  NetServer net(config);
  WrkRun run = run_wrk(net, net.reader.token);
  EXPECT_GT(run.requests, 1000u);
  EXPECT_EQ(run.non_2xx, 0u);
  EXPECT_EQ(run.socket_errors, 0u);
}

TEST(LocalServerLoad, WrkOverTheRateLimitGetsRetryAfter) {
  LocalServerConfig config = valid_config();
  // A burst of 60 and 10 a second let roughly 60 + 10 * 10 = 160 requests through in the
  // ten-second run, far fewer than wrk sends, so most of the run is spent over the limit.
  config.rateLimitBurst = 60;
  config.rateLimitPerSecond = 10;
  NetServer net(config);
  WrkRun run = run_wrk(net, net.reader.token);
  EXPECT_GT(run.limited, 0u);
  // Equal counts mean that being limited was the sole reason for a non-2xx answer; any other error
  // under load would make non_2xx the larger.
  EXPECT_EQ(run.limited, run.non_2xx);
  EXPECT_EQ(run.without_retry_after, 0u);
  EXPECT_EQ(run.socket_errors, 0u);
}

}  // namespace
}  // namespace zembrot::test_support

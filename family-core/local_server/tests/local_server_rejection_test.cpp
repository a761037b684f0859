// Refusals as clients receive them: the REST and JSON-RPC bodies byte for byte, and the
// headers that go with them.

#include <gtest/gtest.h>

#include <boost/beast/http/write.hpp>
#include <sstream>

#include "ffi/adaptors.h"
#include "http/response.h"
#include "rejection.h"
#include "support/test_host.h"
#include "zembrot/json_reader.h"

namespace zembrot::local_server {
namespace {

using namespace std::chrono_literals;

std::string wire(const http::Response& response) {
  std::ostringstream out;
  out << response;
  return out.str();
}

std::vector<std::string> header_values(const http::Response& response, std::string_view name) {
  std::vector<std::string> values;
  for (const auto& field : response)
    if (boost::beast::iequals(field.name_string(), name)) values.emplace_back(field.value());
  return values;
}

TEST(Rejection, RateLimitedRendersForBothSurfaces) {
  auto rejection = Rejection::rate_limited(1200ms);
  EXPECT_EQ(rejection.rest_body().dump(),
            R"({"error":{"code":"rate_limited","message":"Too many requests; try again shortly.","retryAfter":2}})");
  EXPECT_EQ(rejection.mcp_body().dump(),
            R"({"error":{"code":-31029,"data":{"reason":"rate_limited","retryAfter":2},)"
            R"("message":"Too many requests; try again shortly."},"jsonrpc":"2.0"})");
  auto response = http::render(rejection, Surface::rest);
  EXPECT_EQ(static_cast<unsigned>(response.result()), 429u);
  EXPECT_EQ(header_values(response, "Retry-After"), std::vector<std::string>{"2"});
  EXPECT_EQ(header_values(response, "Content-Type"), std::vector<std::string>{"application/json"});
}

TEST(Rejection, RetryAfterRoundsUpToWholeSecondsOfAtLeastOne) {
  struct Case {
    std::chrono::nanoseconds wait;
    std::string seconds;
  } cases[] = {{200ms, "1"}, {1200ms, "2"}, {1s, "1"}, {1s + 1ns, "2"}, {0ns, "1"}, {-5s, "1"}, {59999ms, "60"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wait.count());
    auto rejection = Rejection::rate_limited(c.wait);
    EXPECT_EQ(rejection.details().details.at("retryAfter").dump(), c.seconds);
    ASSERT_EQ(rejection.details().headers.size(), 1u);
    EXPECT_EQ(rejection.details().headers[0].second, c.seconds);
  }
}

TEST(Rejection, BearerChallengesAreExact) {
  struct Case {
    const char* name;
    Rejection rejection;
    unsigned status;
    std::string challenge;
  } cases[] = {
      {"no credentials", Rejection::unauthorized(false), 401, R"(Bearer realm="zembrot-local")"},
      {"token refused", Rejection::unauthorized(true), 401, R"(Bearer realm="zembrot-local", error="invalid_token")"},
      {"scope missing", Rejection::insufficient_scope("write"), 403,
       R"(Bearer realm="zembrot-local", error="insufficient_scope", scope="write")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto response = http::render(c.rejection, Surface::rest);
    EXPECT_EQ(static_cast<unsigned>(response.result()), c.status);
    EXPECT_EQ(header_values(response, "WWW-Authenticate"), std::vector<std::string>{c.challenge});
  }
}

TEST(Rejection, InsufficientScopeNamesTheScopeInItsDetail) {
  auto rejection = Rejection::insufficient_scope("write");
  EXPECT_EQ(rejection.rest_body().dump(),
            R"({"error":{"code":"insufficient_scope","message":"This client isn't allowed to do that: )"
            R"(it needs the `write` scope.","requiredScope":"write"}})");
  EXPECT_EQ(rejection.mcp_body().dump(),
            R"({"error":{"code":-31003,"data":{"reason":"insufficient_scope","requiredScope":"write"},)"
            R"("message":"This client isn't allowed to do that: it needs the `write` scope."},"jsonrpc":"2.0"})");
}

TEST(Rejection, IdAppearsOnlyWhenSet) {
  EXPECT_EQ(Rejection::unauthorized(false).mcp_body().dump().find("\"id\""), std::string::npos);
  EXPECT_EQ(Rejection::payload_too_large(1024).with_id(7).mcp_body().dump(),
            R"({"error":{"code":-32600,"data":{"reason":"payload_too_large"},)"
            R"("message":"The request body is larger than 1024 bytes."},"id":7,"jsonrpc":"2.0"})");
  EXPECT_EQ(Rejection::payload_too_large(1024).with_id("a").mcp_body()["id"], "a");
  EXPECT_TRUE(Rejection::payload_too_large(1024).with_id(nullptr).mcp_body().contains("id"))
      << "a null id is still an id";
}

TEST(Rejection, DetailsAreReplacedByNameAndReasonCanBeOverridden) {
  auto rejection = Rejection(Status::ok, "c", "m", -1).with_detail("z", 1).with_detail("z", 2).with_detail("reason", "r");
  EXPECT_EQ(rejection.rest_body().dump(), R"({"error":{"code":"c","message":"m","reason":"r","z":2}})");
  EXPECT_EQ(rejection.mcp_body().dump(), R"({"error":{"code":-1,"data":{"reason":"r","z":2},"message":"m"},"jsonrpc":"2.0"})");
}

TEST(Rejection, HeadersOfOneNameAllGoOutInOrder) {
  auto rejection = Rejection(Status::bad_request, "c", "m", -32600)
                       .with_header("X-Note", "first")
                       .with_header("Link", "<a>")
                       .with_header("X-Note", "second");
  auto text = wire(http::render(rejection, Surface::mcp));
  auto first = text.find("X-Note: first\r\n");
  auto second = text.find("X-Note: second\r\n");
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(second, std::string::npos) << text;
  EXPECT_LT(first, second);
  EXPECT_NE(text.find("\r\n\r\n{\"error\":{\"code\":-32600,\"data\":{\"reason\":\"c\"},\"message\":\"m\"},\"jsonrpc\":\"2.0\"}"),
            std::string::npos)
      << text;
}

TEST(Rejection, MethodNotAllowedListsTheMethods) {
  auto response = http::render(Rejection::method_not_allowed("POST, DELETE"), Surface::rest);
  EXPECT_EQ(static_cast<unsigned>(response.result()), 405u);
  EXPECT_EQ(header_values(response, "Allow"), std::vector<std::string>{"POST, DELETE"});
  EXPECT_EQ(response.body(), R"({"error":{"code":"method_not_allowed","message":"Use POST, DELETE."}})");
}

TEST(Rejection, FixedRefusalsCarryTheirCodes) {
  struct Case {
    Rejection rejection;
    unsigned status;
    std::string code, message;
    std::int64_t rpc;
  } cases[] = {
      {refusal::bad_target(), 400, "bad_request", "The request target must be a path.", -32600},
      {refusal::headers_too_large(), 431, "headers_too_large", "The request headers are too large.", -32600},
      {refusal::forbidden_host(), 403, "forbidden_host",
       "Only requests addressed to 127.0.0.1, localhost or [::1] on this port are served.", -31003},
      {refusal::forbidden_origin(), 403, "forbidden_origin", "Requests from web pages aren't allowed.", -31003},
      {refusal::well_known_not_found(), 404, "not_found", "Not found.", -32600},
      {refusal::no_such_endpoint(), 404, "not_found", "There's no such endpoint.", -32600},
      {refusal::no_such_action("a/b"), 404, "not_found", "There's no action named `a/b`.", -32600},
      {refusal::unsupported_media_type(), 415, "unsupported_media_type", "Send the body as application/json.", -32600},
      {refusal::request_timeout(), 408, "request_timeout", "The request body took too long to arrive.", -32600},
      {refusal::body_unreadable(), 400, "bad_request", "The request body couldn't be read.", -32600},
      {refusal::invalid_json("trailing characters at line 1 column 4"), 400, "invalid_json",
       "The body isn't valid JSON: trailing characters at line 1 column 4.", -32700},
      {Rejection::unauthorized(false), 401, "unauthorized",
       "A valid token is required: connect this client from the app's settings.", -31001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code + ": " + c.message);
    EXPECT_EQ(static_cast<unsigned>(c.rejection.status()), c.status);
    EXPECT_EQ(c.rejection.code(), c.code);
    EXPECT_EQ(c.rejection.message(), c.message);
    EXPECT_EQ(c.rejection.details().rpc_code, c.rpc);
  }
}

TEST(JsonResponse, WritesCompactSortedJson) {
  nlohmann::json value = *json::parse_value(R"({"b":[1,{"d":true,"c":null}],"a":"é"})");
  auto response = http::json_response(Status::ok, value);
  EXPECT_EQ(response.body(), R"({"a":"é","b":[1,{"c":null,"d":true}]})");
  EXPECT_EQ(response[boost::beast::http::field::content_type], "application/json");
  EXPECT_EQ(response[boost::beast::http::field::content_length], std::to_string(response.body().size()));
}

// A refusal may quote what the client sent, and a client can send any bytes. Rendering
// must never throw on them (it would end the connection's task without an answer), and
// neither the client nor the host's audit sink may get text that isn't UTF-8.
TEST(Rejection, BytesThatArentUtf8AreMendedNeverThrown) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string mended;
  } cases[] = {
      {"a byte that never starts UTF-8", "a\xffz", "a\uFFFDz"},
      {"bytes FF FE", "\xff\xfe", "\uFFFD\uFFFD"},
      {"a sequence cut short", "a\xe2\x82z", "a\uFFFDz"},
      {"a sequence cut short at the end", "z\xf0\x9f\x98", "z\uFFFD"},
      {"an overlong slash", "\xc0\xaf", "\uFFFD\uFFFD"},
      {"an encoded surrogate", "\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},
      {"a lone continuation byte", "\x80", "\uFFFD"},
      {"UTF-8 stays as it is", "caf\xc3\xa9", "caf\xc3\xa9"},
  };
  auto sink = std::make_shared<test_support::RecordingAudit>();
  ffi::local_server::ForeignAudit audit{sink};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    http::Response rest;
    ASSERT_NO_THROW(rest = http::render(refusal::no_such_action(c.bytes), Surface::rest));
    EXPECT_EQ(rest.body(), R"({"error":{"code":"not_found","message":"There's no action named `)" + c.mended + R"(`."}})");
    EXPECT_EQ(rest[boost::beast::http::field::content_length], std::to_string(rest.body().size()));

    auto quoting = Rejection(Status::bad_request, "bad_request", c.bytes, -32600).with_detail(c.bytes, c.bytes).with_id(c.bytes);
    http::Response mcp;
    ASSERT_NO_THROW(mcp = http::render(quoting, Surface::mcp));
    auto parsed = json::parse_value(mcp.body());
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ((*parsed)["id"], c.mended);
    EXPECT_EQ((*parsed)["error"]["message"], c.mended);
    EXPECT_EQ((*parsed)["error"]["data"][c.mended], c.mended) << "member names are mended too";

    audit.record(AuditEvent{.time = 1, .client_id = c.bytes, .operation = c.bytes, .action = c.bytes, .outcome = c.bytes});
    auto event = sink->events().back();
    EXPECT_EQ(event.clientId, c.mended);
    EXPECT_EQ(event.operation, c.mended);
    EXPECT_EQ(event.action, c.mended);
    EXPECT_EQ(event.outcome, c.mended);
  }
}

}  // namespace
}  // namespace zembrot::local_server

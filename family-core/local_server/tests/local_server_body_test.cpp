// Reading JSON request bodies: media type, size limit, the whole-body deadline, "100
// Continue", and the JSON body rule.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <regex>

#include "http/read_json_body.h"
#include "support/cancellable_stream.h"

namespace zembrot::local_server::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using namespace std::chrono_literals;

// Small enough to send a body of exactly this size and to declare or send one of a single byte
// more.
constexpr std::uint64_t kLimit = 1024;

// One request exchanged over a connected pair of test streams: the test writes as the
// peer; the server side reads the head, then the body.
class Exchange {
 public:
  Exchange() {
    // Joins the two ends: what the client writes the server reads, and what the server writes
    // collects in client.str().
    server.connect(client);
    // As the connection does: Beast's own 1 MB limit would fail a large Content-Length
    // while parsing the head.
    head.body_limit(boost::none);
  }

  // Writes synchronously, so the bytes are waiting at the server's end whether or not the
  // io_context has run.
  void send(std::string_view bytes) { asio::write(client, asio::buffer(bytes.data(), bytes.size())); }

  // Reads the head, then the body, on the io_context; nothing runs until it is driven.
  void start(std::chrono::steady_clock::duration timeout = default_body_read_timeout) {
    // The coroutine works on this object's members, so the Exchange must stay in place until the
    // read is over.
    asio::co_spawn(
        io,
        [this, timeout]() -> asio::awaitable<void> {
          // This read may take body bytes along with the head. They stay in buffer, which is why
          // the same buffer goes on to read_json_body.
          co_await beast::http::async_read_header(stream, buffer, head, asio::use_awaitable);
          // Marks how much had been taken from the stream when the head was complete. Tests
          // compare the later count with it to see whether the body read touched the stream.
          read_with_head = server.nread_bytes();
          result = co_await read_json_body(stream, buffer, head, kLimit, timeout);
        },
        [](std::exception_ptr e) {
          if (e) std::rethrow_exception(e);
        });
  }

  // Drives the context until the result is there, for at most 5 s, so a read that hangs becomes a
  // failure. The reference points into this Exchange and is valid as long as it lives.
  const BodyRead& finish() {
    auto give_up = std::chrono::steady_clock::now() + 5s;
    while (!result && std::chrono::steady_clock::now() < give_up) io.run_one_for(100ms);
    if (!result) throw std::runtime_error("read_json_body never finished");
    return *result;
  }

  // What the server sent back to the peer so far.
  std::string sent_to_peer() const { return std::string(client.str()); }

  // Declared first because the streams are built on it, and so destroyed after them.
  asio::io_context io;
  beast::test::stream server{io};
  beast::test::stream client{io};
  test_support::CancellableStream stream{server};
  beast::flat_buffer buffer;
  HeadParser head;
  std::optional<BodyRead> result;
  std::size_t read_with_head = 0;
};

// Each extra header must bring its own line end; the last \r\n here closes the head. An empty
// argument gives a request with Host as its one header.
std::string request(std::string_view extra_headers) {
  return "POST /v1/actions/x HTTP/1.1\r\nHost: 127.0.0.1:1\r\n" + std::string(extra_headers) + "\r\n";
}

// Writes each chunk as its size in hex, the data and a line end, then the zero chunk that closes
// the body: 512 becomes "200" followed by 512 letters.
std::string chunked(std::initializer_list<std::size_t> sizes) {
  std::string body;
  for (std::size_t size : sizes) {
    char line[32];
    std::snprintf(line, sizeof line, "%zx\r\n", size);
    body += line + std::string(size, 'a') + "\r\n";
  }
  return body + "0\r\n\r\n";
}

void expect_refusal(const BodyRead& read, unsigned status, std::string_view code, std::string_view message) {
  // A failed ASSERT leaves this helper but not the test that called it. It keeps error() from
  // being read on a body that succeeded.
  ASSERT_FALSE(read.body.has_value());
  EXPECT_EQ(static_cast<unsigned>(read.body.error().status()), status);
  EXPECT_EQ(read.body.error().code(), code);
  EXPECT_EQ(read.body.error().message(), message);
}

TEST(ReadJsonBody, TheDefaultDeadlineIsTenSeconds) {
  EXPECT_EQ(default_body_read_timeout, std::chrono::seconds(10));
}

// Refusals decided from the head alone: they come without waiting for a single body byte
// (the body is never sent), consume nothing, and never send "100 Continue".
TEST(ReadJsonBody, RefusesFromTheHeadBeforeReading) {
  // 1025 is one over kLimit. application/jsonx shows that a matching start isn't enough, and the
  // last case has the right type but is refused for a byte in its parameter.
  struct Case {
    const char* name;
    std::string headers;
    unsigned status;
    std::string code, message;
  } cases[] = {
      {"declared length one over the limit", "Content-Type: application/json\r\nContent-Length: 1025\r\n", 413,
       "payload_too_large", "The request body is larger than 1024 bytes."},
      {"text/plain", "Content-Type: text/plain\r\nContent-Length: 2\r\n", 415, "unsupported_media_type",
       "Send the body as application/json."},
      {"json with a suffix", "Content-Type: application/jsonx\r\nContent-Length: 2\r\n", 415,
       "unsupported_media_type", "Send the body as application/json."},
      {"a byte beyond ASCII in a parameter", "Content-Type: application/json; x=\xc3\xa9\r\nContent-Length: 2\r\n", 415,
       "unsupported_media_type", "Send the body as application/json."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool expect_continue : {false, true}) {
      SCOPED_TRACE(expect_continue ? "with Expect: 100-continue" : "without Expect");
      Exchange x;
      x.send(request(c.headers + (expect_continue ? "Expect: 100-continue\r\n" : "")));
      x.start();
      const BodyRead& read = x.finish();
      expect_refusal(read, c.status, c.code, c.message);
      EXPECT_FALSE(read.read_to_end);
      // The count hasn't moved since the head was complete, so the refusal took nothing more from
      // the stream.
      EXPECT_EQ(x.server.nread_bytes(), x.read_with_head) << "a body byte was read";
      EXPECT_EQ(x.sent_to_peer(), "") << "nothing may reach the peer before the refusal";
    }
  }
}

TEST(ReadJsonBody, ReadsABodyUpToTheLimit) {
  // The limit is inclusive and counts data, not chunk framing: 512 + 500 + 12 = 1024 passes
  // although more bytes travel. The type is compared without regard to case, outer white space or
  // parameters, and may be missing when the body is empty.
  struct Case {
    const char* name;
    std::string headers, body;
    std::size_t expected_size;
  } cases[] = {
      {"exactly the limit", "Content-Type: application/json\r\nContent-Length: 1024\r\n", std::string(1024, 'a'), 1024},
      {"type in mixed case with a charset", "Content-Type: Application/JSON; charset=utf-8\r\nContent-Length: 2\r\n",
       "{}", 2},
      {"type with white space", "Content-Type:  application/json  ;x=y\r\nContent-Length: 2\r\n", "{}", 2},
      {"chunked, exactly the limit", "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n",
       chunked({512, 500, 12}), 1024},
      {"no body, no type", "", "", 0},
      {"empty body, no type", "Content-Length: 0\r\n", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Exchange x;
    x.send(request(c.headers) + c.body);
    x.start();
    const BodyRead& read = x.finish();
    ASSERT_TRUE(read.body.has_value()) << read.body.error().message();
    EXPECT_EQ(read.body->size(), c.expected_size);
    EXPECT_TRUE(read.read_to_end);
  }
}

TEST(ReadJsonBody, CountsChunkedBytesAgainstTheLimit) {
  Exchange x;
  // 512 + 512 + 1 = 1025. No length is declared, so the excess shows only while reading, and the
  // body is left unfinished.
  x.send(request("Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n") + chunked({512, 512, 1}));
  x.start();
  const BodyRead& read = x.finish();
  expect_refusal(read, 413, "payload_too_large", "The request body is larger than 1024 bytes.");
  EXPECT_FALSE(read.read_to_end);
}

TEST(ReadJsonBody, RefusesABodyWithoutContentTypeAfterReadingIt) {
  Exchange x;
  // A missing type is handled unlike a wrong one, which is refused from the head: here the body is
  // asked for and read before the 415.
  x.send(request("Content-Length: 2\r\nExpect: 100-continue\r\n"));
  x.start();
  // Runs the server up to its wait for the body, so the interim response can be seen before a body
  // byte is sent.
  x.io.poll();
  EXPECT_EQ(x.sent_to_peer(), "HTTP/1.1 100 Continue\r\n\r\n") << "this refusal needs the body first";
  x.send("{}");
  const BodyRead& read = x.finish();
  expect_refusal(read, 415, "unsupported_media_type", "Send the body as application/json.");
  EXPECT_TRUE(read.read_to_end) << "the body was consumed, the connection may go on";
}

TEST(ReadJsonBody, KeepsTheRequestHeadForTheCaller) {
  Exchange x;
  x.send(request("Content-Type: application/json\r\nMcp-Session-Id: abc\r\nContent-Length: 2\r\n") + "{}");
  x.start();
  ASSERT_TRUE(x.finish().body.has_value());
  // The name was sent as Mcp-Session-Id; field lookup ignores case. Head fields and target must
  // still be there after the body read.
  EXPECT_EQ(x.head.get()["mcp-session-id"], "abc");
  EXPECT_EQ(x.head.get().target(), "/v1/actions/x");
}

// Only HTTP/1.1 has the interim response: an HTTP/1.0 client may not understand it, so
// its expectation is ignored and the body is simply read.
TEST(ReadJsonBody, SendsContinueBeforeTheBodyArrivesOnlyToHttp11) {
  // The expect text goes directly after the colon, so the spaces in " 100-Continue " reach the
  // server and have to be trimmed. An unknown expectation isn't refused; the body is read as
  // usual.
  struct Case {
    const char* version;
    std::string expect;
    std::string interim;
  } cases[] = {
      {"HTTP/1.1", "100-continue", "HTTP/1.1 100 Continue\r\n\r\n"},
      {"HTTP/1.1", " 100-Continue ", "HTTP/1.1 100 Continue\r\n\r\n"},
      {"HTTP/1.0", "100-continue", ""},
      {"HTTP/1.1", "something-else", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " Expect:" + c.expect);
    Exchange x;
    x.send(std::string("POST /v1/actions/x ") + c.version +
           "\r\nHost: 127.0.0.1:1\r\nContent-Type: application/json\r\nContent-Length: 2\r\nExpect:" + c.expect +
           "\r\n\r\n");
    x.start();
    x.io.poll();
    // Stops the test here if the read ended early, since the interim check has meaning only while
    // the server still waits.
    ASSERT_FALSE(x.result) << "the body hasn't been sent yet";
    EXPECT_EQ(x.sent_to_peer(), c.interim);
    x.send("{}");
    const BodyRead& read = x.finish();
    ASSERT_TRUE(read.body.has_value());
    EXPECT_EQ(*read.body, "{}");
    EXPECT_EQ(x.sent_to_peer(), c.interim) << "nothing else is sent while reading";
  }
}

TEST(ReadJsonBody, AnUnfinishedBodyIsUnreadable) {
  Exchange x;
  // Declares 10 bytes and sends 4. With the client closed before the read starts, the server gets
  // those 4 and then the end of the stream, which must give a 400 and not a wait for the deadline.
  x.send(request("Content-Type: application/json\r\nContent-Length: 10\r\n") + "{\"a\"");
  x.client.close();
  x.start();
  const BodyRead& read = x.finish();
  expect_refusal(read, 400, "bad_request", "The request body couldn't be read.");
  EXPECT_FALSE(read.read_to_end);
}

// One deadline covers the whole body: every byte comes quickly after the one before, yet
// the body as a whole is too slow.
TEST(ReadJsonBody, TimesOutASlowBodyAsAWhole) {
  // A byte comes every 100 ms, so a timeout restarted by each byte would never fire at 500 ms. The
  // 300 declared bytes would take 300 x 100 ms = 30 s.
  constexpr auto kTimeout = 500ms;
  Exchange x;
  x.send(request("Content-Type: application/json\r\nContent-Length: 300\r\n"));
  asio::steady_timer tick(x.io);
  // Each tick sends one byte and schedules the next. The lambdas hold references to x, tick and
  // drip, which therefore have to outlive the ticks.
  std::function<void()> drip = [&] {
    tick.expires_after(100ms);
    tick.async_wait([&](boost::system::error_code ec) {
      // Ends the chain once the read has a result or the timer is cancelled.
      if (ec || x.result) return;
      x.send("1");
      drip();
    });
  };
  drip();
  auto began = std::chrono::steady_clock::now();
  x.start(kTimeout);
  const BodyRead& read = x.finish();
  auto took = std::chrono::steady_clock::now() - began;
  expect_refusal(read, 408, "request_timeout", "The request body took too long to arrive.");
  EXPECT_FALSE(read.read_to_end);
  EXPECT_GE(took, kTimeout);
  EXPECT_LT(took, 3s) << "the whole body would have needed 30 s";
  // Four or so bytes fit before the deadline; asking for 3 leaves room for a slow machine.
  EXPECT_GE(x.server.nread_bytes(), x.read_with_head + 3) << "bytes kept arriving before the deadline";
  tick.cancel();
}

TEST(JsonBodyRule, TakesOneValueOf127Levels) {
  // 127 levels pass and 128 fail, the same bound the adaptor tests set for handler results. White
  // space around the one value is allowed.
  EXPECT_TRUE(parse_json_body(std::string(127, '[') + std::string(127, ']')));
  EXPECT_TRUE(parse_json_body(" {\"a\":[1,2.5,-3,null,true,\"x\"]} \n"));
  EXPECT_FALSE(parse_json_body(std::string(128, '[') + std::string(128, ']')));
}

TEST(JsonBodyRule, FaultsNameTheirPosition) {
  // regex_match has to cover the whole message, so each fault must end with its position, even for
  // empty text.
  const std::regex position(".+ at line [0-9]+ column [0-9]+");
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"a further token", "{} 1"},
      {"a repeated member", R"({"a":1,"a":2})"},
      {"invalid UTF-8", "\"\xff\""},
      {"a lone surrogate", R"("\ud800")"},
      {"a number out of range", "1e400"},
      {"128 levels", std::string(128, '[') + std::string(128, ']')},
      {"nothing", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_json_body(c.text);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_TRUE(std::regex_match(parsed.error().message, position)) << parsed.error().message;
  }
}

}  // namespace
}  // namespace zembrot::local_server::http

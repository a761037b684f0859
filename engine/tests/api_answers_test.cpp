// How the backend's answers become records or errors, time-outs included, and what
// happens to a request whose waiter or backend goes away.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "api/answer.h"
#include "api/http_backend.h"
#include "api/library.h"
#include "support/api_loopback_server.h"
#include "support/api_run.h"
#include "zembrot/text.h"
#include "support/api_backend.h"

namespace pello::api {
namespace {

using testing::make_backend;
using testing::no_environment;

using namespace std::chrono_literals;
using testing::LoopbackServer;
using testing::RecordedRequest;
using testing::Reply;
using testing::respond;
using testing::run;

// Runs one whole exchange: the server gives every request the same reply, and the backend asks for
// the library with the token "t". Both are locals, so the backend is torn down before the server,
// and the answer handed back must own its data.
std::expected<Library, PelloError> library_answer(Reply reply, ClientOptions options = no_environment()) {
  LoopbackServer server([reply](const RecordedRequest&) { return reply; });
  HttpBackend backend = make_backend(server.url(), std::move(options));
  return run(backend.library("t"));
}

// Repeats whole byte sequences, so a character of several bytes stays intact in each copy. A count
// of zero or less gives an empty string.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(ApiAnswers, StatusesBecomeTheirErrors) {
  // The two-byte character is the 200th, at bytes 200 and 201. A cut counted in bytes would split
  // it, while one counted in characters keeps 201 bytes.
  const std::string long_body = repeat("a", 199) + "\xc3\xa9" + repeat("b", 100);  // 300 characters
  struct Case {
    const char* what;
    Reply reply;
    PelloError error;
  };
  // The 401 row's error carries no text from the body, unlike the 403 row's. In the 502 row each
  // of the two invalid bytes becomes its own U+FFFD, and the literal is split before the b because
  // the hex escape would otherwise swallow it.
  const Case cases[] = {
      {"401 with JSON", respond(401, R"({"error":"expired"})", {{"Content-Type", "application/json"}}),
       PelloError::NotSignedIn{}},
      {"403 is an ordinary error", respond(403, "forbidden"), PelloError::Server{403, "forbidden"}},
      {"500 cut after 200 characters", respond(500, long_body),
       PelloError::Server{500, repeat("a", 199) + "\xc3\xa9"}},
      {"empty body", respond(503, ""), PelloError::Server{503, ""}},
      {"bytes that aren't UTF-8", respond(502, "a\xff\xfe" "b"),
       PelloError::Server{502, "a\xef\xbf\xbd\xef\xbf\xbd" "b"}},
      {"2xx without the record", respond(200, "{}"),
       PelloError::Server{200, "unreadable response: missing field `account` at line 1 column 2"}},
      {"204 with nothing", respond(204, ""),
       PelloError::Server{204, "unreadable response: EOF while parsing a value at line 1 column 0"}},
  };
  for (const auto& c : cases) {
    auto answer = library_answer(c.reply);
    // error() may only be called on an answer that holds no value, so the test has to stop here if
    // one came back.
    ASSERT_FALSE(answer) << c.what;
    EXPECT_EQ(answer.error(), c.error) << c.what << ": " << answer.error().message();
  }
}

TEST(ApiAnswers, RedirectIsTheAnswerAndItsTargetIsNeverAsked) {
  LoopbackServer server([](const RecordedRequest&) {
    return respond(302, "moved over there", {{"Location", "/elsewhere"}});
  });
  HttpBackend backend = make_backend(server.url());
  auto catalog = run(backend.catalog({Platform::linux, Channel::stable, std::nullopt, "en"}, "t"));
  ASSERT_FALSE(catalog);
  EXPECT_EQ(catalog.error(), PelloError(PelloError::Server{302, "moved over there"}));
  // The Location is relative, so following it would lead back to this same server and show up as a
  // second request.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(server.requests()[0].target.starts_with("/v1/pello/catalog?"));
}

TEST(ApiAnswers, LibraryRecordsAreReadStrictly) {
  struct Case {
    const char* body;
    std::optional<Account> account;  // none: unreadable
  };
  // Strictness concerns the known fields: a missing tester reads as false, but null is refused, as
  // are a repeated id and a missing email. Unknown fields such as plan and apps are skipped with
  // whatever they contain. After the record a space is accepted, an x is not.
  const Case cases[] = {
      {R"({"account":{"id":"u","name":"N","email":"e"}})", Account{"u", "N", "e", false}},
      {R"({"account":{"id":"u","name":"N","email":"e","tester":true,"plan":{"x":[1]}},"apps":[]} )",
       Account{"u", "N", "e", true}},
      {R"({"account":{"id":"u","name":"N","email":"e","tester":null}})", std::nullopt},
      {R"({"account":{"id":"u","name":"N"}})", std::nullopt},
      {R"({"account":{"id":"u","id":"v","name":"N","email":"e"}})", std::nullopt},
      {R"({"account":{"id":"u","name":"N","email":"e"}} x)", std::nullopt},
      {R"({"account":null})", std::nullopt},
  };
  for (const auto& c : cases) {
    auto answer = library_answer(respond(200, c.body));
    if (c.account) {
      ASSERT_TRUE(answer) << c.body << ": " << answer.error().message();
      EXPECT_EQ(answer->account, *c.account) << c.body;
    } else {
      ASSERT_FALSE(answer) << c.body;
      // An unreadable body keeps the status it came with, so the failure is a Server error with
      // status 200 rather than an Offline one.
      const auto* server = answer.error().as<PelloError::Server>();
      ASSERT_NE(server, nullptr) << c.body;
      EXPECT_EQ(server->status, 200);
      EXPECT_TRUE(server->message.starts_with("unreadable response: ")) << server->message;
    }
  }
}

TEST(ApiAnswers, ExcerptIsCutBetweenCharactersWhateverTheBytes) {
  struct Case {
    std::string body;
    std::string message;
  };
  // One character in four bytes; its first three bytes also serve below as a sequence that breaks
  // off.
  const std::string four_byte = "\xf0\x9f\x98\x80";
  // Invalid bytes are replaced before characters are counted. In the fourth row 199 y's and three
  // bytes of a broken sequence make 200 characters, the broken sequence counting once, so the z is
  // dropped. In the last row 198 y's, one replacement and the whole four-byte character make
  // exactly 200, and nothing is cut.
  const Case cases[] = {
      {repeat("x", 200), repeat("x", 200)},
      {repeat(four_byte, 250), repeat(four_byte, 200)},
      {repeat("\xff", 1000), repeat("\xef\xbf\xbd", 200)},
      {repeat("y", 199) + four_byte.substr(0, 3) + "z", repeat("y", 199) + "\xef\xbf\xbd"},
      {repeat("y", 198) + "\xe2\x82" + four_byte, repeat("y", 198) + "\xef\xbf\xbd" + four_byte},
  };
  for (const auto& c : cases) {
    auto failure = answer_failure(Response{500, c.body});
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, PelloError(PelloError::Server{500, c.message}));
    // Checks the table's own expectations against the rule: 200 characters at most, or all of them
    // if the converted body has fewer.
    EXPECT_EQ(zembrot::scalar_count(failure->as<PelloError::Server>()->message),
              std::min<std::size_t>(200, zembrot::scalar_count(zembrot::lossy_utf8(c.body))));
  }
}

TEST(ApiAnswers, ABodyThatBreaksOffIsOfflineWhateverTheStatus) {
  // The body is read to its end before the status counts: a 401 cut short is no answer.
  for (unsigned status : {200u, 401u, 500u}) {
    Reply reply = respond(status, repeat("z", 100));
    // Takes the last 90 bytes off the body and leaves the head as it was built for all 100, so the
    // connection closes with 10 bytes delivered.
    reply.bytes.resize(reply.bytes.size() - 90);
    reply.close = true;
    auto answer = library_answer(reply);
    ASSERT_FALSE(answer) << status;
    EXPECT_NE(answer.error().as<PelloError::Offline>(), nullptr) << status << ": " << answer.error().message();
  }
}

TEST(ApiAnswers, SilenceAfterTheHeadEndsTheRequestAfterTheReadTimeOut) {
  ClientOptions options = no_environment();
  options.read_timeout = 300ms;
  for (bool head_sent : {true, false}) {
    Reply reply;
    // One byte of the announced 50 arrives, so the client is left waiting inside the body. In the
    // other round not even a status line comes, and the error must be the same.
    if (head_sent) reply.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{";
    reply.stall = true;
    auto started = std::chrono::steady_clock::now();
    auto answer = library_answer(reply, options);
    auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(answer);
    const auto* offline = answer.error().as<PelloError::Offline>();
    ASSERT_NE(offline, nullptr) << answer.error().message();
    EXPECT_EQ(offline->message, "Operation timed out: no data received for 300 milliseconds");
    // Only a lower bound can be checked, since the measured time also includes starting the server
    // and the client.
    EXPECT_GE(waited, 300ms);
  }
}

TEST(ApiAnswers, BodyStillArrivingAtTheTotalTimeOutEndsAnApiRequestButNotADownload) {
  ClientOptions options = no_environment();
  // Far longer than the 10 ms between bytes, so the read time-out can't be what ends either
  // request.
  options.read_timeout = 2s;
  options.total_timeout = 300ms;
  Reply reply = respond(200, repeat("d", 30));
  reply.drip = 10ms;  // most of a second, a byte at a time
  LoopbackServer server([reply](const RecordedRequest&) { return reply; });
  HttpBackend backend = make_backend(server.url(), options);

  auto library = run(backend.library("t"));
  ASSERT_FALSE(library);
  // Thirty d's are no library record, so a body read to its end would give a Server error about an
  // unreadable response. Offline shows that the time-out came first.
  const auto* offline = library.error().as<PelloError::Offline>();
  ASSERT_NE(offline, nullptr) << library.error().message();
  EXPECT_NE(offline->message.find("timed out"), std::string::npos) << offline->message;

  // The same options and the same slow reply, but this client isn't bound by the 300 ms total. The
  // send returns the plain response, so the body needn't be a record.
  auto download = run(backend.download_client().send(Request{.url = server.url("/artifact"), .headers = {}}));
  ASSERT_TRUE(download) << download.error().message();
  EXPECT_EQ(download->status, 200);
  EXPECT_EQ(download->body, repeat("d", 30));
}

TEST(ApiAnswers, NoListenerIsOffline) {
  HttpBackend backend = make_backend("http://127.0.0.1:" + std::to_string(testing::closed_port()));
  auto catalog = run(backend.catalog({Platform::linux, Channel::stable, std::nullopt, "en"}, std::nullopt));
  ASSERT_FALSE(catalog);
  const auto* offline = catalog.error().as<PelloError::Offline>();
  ASSERT_NE(offline, nullptr) << catalog.error().message();
  EXPECT_FALSE(offline->message.empty());
}

// Set when the routine's frame is destroyed.
struct Sentinel {
  // Not owned. The flag must outlive the routine's frame, which is why the test declares it before
  // the context.
  std::atomic<bool>* gone;
  ~Sentinel() { *gone = true; }
};

TEST(ApiAnswers, AnIoContextLetGoWhileARequestWaitsDestroysTheRoutine) {
  Reply stall{.bytes = "", .stall = true};
  LoopbackServer server([stall](const RecordedRequest&) { return stall; });
  auto backend = std::make_shared<HttpBackend>(make_backend(server.url()));
  std::atomic<bool> gone{false};
  std::atomic<bool> resumed{false};
  {
    boost::asio::io_context context;
    // The routine holds the backend, as the engine's tasks hold its services.
    boost::asio::co_spawn(
        context,
        [](std::shared_ptr<HttpBackend> backend, std::atomic<bool>* gone,
           std::atomic<bool>* resumed) -> boost::asio::awaitable<void> {
          // The backend and the flags come in as parameters because those are kept in the
          // coroutine's frame. Captures would live in the temporary lambda and be gone once the
          // routine resumes.
          Sentinel sentinel{gone};
          auto library = backend->library("t");
          co_await std::move(library);
          *resumed = true;
        }(backend, &gone, &resumed),
        boost::asio::detached);
    std::thread runner([&] { context.run(); });
    // Once the server has seen the request, the routine is surely suspended on its answer;
    // stopping earlier might catch it before it had asked.
    ASSERT_TRUE(server.wait_for_requests(1));
    // Stopping only makes run() return. The suspended frame still belongs to the context, so the
    // sentinel stays untouched until the context's destructor runs.
    context.stop();
    runner.join();
    EXPECT_FALSE(gone);
  }
  // The context's end took the routine, and its hold on the backend, with it.
  EXPECT_TRUE(gone);
  // Destroying a suspended coroutine unwinds its locals but never runs the code after its
  // co_await.
  EXPECT_FALSE(resumed);
  EXPECT_EQ(backend.use_count(), 1);
  backend.reset();  // joins the network thread, whose transfer finds nobody waiting
}

TEST(ApiAnswers, AnswersRacingTheirIoContextsEndLeaveNothingBehind) {
  // Completions arrive while the context stops and goes: each is either run or
  // destroyed with the context, never posted into freed memory (ASan watches).
  LoopbackServer server([](const RecordedRequest&) { return respond(200, R"({"account":{"id":"u","name":"N","email":"e"}})"); });
  auto backend = std::make_shared<HttpBackend>(make_backend(server.url()));
  std::atomic<int> finished{0};
  for (int round = 0; round < 20; ++round) {
    boost::asio::io_context context;
    for (int i = 0; i < 4; ++i)
      boost::asio::co_spawn(
          context,
          [](std::shared_ptr<HttpBackend> backend, std::atomic<int>* finished) -> boost::asio::awaitable<void> {
            auto library = backend->library("t");
            if (co_await std::move(library)) ++*finished;
          }(backend, &finished),
          boost::asio::detached);
    // The run lasts from 0 to 1800 microseconds in steps of 200, each length twice in 20 rounds,
    // so the context ends at different points of the four requests. No count of finished ones is
    // expected, as it depends on timing.
    std::thread runner([&] { context.run_for(std::chrono::microseconds(200 * (round % 10))); });
    runner.join();
  }
  // Each of the 80 routines held a share of the backend; a single frame left behind would keep
  // this above one.
  EXPECT_EQ(backend.use_count(), 1);
  backend.reset();
}

TEST(ApiAnswers, ABackendLetGoWhileARequestWaitsEndsTheRequestOffline) {
  Reply stall{.bytes = "", .stall = true};
  LoopbackServer server([stall](const RecordedRequest&) { return stall; });
  auto backend = std::make_unique<HttpBackend>(make_backend(server.url()));
  boost::asio::io_context context;
  // The outer optional tells whether the completion handler ran at all, the inner expected what
  // the request came to.
  std::optional<std::expected<Library, PelloError>> answer;
  // This routine holds no share of the backend, so the reset below really destroys it. The handler
  // writes the answer on the runner thread, and it may be read only after the join.
  boost::asio::co_spawn(context, backend->library("t"), [&](std::exception_ptr, auto result) { answer = std::move(result); });
  std::thread runner([&] { context.run(); });
  ASSERT_TRUE(server.wait_for_requests(1));
  backend.reset();
  // Nobody stops the context here: run() returns only when the routine has completed, so the join
  // would hang if the backend's end left the request waiting.
  runner.join();
  ASSERT_TRUE(answer);
  ASSERT_FALSE(*answer);
  EXPECT_EQ(answer->error(), PelloError(PelloError::Offline{"the HTTP client was shut down"}));
}

}  // namespace
}  // namespace pello::api

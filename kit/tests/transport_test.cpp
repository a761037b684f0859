#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <cstdlib>
#include <thread>

#include "address_space_limit.h"
#include "support/loopback_server.h"
#include "support/run_awaitable.h"
#include "support/scripted_transport.h"
#include "support/tls_server.h"
#include "zembrot/kit.h"

namespace zembrot::kit {
namespace {

using testing::LoopbackServer;
using testing::RecordedRequest;
using testing::Reply;
using testing::runAwaitable;
using Outcome = std::expected<HTTPResult, URLError>;

// No proxy from whatever environment the tests run in: loopback requests go direct.
CurlTransport::Options direct() {
  CurlTransport::Options options;
  options.environment = [](std::string_view) { return std::optional<std::string>(); };
  return options;
}

// The text must parse: the result is dereferenced unchecked, and dereferencing an empty optional
// is undefined.
URL url(const std::string& text) { return *URL::parse(text); }

// Runs the coroutine to its end before returning, so two calls in a row are two requests one after
// the other, never at once.
Outcome send(CurlTransport& transport, URLRequest request) {
  return runAwaitable(transport.send(std::move(request)));
}

TEST(Transport, FormArrivesAsAPostWithItsTwoHeadersAndNoCookie) {
  LoopbackServer server([](const RecordedRequest&) {
    return Reply{LoopbackServer::response(200, "OK", "{}")};
  });
  CurlTransport transport(direct());

  auto empty = send(transport, form(url(server.url("/token")), {}));
  // Traced: the space becomes %20 rather than "+", the "&" inside the value becomes %26, and the
  // empty pair stays as a bare "=", which gives "a%20b=c%26d&=".
  auto filled = send(transport, form(url(server.url("/token")), {{"a b", "c&d"}, {"", ""}}));
  ASSERT_TRUE(empty.has_value());
  ASSERT_TRUE(filled.has_value());

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/token");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[0].header("Accept"), "application/json");
  // An empty form still states its length, so the server needn't guess whether a body follows.
  EXPECT_EQ(requests[0].header("Content-Length"), "0");
  EXPECT_EQ(requests[0].body, "");
  EXPECT_EQ(requests[0].header("Cookie"), std::nullopt);
  // curl can add "Expect: 100-continue" to a POST of its own accord and then wait for the server's
  // go-ahead; none may appear here.
  EXPECT_EQ(requests[0].header("Expect"), std::nullopt);
  EXPECT_EQ(requests[1].body, "a%20b=c%26d&=");
}

// A 500 must land on the value side of Outcome, with body and headers intact, so that callers can
// read what the server said. Header names are looked up without regard to case, and a name sent
// twice gives its values joined in order of arrival: "a" then "b" reads "a, b".
TEST(Transport, AnErrorStatusIsAnAnswerNotAFailure) {
  LoopbackServer server([](const RecordedRequest&) {
    return Reply{LoopbackServer::response(500, "Internal Server Error", "broken",
                                          {{"Date", "Sun, 06 Nov 1994 08:49:37 GMT"},
                                           {"X-Twice", "a"},
                                           {"x-twice", "b"}})};
  });
  CurlTransport transport(direct());

  auto outcome = send(transport, URLRequest(url(server.url("/v1/thing"))));
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->response.statusCode, 500);
  EXPECT_EQ(textOf(outcome->data), "broken");
  EXPECT_EQ(outcome->response.value("date"), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(outcome->response.value("X-TWICE"), "a, b");
  EXPECT_EQ(outcome->response.value("Set-Cookie"), std::nullopt);
}

TEST(Transport, RequestsAtOnceEachGetTheirOwnAnswer) {
  // Echoes the path, so a body shows which request it belongs to and a mix-up between transfers
  // can't go unnoticed.
  LoopbackServer server([](const RecordedRequest& request) {
    return Reply{LoopbackServer::response(200, "OK", request.target)};
  });
  CurlTransport transport(direct());
  boost::asio::io_context context;
  std::vector<std::optional<Outcome>> outcomes(8);
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    // co_spawn only queues the coroutine; none runs before context.run(), which then has all eight
    // under way together. The index is captured by value because the loop variable is gone by the
    // time the handler runs.
    boost::asio::co_spawn(context,
                          transport.send(URLRequest(url(server.url("/" + std::to_string(i))))),
                          [&, i](std::exception_ptr, Outcome o) { outcomes[i] = std::move(o); });
  }
  context.run();
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    // Two layers: the optional tells whether the handler ran at all, the expected inside it
    // whether the request succeeded. Both must hold before the body below is read.
    ASSERT_TRUE(outcomes[i].has_value() && outcomes[i]->has_value()) << i;
    EXPECT_EQ(textOf((*outcomes[i])->data), "/" + std::to_string(i));
  }
}

// Both requests use one transport and the same path, and the cookie is valid for "/", so a client
// that kept cookies would send it back the second time.
TEST(Transport, CookiesAreNeitherKeptNorSent) {
  LoopbackServer server([](const RecordedRequest&) {
    return Reply{LoopbackServer::response(200, "OK", "",
                                          {{"Set-Cookie", "session=abc; Path=/"}})};
  });
  CurlTransport transport(direct());

  ASSERT_TRUE(send(transport, URLRequest(url(server.url("/a")))).has_value());
  ASSERT_TRUE(send(transport, URLRequest(url(server.url("/a")))).has_value());
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].header("Cookie"), std::nullopt);
}

TEST(Transport, SendsMethodHeadersAndBodyAsGiven) {
  LoopbackServer server([](const RecordedRequest&) {
    return Reply{LoopbackServer::response(204, "No Content", "")};
  });
  CurlTransport transport(direct());

  // curl by default folds dot segments before sending, which would make this target
  // /v1/sync/y?q=1. The server has to see the path exactly as the caller wrote it.
  URLRequest request(url(server.url("/v1/sync/x/../y?q=1")));
  request.httpMethod = "DELETE";
  request.setValue("Bearer t", "Authorization");
  request.setValue("application/json", "Content-Type");
  request.httpBody = bytesOf(R"({"a":1})");
  auto outcome = send(transport, request);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->response.statusCode, 204);

  auto recorded = server.requests().at(0);
  EXPECT_EQ(recorded.method, "DELETE");
  EXPECT_EQ(recorded.target, "/v1/sync/x/../y?q=1");  // as written, dot segments kept
  EXPECT_EQ(recorded.header("Authorization"), "Bearer t");
  EXPECT_EQ(recorded.body, R"({"a":1})");
}

TEST(Transport, RefusesAHeaderThatWouldAddHeadersOfItsOwn) {
  LoopbackServer server([](const RecordedRequest&) {
    return Reply{LoopbackServer::response(200, "OK", "")};
  });
  CurlTransport transport(direct());

  URLRequest request(url(server.url("/")));
  // Written out raw, this value would end its own line and start a second header, X-Injected. The
  // request has to fail as a whole rather than go out with a trimmed value.
  request.setValue("Bearer t\r\nX-Injected: 1", "Authorization");
  auto outcome = send(transport, request);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().code, URLError::Code::unknown);
  // The refusal comes before the server has recorded a request.
  EXPECT_TRUE(server.requests().empty());
}

TEST(Transport, AStalledAnswerTimesOutAfterTheRequestsOwnInterval) {
  // Sends no byte and keeps the connection open, so nothing but a time limit can end the request.
  LoopbackServer server([](const RecordedRequest&) { return Reply{"", true}; });
  CurlTransport transport(direct());  // 30 s of its own: the request's 1 s governs

  URLRequest request(url(server.url("/slow")));
  request.timeoutInterval = std::chrono::seconds(1);
  auto started = std::chrono::steady_clock::now();
  auto outcome = send(transport, request);
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().code, URLError::Code::timedOut);
  // The lower bound sits a little under the full second to allow for timer rounding. The upper one
  // is far below the transport's 30 s, so it shows which of the two intervals was applied.
  EXPECT_GE(took, std::chrono::milliseconds(900));
  EXPECT_LT(took, std::chrono::seconds(3));
}

TEST(Transport, TheTransportsIntervalGovernsARequestWithoutOne) {
  LoopbackServer server([](const RecordedRequest&) {
    // The head, then silence mid-body.
    return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true};
  });
  auto options = direct();
  // The request below sets no timeoutInterval, so this value is the one that counts.
  options.requestTimeout = std::chrono::seconds(1);
  CurlTransport transport(options);

  auto started = std::chrono::steady_clock::now();
  auto outcome = send(transport, URLRequest(url(server.url("/slow"))));
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().code, URLError::Code::timedOut);
  // An idle limit: one silent second after the last byte, not an average over several.
  EXPECT_GE(took, std::chrono::milliseconds(900));
  EXPECT_LT(took, std::chrono::seconds(3));
}

// Silence ends a request at its idle limit, but a request whose bytes keep coming is never
// cut, however long its answer takes (a large page on a slow line); one whose bytes only
// trickle in, each just inside the idle limit, still ends once it has been that slow for
// twice its idle limit. The request's own 2-second interval scales it all down.
TEST(Transport, AnAnswerThatKeepsComingArrivesWholeAndATrickleEnds) {
  struct Row {
    const char* what;
    // The first row is 40 pieces of 8192 bytes, 327680 bytes over ten seconds, five times the
    // 2-second idle limit. The second would need 100000 quarter seconds, nearly seven hours, so it
    // can't end by completing.
    std::size_t pieceBytes, pieces;  // one piece every quarter second
    // Empty when the answer is expected to arrive whole.
    std::optional<URLError::Code> failure;
  };
  const Row rows[] = {
      {"8 KiB a quarter second for ten seconds", 8192, 40, std::nullopt},
      {"a byte a quarter second", 1, 100000, URLError::Code::timedOut},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Announced as the Content-Length, so the client knows the answer is complete after the last
    // counted piece, although the server's supply is called endless.
    const std::size_t size = row.pieceBytes * row.pieces;
    // The handler refers to row and size, which are declared before the server and so outlive it.
    LoopbackServer server([&](const RecordedRequest&) {
      Reply reply;
      reply.bytes = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n";
      // One piece, sent again and again with the pause set below between sendings.
      reply.endless = std::string(row.pieceBytes, 'x');
      reply.every = std::chrono::milliseconds(250);
      return reply;
    });
    CurlTransport transport(direct());
    URLRequest request(url(server.url("/page")));
    request.timeoutInterval = std::chrono::seconds(2);

    boost::asio::io_context context;
    std::optional<Outcome> outcome;
    boost::asio::co_spawn(context, transport.send(request),
                          [&](std::exception_ptr, Outcome o) { outcome = std::move(o); });
    // A bound on the wait, not a measure.
    context.run_for(std::chrono::seconds(60));
    // Empty here means that run_for gave up first. The trickle should end after about 4 seconds,
    // twice its idle limit, so 60 leaves ample room on a slow machine.
    ASSERT_TRUE(outcome.has_value()) << "the request was still running after 60 s";
    if (row.failure) {
      ASSERT_FALSE(outcome->has_value());
      EXPECT_EQ(outcome->error().code, *row.failure);
    } else {
      ASSERT_TRUE(outcome->has_value()) << name(outcome->error().code);
      EXPECT_EQ((*outcome)->data.size(), size);
    }
  }
}

// A token answer that never ends must not take the memory: the request stops at the
// token answer's limit. The child's address space is bounded so that an answer held
// without a limit fails to allocate, which without a handler ends the process.
TEST(Transport, ATokenAnswerThatNeverEndsStopsAtItsLimitAndMemoryStaysBounded) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' shadow memory doesn't fit under an address-space limit";
#endif
  // Runs the lambda in a child process with 1 GiB of address space to spare and brings back the
  // text it returns, along with how the child ended.
  auto end = zembrot::testing::run_with_address_space_headroom(std::size_t{1} << 30, [] {
    LoopbackServer server([](const RecordedRequest&) {
      Reply reply;
      // The head gives no Content-Length, so the size can't be refused in advance, and the JSON
      // string is never closed. The limit has to act on the bytes as they arrive.
      reply.bytes = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{\"access_token\":\"";
      reply.endless = std::string(std::size_t{64} << 10, 'a');
      return reply;
    });
    auto options = direct();
    boost::asio::io_context context;
    // Goes through the whole sign-in rather than the bare transport, because the limit under test
    // is the one for token answers. The auth object and runAwaitable below share one context,
    // which is what drives the request.
    ZembrotAuth auth(testing::testConfiguration(server.url("/")), std::make_shared<InMemorySecureStore>(),
                     std::make_shared<CurlTransport>(options), currentDate, context.get_executor());
    AuthorizationRequest request = auth.makeAuthorizationRequest();
    try {
      // The callback carries the request's own state, so the sign-in gets past the callback and on
      // to the token request.
      runAwaitable(context, auth.completeSignIn(
                                "zembrot-pello:/oauth/callback?code=C&state=" + request.state, request));
      return std::string("signed in");
    } catch (const AuthError& error) {
      return std::string(error.what());
    }
  });
  // The three checks belong together: signal and exit code show that the child didn't die for want
  // of memory, and the text shows that the request ended through the size limit and not through
  // some other error.
  EXPECT_EQ(end.signal, 0) << "the child was ended by a signal";
  EXPECT_EQ(end.exit_code, 0);
  EXPECT_EQ(end.said, "AuthError.network(dataLengthExceedsMaximum)");
}

// Four ways for a connection to go wrong, each with the code callers can rely on. The first finds
// no listener at all; the others connect and differ in what arrives before the server hangs up.
TEST(Transport, MapsConnectionFailures) {
  CurlTransport transport(direct());
  auto refused = send(transport, URLRequest(url("http://127.0.0.1:" +
                                                std::to_string(testing::closedPort()) + "/")));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, URLError::Code::cannotConnectToHost);

  // Accepts the connection and closes it without a byte: the server was reached, so this is a lost
  // connection and not a failure to connect.
  LoopbackServer hangsUp([](const RecordedRequest&) { return Reply{"", false, true}; });
  auto nothing = send(transport, URLRequest(url(hangsUp.url("/"))));
  ASSERT_FALSE(nothing.has_value());
  EXPECT_EQ(nothing.error().code, URLError::Code::networkConnectionLost);

  // Promises ten bytes and closes after three. The partial body must be reported as a failure, not
  // handed over as a short answer.
  LoopbackServer shortBody([](const RecordedRequest&) {
    return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", false, true};
  });
  auto partial = send(transport, URLRequest(url(shortBody.url("/"))));
  ASSERT_FALSE(partial.has_value());
  EXPECT_EQ(partial.error().code, URLError::Code::networkConnectionLost);

  // Bytes do arrive, but they don't start with an HTTP status line, so this counts as a bad answer
  // rather than a lost connection.
  LoopbackServer notHTTP([](const RecordedRequest&) { return Reply{"hello\r\n\r\n", false, true}; });
  auto garbage = send(transport, URLRequest(url(notHTTP.url("/"))));
  ASSERT_FALSE(garbage.has_value());
  EXPECT_EQ(garbage.error().code, URLError::Code::badServerResponse);
}

TEST(Transport, CancellingMidTransferEndsTheRequestAsCancelled) {
  LoopbackServer server([](const RecordedRequest&) {
    return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\npartial", true};
  });
  CurlTransport transport(direct());

  boost::asio::io_context context;
  boost::asio::cancellation_signal cancel;
  std::optional<Outcome> outcome;
  std::thread::id completedOn;
  // co_spawn takes its cancellation slot from the completion handler, so binding the slot there is
  // what lets cancel.emit reach the coroutine and, through it, the transfer.
  boost::asio::co_spawn(
      context, transport.send(URLRequest(url(server.url("/big")))),
      boost::asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr, Outcome o) {
        outcome = std::move(o);
        completedOn = std::this_thread::get_id();
      }));
  // Needs a thread of its own, because context.run() below occupies this one. Waiting for the
  // stall makes sure that the head and part of the body have been sent before the cancel.
  std::thread canceller([&] {
    ASSERT_TRUE(server.waitForStall(std::chrono::seconds(5)));
    // A cancellation_signal is not made for use from several threads, so the emit is posted to the
    // context, where it runs on the same thread as the coroutine.
    boost::asio::post(context, [&] { cancel.emit(boost::asio::cancellation_type::terminal); });
  });
  auto started = std::chrono::steady_clock::now();
  context.run();
  // A std::thread that is still joinable when destroyed ends the program.
  canceller.join();

  ASSERT_TRUE(outcome.has_value());
  ASSERT_FALSE(outcome->has_value());
  EXPECT_EQ(outcome->error().code, URLError::Code::cancelled);
  // Well under the transport's own 30-second limit, so a request that merely timed out wouldn't
  // pass.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  // Delivered on the caller's executor, not on the transport's own thread.
  EXPECT_EQ(completedOn, std::this_thread::get_id());
}

// The transport goes while its request is still waiting, yet the caller must get an outcome rather
// than hang. The inner block sets the moment of destruction, and the context outlives it to
// receive the result.
TEST(Transport, DestroyingTheTransportEndsItsRequestsAsCancelled) {
  LoopbackServer server([](const RecordedRequest&) { return Reply{"", true}; });
  boost::asio::io_context context;
  std::optional<Outcome> outcome;
  {
    CurlTransport transport(direct());
    boost::asio::co_spawn(context, transport.send(URLRequest(url(server.url("/")))),
                          [&](std::exception_ptr, Outcome o) { outcome = std::move(o); });
    // Gives the coroutine a chance to start and hand its request to the transport. Without it the
    // coroutine would still be queued when the transport goes, and there would be no request to
    // end.
    context.run_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(server.waitForStall(std::chrono::seconds(5)));
  }
  // A context that has stopped returns from run() at once; restart() clears that state, and does
  // no harm if it wasn't set.
  context.restart();
  // Delivers the cancelled outcome, after the transport itself is gone.
  context.run();
  ASSERT_TRUE(outcome.has_value());
  ASSERT_FALSE(outcome->has_value());
  EXPECT_EQ(outcome->error().code, URLError::Code::cancelled);
}

// Set when the routine's frame is destroyed.
struct Sentinel {
  // Not owned: the flag has to outlive the coroutine frame that holds the Sentinel.
  std::atomic<bool>* gone;
  ~Sentinel() { *gone = true; }
};

TEST(Transport, ACallersContextDestroyedWithARequestInFlightLeavesNothingBehind) {
  // Once the caller's io_context is gone, the request still ends one way or another;
  // neither may touch the freed context (AddressSanitizer watches).
  for (bool answeredLater : {true, false}) {
    SCOPED_TRACE(answeredLater ? "the server answers afterwards" : "the transport goes afterwards");
    // Holds back the server's answer until the test lets it go, so the test decides whether the
    // answer or the transport's end comes first.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> reached{false};
    LoopbackServer server([&reached, released](const RecordedRequest&) {
      reached = true;
      released.wait();
      return Reply{LoopbackServer::response(200, "OK", "late")};
    });
    // On the heap, so that each round can pick the moment of its destruction with reset().
    auto transport = std::make_unique<CurlTransport>(direct());
    // Read together: gone without resumed means that the frame was destroyed while it was still
    // waiting, and never ran on.
    std::atomic<bool> gone{false};
    std::atomic<bool> resumed{false};
    {
      boost::asio::io_context context;
      // The lambda captures nothing and takes what it needs as parameters, because a coroutine
      // copies its parameters into its frame, while captures stay in the closure, a temporary that
      // is gone after this statement.
      boost::asio::co_spawn(
          context,
          [](CurlTransport* transport, URLRequest request, std::atomic<bool>* gone,
             std::atomic<bool>* resumed) -> boost::asio::awaitable<void> {
            Sentinel sentinel{gone};
            auto sending = transport->send(std::move(request));
            co_await std::move(sending);
            *resumed = true;
          }(transport.get(), URLRequest(url(server.url("/slow"))), &gone, &resumed),
          boost::asio::detached);
      std::thread runner([&] { context.run(); });
      // Waits up to 500 times 10 ms, five seconds, for the request to reach the server.
      for (int i = 0; i < 500 && !reached; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      // Makes run() return although the request is still waiting. The runner must be joined before
      // the context is destroyed at the end of this block.
      context.stop();
      runner.join();
      ASSERT_TRUE(reached);
    }
    // The context's end took the waiting routine with it.
    EXPECT_TRUE(gone);
    if (answeredLater) {
      release.set_value();
      // The answer reaches the worker, which finds nobody waiting.
      for (int i = 0; i < 200 && server.requests().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      // The server has recorded the request by now; this leaves the transport's worker time to
      // receive the answer and deal with it.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      transport.reset();
    } else {
      transport.reset();
      // Still needed with the transport gone: the server's handler waits on this future and
      // wouldn't return otherwise.
      release.set_value();
    }
    EXPECT_FALSE(resumed);
  }
}

TEST(Transport, UpperCaseHTTPProxyFromTheEnvironmentIsUsed) {
  LoopbackServer proxy([](const RecordedRequest&) {
    return Reply{LoopbackServer::response(200, "OK", "via proxy")};
  });
  ::setenv("HTTP_PROXY", proxy.url("").c_str(), 1);
  ::unsetenv("http_proxy");
  ::unsetenv("NO_PROXY");
  ::unsetenv("no_proxy");
  // curl itself reads only the lower-case http_proxy for plain HTTP, so the upper-case name works
  // only if the transport looks it up. The variables are set before construction.
  CurlTransport transport;  // the process environment
  // Names under .invalid never resolve, so an answer can have come only through the proxy.
  auto outcome = send(transport, URLRequest(url("http://example.invalid/x")));
  ::unsetenv("HTTP_PROXY");

  // The variable is already unset here, because a failing ASSERT returns at once and would leave
  // it to later tests.
  ASSERT_TRUE(outcome.has_value()) << name(outcome.error().code);
  EXPECT_EQ(textOf(outcome->data), "via proxy");
  auto requests = proxy.requests();
  ASSERT_EQ(requests.size(), 1u);
  // A proxy gets the full URL as its target, since the path alone wouldn't tell it where to go,
  // and Host names the origin, not the proxy.
  EXPECT_EQ(requests[0].target, "http://example.invalid/x");
  EXPECT_EQ(requests[0].header("Host"), "example.invalid");
}

TEST(Transport, HTTPSIsCheckedAgainstTheTrustedAuthorities) {
  testing::TLSServer server(LoopbackServer::response(200, "OK", "secure"));
  std::string address = "https://127.0.0.1:" + std::to_string(server.port()) + "/";

  // The system's authorities do not know the test certificate.
  CurlTransport system(direct());
  auto untrusted = send(system, URLRequest(url(address)));
  ASSERT_FALSE(untrusted.has_value());
  EXPECT_EQ(untrusted.error().code, URLError::Code::secureConnectionFailed);

  auto options = direct();
  // The certificate is self-signed, so naming it as an authority is enough to complete its chain.
  options.testCertificateAuthority = server.certificate();
  CurlTransport trusting(options);
  auto trusted = send(trusting, URLRequest(url(address)));
  ASSERT_TRUE(trusted.has_value()) << name(trusted.error().code);
  EXPECT_EQ(textOf(trusted->data), "secure");

  // A trusted certificate for another name is still refused.
  auto otherName = send(trusting, URLRequest(url("https://localhost:" +
                                                 std::to_string(server.port()) + "/")));
  // localhost leads to the same server, but the certificate names just the IP address 127.0.0.1.
  // Trust in the authority must not stand in for a matching name.
  ASSERT_FALSE(otherName.has_value());
  EXPECT_EQ(otherName.error().code, URLError::Code::secureConnectionFailed);
}

TEST(Transport, OnlyHTTPAndHTTPSAreSpoken) {
  CurlTransport transport(direct());
  // The URL parses, so the refusal comes from the transport. curl can read file: URLs itself, and
  // without a limit on schemes this would return the file's contents.
  auto outcome = send(transport, URLRequest(url("file:///etc/passwd")));
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().code, URLError::Code::unknown);
}

}  // namespace
}  // namespace zembrot::kit

// The token endpoint requests of the sign-in and what their answers give, against a
// recording transport and a clock the test sets.

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/system/system_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "support/run_awaitable.h"
#include "support/scripted_transport.h"
#include "zembrot/kit.h"

namespace zembrot::kit {
namespace {

using testing::ManualClock;
using testing::runAwaitable;
using testing::ScriptedTransport;
using testing::testConfiguration;

// Without the final slash, although Session passes a base that has one: the resource must read the
// same in the authorize address and in the token requests.
constexpr std::string_view resourceField = "resource=https%3A%2F%2Fapi.example.com%2Fbase";

// A signed-out client with all its surroundings, one for each scenario. The order of the members
// matters: auth is built from the context, clock, store and transport above it, so it has to be
// declared after them, and it is destroyed before them.
struct Session {
  boost::asio::io_context context;
  ManualClock clock;
  std::shared_ptr<InMemorySecureStore> store = std::make_shared<InMemorySecureStore>();
  std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
  ZembrotAuth auth{testConfiguration("https://api.example.com/base/"), store, transport,
                   clock.function(), context.get_executor()};

  // Signs in without a browser: queues the token answer, makes a request and completes it with a
  // callback that carries the request's own state. A refused answer leaves as the exception of
  // completeSignIn.
  OAuthTokens signIn(std::string answer) {
    transport->enqueue(ScriptedTransport::json(200, answer));
    AuthorizationRequest request = auth.makeAuthorizationRequest();
    // Replaces the random verifier by a fixed one, so that the form body can be compared as a
    // whole ("code_verifier=V"). The state stays random and is copied into the callback.
    request.pkce = PKCE("V");
    return runAwaitable(context, auth.completeSignIn(
        "zembrot-pello:/oauth/callback?code=C&state=" + request.state, request));
  }

  // Reads the store directly and not through auth, so a test can tell what was saved from what is
  // held in memory.
  std::optional<OAuthTokens> stored() { return store->value<OAuthTokens>(ZembrotAuth::tokensKey); }
  // at throws when the request was never sent, where plain indexing would read past the end.
  std::string body(std::size_t index) { return std::string(textOf(transport->requests().at(index).httpBody)); }
};

// Gives the AuthError that body throws, or nothing when it returns. Other exceptions pass through
// and fail the test, so they can't be mistaken for success.
template <class F>
std::optional<AuthError> authErrorOf(F&& body) {
  try {
    body();
  } catch (const AuthError& error) {
    return error;
  }
  return std::nullopt;
}

TEST(TokenRequests, FormBodiesInOrderWithoutCredentialsOrProof) {
  Session session;
  session.signIn(R"({"access_token":"A","refresh_token":"R","expires_in":3600})");
  // The refresh brings a new refresh token. The revocation further down must therefore send "R2";
  // sending "R" would mean that the replaced token was still held.
  session.transport->enqueue(ScriptedTransport::json(200, R"({"access_token":"A2","refresh_token":"R2"})"));
  runAwaitable(session.context, session.auth.refresh());
  session.transport->enqueue(ScriptedTransport::json(200, ""));
  runAwaitable(session.context, session.auth.signOut());

  auto requests = session.transport->requests();
  // ASSERT, because the loop below uses the same index in expected, which has three entries.
  ASSERT_EQ(requests.size(), 3u);
  struct Expected {
    // The first two go to the token address and name the resource; the revocation has an address
    // of its own and leaves the resource out.
    std::string url, body;
  } expected[] = {
      {"https://api.example.com/base/api/auth/oauth2/token",
       "grant_type=authorization_code&code=C&redirect_uri=zembrot-pello%3A%2Foauth%2Fcallback"
       "&client_id=pello-test&code_verifier=V&" + std::string(resourceField)},
      {"https://api.example.com/base/api/auth/oauth2/token",
       "grant_type=refresh_token&refresh_token=R&client_id=pello-test&" + std::string(resourceField)},
      {"https://api.example.com/base/api/auth/oauth2/revoke",
       "token=R2&token_type_hint=refresh_token&client_id=pello-test"},
  };
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const auto& request = requests[i];
    EXPECT_EQ(request.url.absoluteString(), expected[i].url);
    EXPECT_EQ(textOf(request.httpBody), expected[i].body);
    EXPECT_EQ(request.httpMethod, "POST");
    EXPECT_EQ(request.value("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request.value("Accept"), "application/json");
    EXPECT_FALSE(request.value("Authorization").has_value());
    EXPECT_FALSE(request.value("DPoP").has_value());
    // Content-Type and Accept are the two fields, so this also catches a header the lines above
    // don't ask about.
    EXPECT_EQ(request.headerFields.size(), 2u);
  }
  EXPECT_FALSE(session.stored().has_value());
}

TEST(TokenRequests, ExpiryIsCountedFromTheAnswerAndRefreshedAtTheMinimumValidity) {
  Session session;
  OAuthTokens tokens = session.signIn(R"({"access_token":"A","refresh_token":"R"})");
  // An answer without "expires_in" counts as valid for 300 seconds.
  EXPECT_EQ(tokens.expiresAt, *session.clock.time + Seconds(300));
  EXPECT_EQ(session.stored(), tokens);

  Session hour;
  Date answeredAt = *hour.clock.time;
  tokens = hour.signIn(R"({"access_token":"A","refresh_token":"R","expires_in":3600,"scope":"s"})");
  EXPECT_EQ(tokens, (OAuthTokens{"A", "R", answeredAt + Seconds(3600), "s"}));

  // 3539 of the 3600 seconds have passed and 61 are left, one more than asked for, so the token is
  // handed out without a request.
  hour.clock.advance(3600 - 61);
  EXPECT_EQ(runAwaitable(hour.context, hour.auth.accessToken(std::chrono::seconds(60))), "A");
  EXPECT_EQ(hour.transport->requests().size(), 1u);

  // Now exactly 60 seconds are left, and that already counts as too short: the limit itself
  // belongs to the refreshing side.
  hour.clock.advance(1);
  hour.transport->enqueue(ScriptedTransport::json(200, R"({"access_token":"B","expires_in":3600})"));
  EXPECT_EQ(runAwaitable(hour.context, hour.auth.accessToken(std::chrono::seconds(60))), "B");
  ASSERT_EQ(hour.transport->requests().size(), 2u);
  EXPECT_TRUE(hour.body(1).starts_with("grant_type=refresh_token"));
  // No "refresh_token" in the answer keeps the previous one, in memory and in the store.
  OAuthTokens refreshed{"B", "R", *hour.clock.time + Seconds(3600), std::nullopt};
  // The scope is not kept like the refresh token is: the first answer said "s", this one says
  // nothing, and none is stored. The new expiry counts from the moment of the refresh.
  EXPECT_EQ(hour.stored(), refreshed);
  // Served from memory now.
  EXPECT_EQ(runAwaitable(hour.context, hour.auth.accessToken(std::chrono::seconds(60))), "B");
  EXPECT_EQ(hour.transport->requests().size(), 2u);
}

// The token type may be missing or null and is compared without regard to case, but otherwise
// exactly: "bearer " with a space is refused. "expires_in" has to be a whole number, the access
// token a text that isn't empty, and a name that appears twice spoils the answer. Unknown members
// do no harm.
TEST(TokenRequests, WhatASuccessfulAnswerMustLookLike) {
  struct Case {
    std::string_view body;
    bool accepted;
  } cases[] = {
      {R"({"access_token":"A","token_type":"bEaReR"})", true},
      {R"({"access_token":"A"})", true},
      {R"({"access_token":"A","token_type":null,"expires_in":null,"refresh_token":null})", true},
      {R"({"access_token":"A","unknown":{"x":[1,2]}})", true},
      {R"({"access_token":"A","token_type":"DPoP"})", false},
      {R"({"access_token":"A","token_type":"bearer "})", false},
      {R"({"access_token":""})", false},
      {R"({"access_token":"A","expires_in":3600.5})", false},
      {R"({"access_token":"A","expires_in":"3600"})", false},
      {R"({"token_type":"Bearer"})", false},
      {R"({"access_token":5})", false},
      {R"({"access_token":"A","access_token":"B"})", false},
      {R"([])", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // A new session for each row; tokens left by an accepted row would otherwise look like
    // something a refused one had stored.
    Session session;
    auto error = authErrorOf([&] { session.signIn(std::string(c.body)); });
    if (c.accepted) {
      // The streamed text is evaluated on failure, and then error holds a value, so error->what()
      // doesn't touch an empty optional.
      EXPECT_FALSE(error.has_value()) << c.body << ": " << error->what();
      EXPECT_TRUE(session.stored().has_value()) << c.body;
    } else {
      EXPECT_EQ(error, AuthError::invalidTokenResponse()) << c.body;
      EXPECT_FALSE(session.stored().has_value()) << c.body;
    }
  }
}

// The status is kept in each case. Code and description are added when the body can be read: a
// page of HTML or a number as "error" leaves both out. A redirect such as 302 counts as a refusal
// too.
TEST(TokenRequests, RefusalsCarryTheServiceErrorWhenItsBodySaysIt) {
  struct Case {
    int status;
    std::string_view body;
    AuthError expected;
  } cases[] = {
      {500, "<html>", AuthError::tokenRequestFailed(500, std::nullopt, std::nullopt)},
      {400, R"({"error":"invalid_grant","error_description":"used"})",
       AuthError::tokenRequestFailed(400, "invalid_grant", "used")},
      {401, R"({"error":"invalid_client","error_description":null})",
       AuthError::tokenRequestFailed(401, "invalid_client", std::nullopt)},
      {403, R"({"error":7})", AuthError::tokenRequestFailed(403, std::nullopt, std::nullopt)},
      {302, "", AuthError::tokenRequestFailed(302, std::nullopt, std::nullopt)},
  };
  for (const auto& c : cases) {
    Session session;
    // Without "expires_in" this token lives 300 seconds. That is more than the 60 asked for at the
    // end, so the last check gets it without a request.
    session.signIn(R"({"access_token":"old","refresh_token":"R"})");
    OAuthTokens before = *session.stored();
    session.transport->enqueue(ScriptedTransport::json(c.status, c.body));
    // signIn queues an empty 200 of its own, but behind the refusal queued above. Answers are
    // taken in order, so the exchange meets the refusal and the empty one is left over.
    auto error = authErrorOf([&] { session.signIn(""); });
    // A refused code exchange removes nothing, "invalid_grant" included.
    EXPECT_EQ(error, c.expected) << c.body;
    EXPECT_EQ(session.stored(), before) << c.body;
    EXPECT_EQ(runAwaitable(session.context, session.auth.accessToken(std::chrono::seconds(60))), "old");
  }
}

TEST(TokenRequests, TransportFailuresBecomeNetworkAndChangeNothing) {
  Session session;
  session.signIn(R"({"access_token":"A","refresh_token":"R","expires_in":10})");
  // Nothing queued: the transport fails to connect.
  auto error = authErrorOf([&] { runAwaitable(session.context, session.auth.refresh()); });
  EXPECT_EQ(error, AuthError::network(URLError::Code::cannotConnectToHost));
  // A network failure says nothing about the refresh token, so the session stays, both in the
  // store and for isSignedIn.
  EXPECT_EQ(session.stored()->accessToken, "A");
  EXPECT_TRUE(runAwaitable(session.context, session.auth.isSignedIn()));
}

// Answers refresh requests only when the test opens the gate, and ignores cancellation
// while holding them: the answer comes back even after the refresh was called off.
class DeafTransport final : public HTTPTransport {
 public:
  // The timer is set to the end of time and serves as a gate: it doesn't expire by itself, and
  // cancelling it is what lets the waiting go on.
  explicit DeafTransport(boost::asio::io_context& context)
      : gate_(context, boost::asio::steady_timer::time_point::max()) {}

  // Releases the waits that are pending at this moment. The timer keeps its expiry, so a wait
  // begun afterwards would be held again; call this once the refresh has reached the gate.
  void open() { gate_.cancel(); }

  boost::asio::awaitable<std::expected<HTTPResult, URLError>> send(URLRequest request) override {
    // The form body tells the two requests apart. The code exchange starts with
    // "grant_type=authorization_code" and is answered at once, even while a refresh is being held.
    if (textOf(request.httpBody).starts_with("grant_type=refresh_token")) {
      // An empty slot in place of the coroutine's own keeps the caller's cancellation away from
      // the wait. as_tuple makes the aborted code that open causes a plain result; otherwise it
      // would be thrown here and no answer would come.
      auto deaf = boost::asio::bind_cancellation_slot(
          boost::asio::cancellation_slot(), boost::asio::as_tuple(boost::asio::use_awaitable));
      auto waiting = gate_.async_wait(deaf);
      co_await std::move(waiting);
      // "invalid_grant" is the OAuth answer for a refresh token that no longer holds, the one
      // refusal that could make the client drop its session.
      co_return ScriptedTransport::json(400, R"({"error":"invalid_grant"})");
    }
    co_return ScriptedTransport::json(200, R"({"access_token":"SIGNIN","refresh_token":"R2"})");
  }

 private:
  boost::asio::steady_timer gate_;
};

// Holds a refresh of the old session at the gate, signs in anew meanwhile, and then lets the
// refusal of the old token through. The late answer must neither clear the new tokens nor reach
// the first caller as a refusal.
TEST(TokenRequests, ARefusalArrivingForACancelledRefreshLeavesTheNewSessionAlone) {
  boost::asio::io_context context;
  ManualClock clock;
  auto store = std::make_shared<InMemorySecureStore>();
  // 30 seconds are left and the caller below asks for 60, so accessToken has to refresh and gets
  // stuck at the gate.
  store->setValue(OAuthTokens{"OLD", "R", *clock.time + Seconds(30), std::nullopt},
                  ZembrotAuth::tokensKey);
  auto transport = std::make_shared<DeafTransport>(context);
  ZembrotAuth auth(testConfiguration("https://api.example.com/base/"), store, transport,
                   clock.function(), context.get_executor());

  std::exception_ptr waiterFailure;
  bool waiterDone = false;
  boost::asio::co_spawn(context, auth.accessToken(std::chrono::seconds(60)),
                        [&](std::exception_ptr failure, std::string) {
                          waiterFailure = failure;
                          waiterDone = true;
                        });
  // Limited in time, as run wouldn't return while the gate holds the refresh. The waiter must
  // still be open afterwards, or there is no pending refresh to test.
  context.run_for(std::chrono::milliseconds(50));
  ASSERT_FALSE(waiterDone);

  // The held refresh keeps the context busy: run it in slices until the sign-in is done.
  AuthorizationRequest request = auth.makeAuthorizationRequest();
  std::optional<OAuthTokens> signedIn;
  boost::asio::co_spawn(
      context,
      auth.completeSignIn("zembrot-pello:/oauth/callback?code=C&state=" + request.state, request),
      [&](std::exception_ptr failure, OAuthTokens tokens) {
        // A failed sign-in leaves signedIn empty, and the ASSERT after the loop reports it.
        if (!failure) signedIn = tokens;
      });
  for (int i = 0; i < 100 && !signedIn; ++i) context.run_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(signedIn.has_value());
  EXPECT_EQ(signedIn->accessToken, "SIGNIN");

  // The refused refresh token belonged to the replaced session: nothing is forgotten.
  transport->open();
  // A context that has run out of work is stopped, and run_for would then return at once. restart
  // clears that state and does no harm if it wasn't set.
  context.restart();
  for (int i = 0; i < 100 && !waiterDone; ++i) context.run_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(waiterDone);
  // The waiter learns that its refresh was called off, not that the service refused it.
  EXPECT_THROW(std::rethrow_exception(waiterFailure), CancellationError);
  // Checks the store here and the answer from auth in the next line, since the late refusal could
  // have cleared either one.
  EXPECT_EQ(store->value<OAuthTokens>(ZembrotAuth::tokensKey), *signedIn);
  EXPECT_EQ(runAwaitable(context, auth.accessToken(std::chrono::seconds(60))), "SIGNIN");
}

// A store whose removals fail.
class NoRemovals final : public SecureStore {
 public:
  // Reads and writes go to this working store, so what goes wrong in the test can only come from
  // the removal.
  InMemorySecureStore inner;
  std::optional<Bytes> data(std::string_view key) override { return inner.data(key); }
  void setData(std::span<const std::uint8_t> bytes, std::string_view key) override {
    inner.setData(bytes, key);
  }
  void removeData(std::string_view key) override {
    (void)key;
    throw KeychainError(-25293, "removal refused");
  }
};

TEST(TokenStore, ReadAndRemovalFailuresReachTheirCallers) {
  // A damaged item: every read fails and reads again; signing out clears it.
  Session damaged;
  // Valid JSON, but without "expiresAt", so it can't be read as tokens.
  damaged.store->setData(bytesOf(R"({"accessToken":"A"})"), ZembrotAuth::tokensKey);
  EXPECT_THROW(runAwaitable(damaged.context, damaged.auth.isSignedIn()), JSONDecodingError);
  EXPECT_THROW(runAwaitable(damaged.context, damaged.auth.accessToken(std::chrono::seconds(60))),
               JSONDecodingError);
  // The third failure in a row: a failed read isn't remembered as being signed out, which would
  // let these calls answer as if there had never been a session.
  EXPECT_THROW(runAwaitable(damaged.context, damaged.auth.refresh()), JSONDecodingError);
  // Must succeed although the item can't be read; otherwise a damaged item could not be got rid
  // of. There is no readable token to revoke, so the transport stays unused.
  runAwaitable(damaged.context, damaged.auth.signOut());
  EXPECT_TRUE(damaged.store->keys().empty());
  EXPECT_FALSE(runAwaitable(damaged.context, damaged.auth.isSignedIn()));
  EXPECT_TRUE(damaged.transport->requests().empty());

  // A removal that fails: the session ends in memory, no revocation goes out.
  boost::asio::io_context context;
  auto store = std::make_shared<NoRemovals>();
  auto transport = std::make_shared<ScriptedTransport>();
  ManualClock clock;
  store->setValue(OAuthTokens{"A", "R", *clock.time + Seconds(3600), std::nullopt},
                  ZembrotAuth::tokensKey);
  ZembrotAuth auth(testConfiguration("https://api.example.com/base/"), store, transport,
                   clock.function(), context.get_executor());
  EXPECT_TRUE(runAwaitable(context, auth.isSignedIn()));
  EXPECT_THROW(runAwaitable(context, auth.signOut()), KeychainError);
  // The item is still in the store, as the last line shows, yet the answer is no: after signing
  // out, the session is decided in memory and not by reading the store again.
  EXPECT_FALSE(runAwaitable(context, auth.isSignedIn()));
  EXPECT_TRUE(transport->requests().empty());
  EXPECT_TRUE(store->value<OAuthTokens>(ZembrotAuth::tokensKey).has_value());
}

// The caller's cancellation is carried to the object's strand as a job of its own. Emitted
// at every step of a short operation, it must never reach the operation through a wait that
// has already ended (the sanitizer tree sees such a use of freed memory).
TEST(Cancellation, ACancellationAtAnyStepAnswersOnceAndTouchesNothingGone) {
  // Becomes true in the round where the operation ended before the signal. It ends the loop, and
  // the check at the end needs it: if it were still false, 40 rounds would not have covered the
  // whole operation.
  bool finishedFirst = false;
  for (int steps = 0; steps < 40 && !finishedFirst; ++steps) {
    // Each round needs a new session, because run below uses the context up and the client would
    // already have looked into its store.
    Session session;
    boost::asio::cancellation_signal signal;
    int answers = 0;
    std::exception_ptr failure;
    // co_spawn takes its cancellation from the slot bound to the completion handler, so signal
    // reaches isSignedIn through this binding.
    boost::asio::co_spawn(session.context, session.auth.isSignedIn(),
                          boost::asio::bind_cancellation_slot(
                              signal.slot(), [&](std::exception_ptr e, bool signedIn) {
                                ++answers;
                                failure = e;
                                // Holds for both endings: the store is empty, and a cancelled call
                                // hands over a default value, which is false.
                                EXPECT_FALSE(signedIn);
                              }));
    // poll_one runs at most one ready handler and doesn't block. Round 0 thus cancels before
    // anything has run, round 1 after the first handler, and so on.
    for (int step = 0; step < steps; ++step) session.context.poll_one();
    // Has to be read before the signal is sent; afterwards an answer could just as well come from
    // the cancellation.
    finishedFirst = answers == 1;
    signal.emit(boost::asio::cancellation_type::terminal);
    session.context.run();
    EXPECT_EQ(answers, 1) << "after " << steps << " steps";
    // No failure is fine as well: the cancellation may come too late to matter. If there is one,
    // it has to be the aborted operation.
    if (failure) {
      try {
        std::rethrow_exception(failure);
      } catch (const boost::system::system_error& error) {
        EXPECT_EQ(error.code(), boost::asio::error::operation_aborted);
      }
    }
  }
  EXPECT_TRUE(finishedFirst);
}

// Pins the stored form, because items saved earlier have to stay readable. The members keep a
// fixed order, and the expiry is a decimal number, so 1 is written as 1.0.
TEST(StoredTokens, CompactJSONWithSecondsSince2001AndOptionalMembersLeftOut) {
  EXPECT_EQ(JSONCoding::encode(OAuthTokens{"A", std::nullopt, dateFromReferenceInterval(12.5),
                                           std::nullopt}),
            R"({"accessToken":"A","expiresAt":12.5})");
  EXPECT_EQ(JSONCoding::encode(OAuthTokens{"A", "R", dateFromReferenceInterval(1), "s"}),
            R"({"accessToken":"A","refreshToken":"R","expiresAt":1.0,"scope":"s"})");
  // Reading is looser than writing: order, unknown members, a whole number as expiry and a null
  // refresh token are all accepted. Access token and expiry are required, and a scope of the wrong
  // type makes the item unreadable instead of being dropped.
  struct Case {
    std::string_view text;
    bool readable;
  } cases[] = {
      {R"({"expiresAt":1,"accessToken":"A","other":[]})", true},
      {R"({"accessToken":"A","expiresAt":1,"refreshToken":null})", true},
      {R"({"accessToken":"A"})", false},
      {R"({"expiresAt":1})", false},
      {R"({"accessToken":"A","expiresAt":"1"})", false},
      {R"({"accessToken":"A","expiresAt":1,"scope":1})", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(JSONCoding::decode<OAuthTokens>(c.text).has_value(), c.readable) << c.text;
}

}  // namespace
}  // namespace zembrot::kit

// The account service client against a scripted loopback service, over the real transport
// and a real sign-in session: retries, clock correction, the sync requests byte for byte,
// and jose's verdict on the proofs the client sends.

#include <gtest/gtest.h>

#include <deque>
#include <set>

#include "support/jose_peer.h"
#include "support/loopback_server.h"
#include "support/run_awaitable.h"
#include "zembrot/kit.h"

namespace zembrot::kit {
namespace {

using testing::LoopbackServer;
using testing::RecordedRequest;
using testing::Reply;
using testing::runAwaitable;

// Drives ZembrotClient over real HTTP against a loopback server whose replies are scripted in
// advance. A test creates a Service, queues replies with answer(), makes calls through run(),
// which turns a thrown ZembrotAPIError into a std::expected, and then inspects the requests the
// server recorded. The token endpoint stands outside the script and is counted apart, so a refresh
// never uses up a scripted reply. Sign-in state and device key live in one in-memory store, which
// tests also write to directly to set up special states.
CurlTransport::Options no_proxy() {
  CurlTransport::Options options;
  // Every lookup finds nothing, so proxy settings in the machine's environment can't divert the
  // loopback requests.
  options.environment = [](std::string_view) { return std::optional<std::string>(); };
  return options;
}

// The body goes out as given and need not be JSON; some tests pass HTML or an empty string.
Reply json(int status, std::string_view body, std::vector<std::pair<std::string, std::string>> headers = {}) {
  return Reply{LoopbackServer::response(status, "Status", body, std::move(headers))};
}

std::string httpDateOf(Date date) {
  // The cast drops the fraction, so the header can lag the given date by almost a second: 10.9 s
  // becomes 10 s. The clock test allows for this in its tolerance.
  std::time_t seconds = static_cast<std::time_t>(date.time_since_epoch().count());
  std::tm fields{};
  gmtime_r(&seconds, &fields);
  char text[64];
  // Day and month names follow the C library's locale; the default "C" locale gives the English
  // names HTTP requires.
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &fields);
  return text;
}

// The account service: the token endpoint always refreshes to "T2"; every other request
// takes the next scripted reply (a 500 once they run out).
struct Service {
  // All members are initialised before this body runs, so keys and store can be used here although
  // they are declared further down. Without a key or without tokens the client starts in the
  // matching unregistered or signed-out state.
  explicit Service(bool storeKey = true, bool signedIn = true) {
    if (storeKey) key = keys.create();
    if (signedIn) {
      // With an hour left, T1 is used as it is, and a refresh happens only when a reply calls for
      // one.
      store->setValue(OAuthTokens{"T1", "R1", currentDate() + Seconds(3600), std::nullopt},
                      ZembrotAuth::tokensKey);
    }
  }

  // Taken by both the server's handler and answer(), which work on the same script. These three
  // members come before server, so they exist before its handler can run and are destroyed after
  // it.
  std::mutex lock;
  std::deque<Reply> script;
  int tokenRequests = 0;
  LoopbackServer server{[this](const RecordedRequest& request) {
    std::lock_guard guard(lock);
    if (request.target == "/api/auth/oauth2/token") {
      ++tokenRequests;
      return json(200, R"({"access_token":"T2","refresh_token":"R2","expires_in":3600})");
    }
    // A request the test did not plan for gets an error reply instead of leaving the client
    // waiting.
    if (script.empty()) return json(500, "");
    Reply reply = script.front();
    script.pop_front();
    return reply;
  }};
  boost::asio::io_context context;
  // Needs the server's address, so it must stay declared after server.
  ZembrotConfiguration configuration{*URL::parse(server.url("/")), "x", "pello-test",
                                     *URL::parse("zembrot-pello:/oauth/callback"),
                                     ZembrotConfiguration::defaultScopes()};
  // Shared by the key store, the sign-in session and the tests, so a value set here directly is
  // what the client finds on its next call.
  std::shared_ptr<InMemorySecureStore> store = std::make_shared<InMemorySecureStore>();
  std::shared_ptr<CurlTransport> transport = std::make_shared<CurlTransport>(no_proxy());
  DeviceKeyStore keys{store, std::string(DeviceKeyStore::defaultAccount), false};
  // Empty when the Service was made without a key; only tests that stored one may dereference it.
  std::optional<DeviceKey> key;
  std::shared_ptr<ZembrotAuth> auth = std::make_shared<ZembrotAuth>(
      configuration, store, transport, currentDate, context.get_executor());
  ZembrotClient client{configuration, auth, keys, transport, currentDate, context.get_executor()};

  // Replaces whatever is left of an earlier script.
  void answer(std::vector<Reply> replies) {
    std::lock_guard guard(lock);
    script.assign(replies.begin(), replies.end());
  }

  // Requests other than the token endpoint's.
  std::vector<RecordedRequest> apiRequests() {
    // With the token endpoint left out, the request at index i is the one that took the reply at
    // index i, as long as the script was set once.
    std::vector<RecordedRequest> api;
    for (auto& r : server.requests())
      if (r.target != "/api/auth/oauth2/token") api.push_back(std::move(r));
    return api;
  }

  template <class T>
  std::expected<T, ZembrotAPIError> run(boost::asio::awaitable<T> call) {
    // Only ZembrotAPIError becomes a value. Any other exception passes through and fails the test,
    // so a wrong error type can't be mistaken for an expected one.
    try {
      return runAwaitable(context, std::move(call));
    } catch (const ZembrotAPIError& error) {
      return std::unexpected(error);
    }
  }
  // A call without a result has nothing to hand back, so true stands for success.
  std::expected<bool, ZembrotAPIError> run(boost::asio::awaitable<void> call) {
    try {
      runAwaitable(context, std::move(call));
      return true;
    } catch (const ZembrotAPIError& error) {
      return std::unexpected(error);
    }
  }
};

// Reads the middle part of the header.payload.signature form without checking the signature. In
// "a.b.c" the dots are at 1 and 3, so the payload starts at 2 and has length 3 - 1 - 1 = 1.
nlohmann::json proofPayload(const RecordedRequest& request) {
  auto proof = request.header("DPoP").value_or("..");
  std::size_t first = proof.find('.');
  auto bytes = Base64URL::decode(proof.substr(first + 1, proof.find('.', first + 1) - first - 1));
  return bytes ? nlohmann::json::parse(textOf(*bytes)) : nlohmann::json();
}

double secondsOf(Date date) { return date.time_since_epoch().count(); }

// The rows pin down the rules: invalid_token with status 401 earns one refresh and one more try,
// and a stale proof earns one more try if the reply has a readable Date. Each remedy is used once
// per call, so a call sends at most three requests. Status 403, or a 401 whose body doesn't name
// the error, gets no retry.
TEST(ZembrotClient, RetryRules) {
  const std::string stale = R"({"error":"invalid_dpop_proof","reason":"stale"})";
  const std::string invalidToken = R"({"error":"invalid_token"})";
  // Sets the server's clock ten minutes ahead. It is a function, as are the replies, so the date
  // is taken right before the case runs and not when the table is built.
  auto serverDate = [] { return std::pair<std::string, std::string>{"Date", httpDateOf(currentDate() + Seconds(600))}; };
  const std::string usage = R"({"items":1,"bytes":2})";
  struct Case {
    std::string name;
    std::function<std::vector<Reply>()> replies;
    std::optional<ZembrotAPIError> error;  // none: success
    // Counts requests other than the token endpoint's and has to equal the length of tokens, which
    // is indexed by request.
    std::size_t requests;
    int refreshes;
    std::vector<std::string> tokens;  // the bearer token of each request
  } cases[] = {
      {"invalid token twice", [&] { return std::vector{json(401, invalidToken), json(401, invalidToken)}; },
       ZembrotAPIError::unauthorized(), 2, 1, {"T1", "T2"}},
      {"invalid token, then success", [&] { return std::vector{json(401, invalidToken), json(200, usage)}; },
       std::nullopt, 2, 1, {"T1", "T2"}},
      {"stale proof with the server's date", [&] { return std::vector{json(401, stale, {serverDate()}), json(200, usage)}; },
       std::nullopt, 2, 0, {"T1", "T1"}},
      {"stale proof without a date", [&] { return std::vector{json(401, stale)}; },
       ZembrotAPIError::invalidDPoPProof("stale"), 1, 0, {"T1"}},
      {"stale proof with an obsolete date",
       [&] { return std::vector{json(401, stale, {{"Date", "Sunday, 06-Nov-94 08:49:37 GMT"}})}; },
       ZembrotAPIError::invalidDPoPProof("stale"), 1, 0, {"T1"}},
      {"invalid token, then stale proofs",
       [&] { return std::vector{json(401, invalidToken), json(401, stale, {serverDate()}), json(401, stale, {serverDate()})}; },
       ZembrotAPIError::invalidDPoPProof("stale"), 3, 1, {"T1", "T2", "T2"}},
      {"stale proof, then invalid token, then success",
       [&] { return std::vector{json(401, stale, {serverDate()}), json(401, invalidToken), json(200, usage)}; },
       std::nullopt, 3, 1, {"T1", "T1", "T2"}},
      {"403 invalid token", [&] { return std::vector{json(403, invalidToken)}; },
       ZembrotAPIError::server(403, "invalid_token"), 1, 0, {"T1"}},
      {"401 that isn't JSON", [&] { return std::vector{json(401, "<html>no</html>")}; },
       ZembrotAPIError::unauthorized(), 1, 0, {"T1"}},
      {"stale in a header only", [&] { return std::vector{json(401, "{}", {{"WWW-Authenticate", "DPoP error=\"invalid_dpop_proof\""}, serverDate()})}; },
       ZembrotAPIError::unauthorized(), 1, 0, {"T1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new Service for each case, so neither a refreshed token nor a clock correction carries
    // over to the next row.
    Service service;
    service.answer(c.replies());
    auto result = service.run(service.client.syncUsage());
    if (c.error) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), *c.error) << result.error().what();
    } else {
      // The streamed error() is evaluated only if the check fails, which is exactly when there is
      // an error to read.
      EXPECT_TRUE(result.has_value()) << result.error().what();
    }
    auto requests = service.apiRequests();
    // Has to stop the test on a mismatch, because the loop below looks up a token for each
    // request.
    ASSERT_EQ(requests.size(), c.requests);
    EXPECT_EQ(service.tokenRequests, c.refreshes);
    std::set<std::string> jtis;
    for (std::size_t i = 0; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i].header("Authorization"), "Bearer " + c.tokens.at(i));
      EXPECT_EQ(requests[i].header("Accept"), "application/json");
      auto payload = proofPayload(requests[i]);
      // The proof is bound to the token it travels with, so after a refresh it must carry the hash
      // of T2 and no longer that of T1.
      EXPECT_EQ(payload["ath"], DPoP::accessTokenHash(c.tokens.at(i)));
      jtis.insert(payload.value("jti", ""));
    }
    // Equal ids collapse in the set: three requests with one repeated proof would leave a size of
    // two. A retry therefore needs a newly made proof.
    EXPECT_EQ(jtis.size(), requests.size()) << "a proof was sent twice";
  }
}

TEST(ZembrotClient, ClockCorrectionDatesLaterProofsToo) {
  Service service;
  const std::string stale = R"({"error":"invalid_dpop_proof","reason":"stale"})";
  // The first call takes two replies, the stale one and the 200 of its retry; the second call
  // takes the last. That makes three requests in all.
  service.answer({json(401, stale, {{"Date", httpDateOf(currentDate() + Seconds(600))}}),
                  json(200, R"({"items":0,"bytes":0})"), json(200, R"({"items":0,"bytes":0})")});
  ASSERT_TRUE(service.run(service.client.syncUsage()).has_value());
  ASSERT_TRUE(service.run(service.client.syncUsage()).has_value());
  auto requests = service.apiRequests();
  ASSERT_EQ(requests.size(), 3u);
  double now = secondsOf(currentDate());
  // The first proof was made before any reply had arrived, so it carries the uncorrected local
  // time.
  EXPECT_NEAR(proofPayload(requests[0])["iat"].get<double>(), now, 5);
  // Within 2 s of the service's clock, plus the second the whole-second dates may lose.
  EXPECT_NEAR(proofPayload(requests[1])["iat"].get<double>(), now + 600, 3);
  // This request belongs to a separate call, which shows that the offset is kept in the client and
  // not just for the retry.
  EXPECT_NEAR(proofPayload(requests[2])["iat"].get<double>(), now + 600, 3);

  // Without a readable date the offset stays as it was.
  Service plain;
  // Here the first call fails after a single request, so index 1 below is the second call's proof,
  // which must still carry local time.
  plain.answer({json(401, stale), json(200, R"({"items":0,"bytes":0})")});
  EXPECT_FALSE(plain.run(plain.client.syncUsage()).has_value());
  ASSERT_TRUE(plain.run(plain.client.syncUsage()).has_value());
  EXPECT_NEAR(proofPayload(plain.apiRequests().at(1))["iat"].get<double>(), secondsOf(currentDate()), 5);
}

TEST(ZembrotClient, SignedOutOrKeylessCallsSendNothing) {
  {
    // Has a device key but no tokens, so the missing sign-in is what stops the calls.
    Service service(true, false);
    EXPECT_EQ(service.run(service.client.syncUsage()).error(), ZembrotAPIError::signInRequired());
    EXPECT_EQ(service.run(service.client.accessToken()).error(), ZembrotAPIError::signInRequired());
    EXPECT_TRUE(service.server.requests().empty());
  }
  Service keyless(false);
  // A short-lived token: a token fetch would have to refresh, which the server would see.
  keyless.store->setValue(OAuthTokens{"T1", "R1", currentDate() + Seconds(10), std::nullopt},
                          ZembrotAuth::tokensKey);
  auto notRegistered = ZembrotAPIError::deviceNotRegistered();
  EXPECT_EQ(keyless.run(keyless.client.syncPull(std::nullopt, 100)).error(), notRegistered);
  EXPECT_EQ(keyless.run(keyless.client.syncPush({})).error(), notRegistered);
  EXPECT_EQ(keyless.run(keyless.client.syncUsage()).error(), notRegistered);
  EXPECT_EQ(keyless.run(keyless.client.syncErase()).error(), notRegistered);
  // The token endpoint's requests would be listed here too, so an empty list shows that the key is
  // checked before a token is fetched.
  EXPECT_TRUE(keyless.server.requests().empty());
  // A failed call must not create a key as a side effect.
  EXPECT_FALSE(keyless.keys.load().has_value());

  // An entry that is present but can't be read as a key gives an error of its own. It must not
  // look like a device without a key.
  keyless.store->setData(bytesOf(R"({"protection":"software","key":"AAAA"})"), "device-key");
  EXPECT_EQ(keyless.run(keyless.client.syncUsage()).error(), ZembrotAPIError::deviceKey("unreadableStoredKey"));
  EXPECT_TRUE(keyless.server.requests().empty());
}

TEST(ZembrotClient, SyncRequestsAndAnswers) {
  Service service;
  const std::string page = R"({"items":[{"id":"a","data":"s1"}],"cursor":"c1","more":true,"reset":false})";
  // The seven replies are used up in order by the seven calls below, and the expected table
  // follows the same order. A new call needs a reply and a row at the same position.
  service.answer({
      json(200, page),
      json(200, R"({"items":[],"cursor":"c2","more":false,"reset":false})"),
      json(200, R"({"cursor":"c3"})"),
      json(200, "{}"),
      json(200, R"({"items":3,"bytes":40,"updatedAt":0})"),
      json(204, ""),
      json(413, R"({"error":"quota","limit":"5 MB"})"),
  });
  auto first = service.run(service.client.syncPull(std::nullopt, 100));
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, (SyncPull{{{"a", "s1"}}, "c1", true, false}));
  // The cursor of the first page goes back as "after", so the second request's body holds "c1"
  // where the first one had null.
  ASSERT_TRUE(service.run(service.client.syncPull(first->cursor, 100)).has_value());
  // An empty push is still sent, with an empty items list, and returns a new cursor.
  EXPECT_TRUE(service.run(service.client.syncPush({})).has_value());
  // The reply is valid JSON but lacks the cursor, so the call fails although the status is 200.
  EXPECT_EQ(service.run(service.client.syncPush({{"i", "d"}})).error(), ZembrotAPIError::invalidResponse());
  auto usage = service.run(service.client.syncUsage());
  ASSERT_TRUE(usage.has_value());
  // An updatedAt of 0 is a real date, the epoch, and must not be taken for a missing one.
  EXPECT_EQ(*usage, (SyncUsage{3, 40, Date(Seconds(0))}));
  // Erasing succeeds on a 204 with no body, while calls that return a record need one.
  EXPECT_TRUE(service.run(service.client.syncErase()).has_value());
  // The limit in the error comes from the reply's body. A page limit of 0 is passed on unchanged,
  // as the last row shows.
  EXPECT_EQ(service.run(service.client.syncPull(std::nullopt, 0)).error(), ZembrotAPIError::quotaExceeded("5 MB"));

  struct Expected {
    std::string method, target;
    std::optional<std::string> body;  // none: no body and no Content-Type
  } expected[] = {
      {"POST", "/v1/sync/x/pull", R"({"after":null,"limit":100})"},
      {"POST", "/v1/sync/x/pull", R"({"after":"c1","limit":100})"},
      {"POST", "/v1/sync/x/push", R"({"items":[]})"},
      {"POST", "/v1/sync/x/push", R"({"items":[{"id":"i","data":"d"}]})"},
      {"GET", "/v1/sync/x", std::nullopt},
      {"DELETE", "/v1/sync/x", std::nullopt},
      {"POST", "/v1/sync/x/pull", R"({"after":null,"limit":0})"},
  };
  auto requests = service.apiRequests();
  // Has to stop the test on a mismatch, since the loop indexes the expected table by request.
  ASSERT_EQ(requests.size(), std::size(expected));
  for (std::size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(requests[i].method, expected[i].method);
    EXPECT_EQ(requests[i].target, expected[i].target);
    EXPECT_EQ(requests[i].body, expected[i].body.value_or(""));
    // Comparing optionals tells a missing header from an empty one: requests without a body must
    // not send Content-Type at all.
    EXPECT_EQ(requests[i].header("Content-Type"),
              expected[i].body ? std::optional<std::string>("application/json") : std::nullopt);
    auto payload = proofPayload(requests[i]);
    EXPECT_EQ(payload["htm"], expected[i].method);
    // The proof names the full address, host and port included, not just the path.
    EXPECT_EQ(payload["htu"], service.server.url(expected[i].target));
  }

  // jose judges a proof exactly as the client sent it.
  auto results = testing::judgeWithJose(
      {{"proofs", {{{"proof", *requests[0].header("DPoP")}, {"htm", "POST"},
                    {"htu", service.server.url("/v1/sync/x/pull")}, {"token", "T1"},
                    {"thumbprint", service.key->thumbprint()}}}}});
  ASSERT_TRUE(results.has_value()) << results.error();
  // A verdict missing from the answer counts as false, so a check that was not made fails the test
  // as well.
  for (const char* check : {"verified", "htm", "htu", "iat", "jti", "ath", "thumbprint"})
    EXPECT_EQ((*results)[0].value(check, false), true) << check << " " << (*results)[0].dump();
}

TEST(ZembrotClient, AnswersThatDoNotDecode) {
  struct Case {
    std::string name, body;
    bool usage;  // else a pull
    // None means that the call must fail with invalidResponse. The pull rows all do, so the column
    // holds values for usage only.
    std::optional<SyncUsage> expected;
  } cases[] = {
      {"pull without reset", R"({"items":[],"cursor":"c","more":false})", false, std::nullopt},
      {"pull whose more is text", R"({"items":[],"cursor":"c","more":"yes","reset":false})", false, std::nullopt},
      {"pull item without data", R"({"items":[{"id":"a"}],"cursor":"c","more":false,"reset":false})", false, std::nullopt},
      {"usage with null updatedAt", R"({"items":1,"bytes":2,"updatedAt":null})", true, SyncUsage{1, 2, std::nullopt}},
      {"usage without updatedAt", R"({"items":1,"bytes":2})", true, SyncUsage{1, 2, std::nullopt}},
      {"usage with fractional updatedAt", R"({"items":1,"bytes":2,"updatedAt":0.5})", true, std::nullopt},
      {"usage with a date string", R"({"items":1,"bytes":2,"updatedAt":"2024-01-01"})", true, std::nullopt},
      {"usage with fractional items", R"({"items":1.5,"bytes":2})", true, std::nullopt},
      {"an empty 200 for a record", "", true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Service service;
    service.answer({json(200, c.body)});
    if (c.usage) {
      auto usage = service.run(service.client.syncUsage());
      // A null updatedAt and an absent one both give no date, but a value of the wrong kind, such
      // as 0.5 or a date string, rejects the whole record.
      if (c.expected) {
        ASSERT_TRUE(usage.has_value()) << usage.error().what();
        EXPECT_EQ(*usage, *c.expected);
      } else {
        EXPECT_EQ(usage.error(), ZembrotAPIError::invalidResponse());
      }
    } else {
      EXPECT_EQ(service.run(service.client.syncPull(std::nullopt, 1)).error(), ZembrotAPIError::invalidResponse());
    }
  }
}

TEST(ZembrotClient, ABodyTheEncoderRefusesIsNeverSent) {
  Service service;
  // The reply would make the push succeed, so a request that did go out would show up in both
  // checks below.
  service.answer({json(200, R"({"cursor":"c"})")});
  // The byte 0xff never occurs in valid UTF-8, so the item can't be encoded as JSON.
  auto pushed = service.run(service.client.syncPush({{"i", std::string("ab\xff")}}));
  ASSERT_FALSE(pushed.has_value());
  // Checks only which kind of error it is; the message is printed on failure but not compared.
  EXPECT_TRUE(std::holds_alternative<ZembrotAPIError::DeviceKey>(pushed.error().value())) << pushed.error().what();
  EXPECT_TRUE(service.server.requests().empty());
}

TEST(ZembrotClient, HttpDates) {
  struct Case {
    std::string_view text;
    // None means that the text is refused. Only the fixed form with a short day name and GMT is
    // read; the two older HTTP forms are not, and 31 Feb is refused instead of rolling over to 3
    // March.
    std::optional<double> seconds;
  } cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
      {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"Sunday, 06-Nov-94 08:49:37 GMT", std::nullopt},
      {"Sun Nov  6 08:49:37 1994", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
      {"Sun, 31 Feb 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 25:49:37 GMT", std::nullopt},
      {"Xyz, 06 Nov 1994 08:49:37 GMT", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto date = ZembrotClient::httpDate(c.text);
    // Compared as optionals, so the epoch, which is 0 seconds, stays distinct from a refused text.
    EXPECT_EQ(date ? std::optional(secondsOf(*date)) : std::nullopt, c.seconds) << c.text;
  }
}

}  // namespace
}  // namespace zembrot::kit

// The authorize address and the callback check of the sign-in.

#include <gtest/gtest.h>

#include <variant>

#include "support/run_awaitable.h"
#include "support/scripted_transport.h"
#include "zembrot/kit.h"

namespace zembrot::kit {
namespace {

using testing::ManualClock;
using testing::runAwaitable;
using testing::ScriptedTransport;
using testing::testConfiguration;

// Compares the whole address as one text, which pins the order and the escaping of the parameters
// and not just their presence.
TEST(AuthorizationRequest, AddressUnderTheAPIBaseWithEveryParameterInOrder) {
  boost::asio::io_context context;
  // The same base with and without its final slash must give the same address: no doubled slash
  // before "api", and no slash at the end of "resource".
  for (std::string_view base : {"https://api.example.com/base/", "https://api.example.com/base"}) {
    ZembrotAuth auth(testConfiguration(base), std::make_shared<InMemorySecureStore>(),
                     std::make_shared<ScriptedTransport>(), ManualClock().function(),
                     context.get_executor());
    AuthorizationRequest request = auth.makeAuthorizationRequest();

    // 16 bytes in Base64URL without padding: 128 bits at 6 per character make 21.3, rounded up to
    // 22.
    EXPECT_EQ(request.state.size(), 22u);
    EXPECT_TRUE(Base64URL::decode(request.state).has_value());
    // 43 characters are what 32 bytes come to (256 / 6, rounded up), and also the shortest
    // verifier PKCE allows.
    EXPECT_EQ(request.pkce.verifier.size(), 43u);
    // Building the pair again from the verifier alone must give the same value, so the challenge
    // depends on nothing else. The token request later sends the verifier, and the service derives
    // the challenge from it to compare.
    EXPECT_EQ(request.pkce, PKCE(request.pkce.verifier));
    EXPECT_EQ(request.redirectURI.absoluteString(), "zembrot-pello:/oauth/callback");
    // Spaces in the scope are written as %20 and not as "+". State and challenge are inserted as
    // they are, because the Base64URL alphabet needs no escaping in a query.
    EXPECT_EQ(request.url.absoluteString(),
              "https://api.example.com/base/api/auth/oauth2/authorize?response_type=code"
              "&client_id=pello-test&redirect_uri=zembrot-pello%3A%2Foauth%2Fcallback"
              "&scope=openid%20profile%20email%20offline_access&state=" +
                  request.state + "&code_challenge=" + request.pkce.challenge +
                  "&code_challenge_method=S256&resource=https%3A%2F%2Fapi.example.com%2Fbase")
        << base;

    // Every request draws a new state and a new verifier.
    AuthorizationRequest second = auth.makeAuthorizationRequest();
    EXPECT_NE(second.state, request.state);
    EXPECT_NE(second.pkce.verifier, request.pkce.verifier);
  }
}

// The order is: scheme and path, then state, then error, then code. So a wrong state hides
// "access_denied", and "error=" with a good code still fails. Each row breaks one rule, or sits
// just inside it, to show where the line runs.
TEST(AuthorizationRequest, CallbackChecksRunInOrderAndTheFirstFailureDecides) {
  // Made by hand instead of by makeAuthorizationRequest, whose random state couldn't be written
  // into the rows. With the state "S", the row with "%53" shows that decoding comes before the
  // comparison, and the row with "s" that case counts.
  AuthorizationRequest request{*URL::parse("https://h/authorize"), "S", PKCE("v"),
                               *URL::parse("zembrot-pello:/oauth/callback")};
  using Result = std::variant<std::string, AuthError>;
  struct Case {
    std::string_view callback;
    // A plain text stands for the code that is handed back, an AuthError for the refusal.
    Result expected;
  } cases[] = {
      {"ZEMBROT-PELLO:/oauth/callback?code=c&state=S", "c"},
      {"zembrot-pello:/oauth/callback/?code=c&state=S", AuthError::invalidCallback()},
      {"zembrot-pello:/oauth/callback?code=&state=S", AuthError::invalidCallback()},
      {"zembrot-pello:/oauth/callback?state=S", AuthError::invalidCallback()},
      {"zembrot-pello:/oauth/callback?code&state=S", AuthError::invalidCallback()},
      {"zembrot-pello:/oauth/callback?error=access_denied&state=S", AuthError::cancelled()},
      {"zembrot-pello:/oauth/callback?error=server_error&error_description=boom&state=S",
       AuthError::authorizationFailed("server_error", "boom")},
      {"zembrot-pello:/oauth/callback?error=server_error&state=S",
       AuthError::authorizationFailed("server_error", std::nullopt)},
      {"zembrot-pello:/oauth/callback?error=server_error&error_description&state=S",
       AuthError::authorizationFailed("server_error", std::nullopt)},
      // An error without a value is no error; an empty one is.
      {"zembrot-pello:/oauth/callback?error&code=c&state=S", "c"},
      {"zembrot-pello:/oauth/callback?error=&code=c&state=S",
       AuthError::authorizationFailed("", std::nullopt)},
      // The state is checked before the error and the code.
      {"zembrot-pello:/oauth/callback?error=access_denied&state=X", AuthError::stateMismatch()},
      {"zembrot-pello:/oauth/callback?state&code=c", AuthError::stateMismatch()},
      {"zembrot-pello:/oauth/callback?code=c", AuthError::stateMismatch()},
      {"zembrot-pello:/oauth/callback?code=c&state=s", AuthError::stateMismatch()},
      // Only the first item of a name counts.
      {"zembrot-pello:/oauth/callback?code=c&state=S&state=X", "c"},
      {"zembrot-pello:/oauth/callback?code=c&code=d&state=S", "c"},
      // Values are percent-decoded, and "+" stays "+".
      {"zembrot-pello:/oauth/callback?code=a+b%2Bc%20d&state=%53", "a+b+c d"},
      // Paths are compared decoded and with their case.
      {"zembrot-pello:/oauth/%63allback?code=c&state=S", "c"},
      {"zembrot-pello:/OAuth/callback?code=c&state=S", AuthError::invalidCallback()},
      // Host and fragment are not compared.
      {"zembrot-pello://somewhere/oauth/callback?code=c&state=S#f", "c"},
      {"https:/oauth/callback?code=c&state=S", AuthError::invalidCallback()},
      {"/oauth/callback?code=c&state=S", AuthError::invalidCallback()},
      {"zembrot-pello:/oauth/callback?code=a b&state=S", AuthError::invalidCallback()},
      {"", AuthError::invalidCallback()},
  };
  for (const auto& c : cases) {
    auto code = request.authorizationCode(c.callback);
    // Putting both outcomes in one variant lets a single comparison check which of them came and
    // what it holds. A code where a refusal was expected shows up as a difference rather than as a
    // read of an absent error.
    Result got = code ? Result(*code) : Result(code.error());
    EXPECT_EQ(got, c.expected) << c.callback << " gave "
                               << (code ? *code : std::string(code.error().what()));
  }
}

// Counts its calls and answers a fixed callback.
class CountingAuthenticator final : public WebAuthenticator {
 public:
  // Answers without suspending, so the sign-in goes straight on to checking the callback. A test
  // that sets no callback hands back an empty text, which the check refuses as invalid.
  boost::asio::awaitable<std::string> authenticate(URL url, std::string callbackScheme) override {
    ++calls;
    lastURL = url.absoluteString();
    lastScheme = callbackScheme;
    co_return callback;
  }
  int calls = 0;
  std::string lastURL, lastScheme, callback;
};

// The authenticator has to be told which scheme to wait for, and "/oauth/callback" parses as an
// address without one. The sign-in must notice this by itself, before the user sees a browser.
TEST(SignIn, ARedirectWithoutSchemeFailsBeforeAnyBrowserStep) {
  boost::asio::io_context context;
  auto transport = std::make_shared<ScriptedTransport>();
  ZembrotConfiguration configuration = testConfiguration("https://api.example.com");
  configuration.redirectURI = *URL::parse("/oauth/callback");
  ZembrotAuth auth(configuration, std::make_shared<InMemorySecureStore>(), transport,
                   ManualClock().function(), context.get_executor());
  CountingAuthenticator authenticator;
  try {
    runAwaitable(context, auth.signIn(authenticator));
    // Reached when signIn returns normally. An exception of another type isn't caught here and
    // fails the test too.
    FAIL() << "signed in";
  } catch (const AuthError& error) {
    EXPECT_EQ(error, AuthError::invalidCallback());
  }
  // The error alone wouldn't show when the check ran, since a bad callback gives the same one. No
  // call and no request prove that it came first.
  EXPECT_EQ(authenticator.calls, 0);
  EXPECT_TRUE(transport->requests().empty());
}

TEST(SignIn, HandsTheAuthorizeAddressAndTheSchemeAsWrittenToTheAuthenticator) {
  boost::asio::io_context context;
  auto transport = std::make_shared<ScriptedTransport>();
  ZembrotConfiguration configuration = testConfiguration("https://api.example.com");
  // Mixed case on purpose: the scheme must reach the authenticator unchanged, although the
  // callback check accepts another case.
  configuration.redirectURI = *URL::parse("Zembrot-Pello:/oauth/callback");
  ZembrotAuth auth(configuration, std::make_shared<InMemorySecureStore>(), transport,
                   ManualClock().function(), context.get_executor());
  CountingAuthenticator authenticator;
  // The wrong state ends the sign-in at the callback check. That is why no token answer has to be
  // queued in the transport.
  authenticator.callback = "zembrot-pello:/oauth/callback?code=c&state=wrong";
  EXPECT_THROW(runAwaitable(context, auth.signIn(authenticator)), AuthError);
  EXPECT_EQ(authenticator.calls, 1);
  EXPECT_EQ(authenticator.lastScheme, "Zembrot-Pello");
  // Just the start is compared, because state and challenge further on are random.
  EXPECT_TRUE(authenticator.lastURL.starts_with(
      "https://api.example.com/api/auth/oauth2/authorize?response_type=code&"))
      << authenticator.lastURL;
  // A callback that fails the check sends nothing.
  EXPECT_TRUE(transport->requests().empty());
}

TEST(AuthError, EqualityAndHashCoverCaseAndValues) {
  std::hash<AuthError> hash;
  EXPECT_EQ(AuthError::tokenRequestFailed(400, "e", std::nullopt),
            AuthError::tokenRequestFailed(400, "e", std::nullopt));
  EXPECT_EQ(hash(AuthError::network(URLError::Code::cancelled)),
            hash(AuthError::network(URLError::Code::cancelled)));
  // Neighbouring values differ in one detail: the status (400 or 401), a code that is there or
  // not, a description that is absent or empty, the network code, or the case alone. An equality
  // that skipped one of these would make two entries equal.
  AuthError distinct[] = {
      AuthError::tokenRequestFailed(400, "e", std::nullopt),
      AuthError::tokenRequestFailed(401, "e", std::nullopt),
      AuthError::tokenRequestFailed(400, std::nullopt, std::nullopt),
      AuthError::tokenRequestFailed(400, "e", ""),
      AuthError::authorizationFailed("e", std::nullopt),
      AuthError::network(URLError::Code::cancelled),
      AuthError::network(URLError::Code::timedOut),
      AuthError::browserFailed("x"),
      AuthError::cancelled(),
  };
  // Compares all 81 ordered pairs of the 9 values. A value must equal itself and no other, and as
  // both orders are tried, a comparison that works one way round fails as well.
  for (std::size_t i = 0; i < std::size(distinct); ++i)
    for (std::size_t j = 0; j < std::size(distinct); ++j)
      EXPECT_EQ(distinct[i] == distinct[j], i == j) << distinct[i].what() << " " << distinct[j].what();
}

}  // namespace
}  // namespace zembrot::kit

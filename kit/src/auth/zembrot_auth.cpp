#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "auth/endpoints.h"
#include "auth/token_records.h"
#include "support/on_strand.h"
#include "zembrot/kit/auth.h"
#include "zembrot/text.h"

namespace asio = boost::asio;

namespace zembrot::kit {

namespace {

// Without an "expires_in" the token is taken to live five minutes.
constexpr double defaultLifetimeSeconds = 300;

// A token or revocation answer is a few hundred bytes; more than this is no answer.
constexpr std::size_t tokenAnswerLimit = std::size_t{1} << 20;

// The refresh in flight. It belongs to no caller: callers wait on `done`, whose
// cancellation wakes them all, and a caller's cancellation ends only its own wait. Only a
// sign-in or a forget cancels the refresh itself, through `signal`, from the strand.
struct RefreshTask {
  explicit RefreshTask(const asio::any_io_executor& executor)
      : done(executor, asio::steady_timer::time_point::max()) {}

  asio::cancellation_signal signal;
  bool cancelled = false;
  bool finished = false;
  std::optional<OAuthTokens> tokens;
  std::exception_ptr failure;
  asio::steady_timer done;
};

bool isInvalidGrant(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const AuthError& error) {
    return error.kind() == AuthError::Kind::tokenRequestFailed && error.error() == "invalid_grant";
  } catch (...) {
    return false;
  }
}

bool isAuthError(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const AuthError&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

URL endpoint(const ZembrotConfiguration& configuration, std::string_view path) {
  // Appending a fixed, well-formed path to a parsed address always gives an address.
  return configuration.apiBaseURL.appendingPath(path).value_or(configuration.apiBaseURL);
}

// Everything below runs on `strand`: the strand is the object's one serial executor, so
// each stretch between two waits runs alone.
class ZembrotAuth::State : public std::enable_shared_from_this<ZembrotAuth::State> {
 public:
  State(ZembrotConfiguration configuration, std::shared_ptr<SecureStore> store,
        std::shared_ptr<HTTPTransport> transport, Clock now, asio::any_io_executor executor)
      : configuration(std::move(configuration)),
        store(std::move(store)),
        transport(std::move(transport)),
        now(std::move(now)),
        strand(asio::make_strand(std::move(executor))) {}

  const ZembrotConfiguration configuration;
  const std::shared_ptr<SecureStore> store;
  const std::shared_ptr<HTTPTransport> transport;
  const Clock now;
  const asio::strand<asio::any_io_executor> strand;

  asio::awaitable<bool> isSignedIn() {
    co_await asio::this_coro::throw_if_cancelled(false);
    co_return currentTokens().has_value();
  }

  asio::awaitable<OAuthTokens> signIn(WebAuthenticator& authenticator) {
    co_await asio::this_coro::throw_if_cancelled(false);
    AuthorizationRequest request = kit::makeAuthorizationRequest(configuration);
    auto scheme = configuration.callbackScheme();
    if (!scheme) throw AuthError::invalidCallback();
    auto authenticating = authenticator.authenticate(request.url, *scheme);
    std::string callback = co_await std::move(authenticating);
    auto completing = completeSignIn(std::move(callback), std::move(request));
    co_return co_await std::move(completing);
  }

  asio::awaitable<OAuthTokens> completeSignIn(std::string callback, AuthorizationRequest request) {
    co_await asio::this_coro::throw_if_cancelled(false);
    auto code = request.authorizationCode(callback);
    if (!code) throw code.error();
    QueryItems fields = {
        {"grant_type", "authorization_code"},
        {"code", *code},
        {"redirect_uri", configuration.redirectURI.absoluteString()},
        {"client_id", configuration.clientID},
        {"code_verifier", request.pkce.verifier},
        {"resource", configuration.resource()},
    };
    auto requesting = requestTokens(std::move(fields), std::nullopt);
    OAuthTokens received = co_await std::move(requesting);
    // A refresh still on its way would answer for the session this sign-in replaces.
    cancelRefresh();
    // Stored before memory: when the store fails, the session stays as it was.
    store->setValue(received, tokensKey);
    tokens = received;
    tokensLoaded = true;
    co_return received;
  }

  asio::awaitable<std::string> accessToken(Seconds minimumValidity) {
    co_await asio::this_coro::throw_if_cancelled(false);
    if (refreshTask) {
      // A caller joining a refresh takes its token as it comes.
      auto waiting = waitFor(refreshTask);
      OAuthTokens refreshed = co_await std::move(waiting);
      co_return refreshed.accessToken;
    }
    auto current = currentTokens();
    if (!current) throw AuthError::signInRequired();
    double remaining = (current->expiresAt - now()).count();
    if (remaining > minimumValidity.count()) co_return current->accessToken;
    auto refreshing = refresh();
    OAuthTokens refreshed = co_await std::move(refreshing);
    co_return refreshed.accessToken;
  }

  asio::awaitable<OAuthTokens> refresh() {
    co_await asio::this_coro::throw_if_cancelled(false);
    if (refreshTask) {
      auto waiting = waitFor(refreshTask);
      co_return co_await std::move(waiting);
    }
    auto current = currentTokens();
    if (!current || !current->refreshToken) throw AuthError::signInRequired();

    // Checked, started and registered in one stretch: no other caller can start a second.
    auto task = std::make_shared<RefreshTask>(strand);
    refreshTask = task;
    auto work = performRefresh(task, *current->refreshToken);
    auto finish = [self = shared_from_this(), task](std::exception_ptr failure,
                                                    OAuthTokens refreshed) {
      if (self->refreshTask == task) self->refreshTask.reset();
      task->finished = true;
      task->failure = failure;
      if (!failure) task->tokens = std::move(refreshed);
      task->done.cancel();
    };
    asio::co_spawn(strand, std::move(work),
                   asio::bind_cancellation_slot(task->signal.slot(), std::move(finish)));
    auto waiting = waitFor(task);
    co_return co_await std::move(waiting);
  }

  asio::awaitable<void> signOut() {
    co_await asio::this_coro::throw_if_cancelled(false);
    if (refreshTask) {
      auto waiting = waitFor(refreshTask);
      try {
        co_await std::move(waiting);
      } catch (...) {
        // Whatever the refresh gave, the session ends now.
      }
    }
    std::optional<std::string> refreshToken;
    try {
      if (auto current = currentTokens()) refreshToken = current->refreshToken;
    } catch (...) {
      // An unreadable item counts as no session; forgetting removes it.
    }
    forgetTokens();
    if (refreshToken) {
      auto revoking = revoke(*refreshToken);
      co_await std::move(revoking);
    }
  }

 private:
  std::optional<OAuthTokens> tokens;
  bool tokensLoaded = false;
  std::shared_ptr<RefreshTask> refreshTask;

  // The store is read once while reads succeed; afterwards memory is the truth.
  std::optional<OAuthTokens> currentTokens() {
    if (!tokensLoaded) {
      auto stored = store->value<OAuthTokens>(tokensKey);
      tokens = std::move(stored);
      tokensLoaded = true;
    }
    return tokens;
  }

  void cancelRefresh() {
    if (auto task = std::exchange(refreshTask, nullptr)) {
      task->cancelled = true;
      task->signal.emit(asio::cancellation_type::terminal);
    }
  }

  // Memory is cleared before the store, so that a failed removal still ends the session
  // in this process.
  void forgetTokens() {
    cancelRefresh();
    tokens.reset();
    tokensLoaded = true;
    store->removeData(tokensKey);
  }

  static asio::awaitable<OAuthTokens> waitFor(std::shared_ptr<RefreshTask> task) {
    if (!task->finished) {
      auto waiting = task->done.async_wait(asio::as_tuple(asio::use_awaitable));
      co_await std::move(waiting);
    }
    // Still running: this caller's own wait was cancelled; the refresh goes on.
    if (!task->finished) throw CancellationError();
    if (task->failure) std::rethrow_exception(task->failure);
    co_return *task->tokens;
  }

  asio::awaitable<OAuthTokens> performRefresh(std::shared_ptr<RefreshTask> task,
                                              std::string refreshToken) {
    co_await asio::this_coro::throw_if_cancelled(false);
    std::exception_ptr failure;
    try {
      QueryItems fields = {
          {"grant_type", "refresh_token"},
          {"refresh_token", refreshToken},
          {"client_id", configuration.clientID},
          {"resource", configuration.resource()},
      };
      auto requesting = requestTokens(std::move(fields), refreshToken);
      OAuthTokens received = co_await std::move(requesting);
      if (task->cancelled) throw CancellationError();
      try {
        store->setValue(received, tokensKey);
      } catch (...) {
        // The service may have rotated the refresh token, spending the old one: keeping
        // the new tokens in memory keeps the session alive although the store failed.
        tokens = received;
        tokensLoaded = true;
        throw;
      }
      tokens = received;
      tokensLoaded = true;
      co_return received;
    } catch (...) {
      failure = std::current_exception();
    }
    if (task->cancelled) {
      // A sign-in or a forget replaced this session: its answer, even a rejection of the
      // refresh token, must not touch the tokens that are there now.
      if (isInvalidGrant(failure) || !isAuthError(failure)) throw CancellationError();
      std::rethrow_exception(failure);
    }
    if (isInvalidGrant(failure)) {
      try {
        forgetTokens();
      } catch (...) {
        // The session is over either way.
      }
      throw AuthError::signInRequired();
    }
    std::rethrow_exception(failure);
  }

  asio::awaitable<OAuthTokens> requestTokens(QueryItems fields,
                                             std::optional<std::string> previousRefreshToken) {
    // No authorization header, no client secret, no proof: a public client.
    URLRequest request = form(endpoint(configuration, "api/auth/oauth2/token"), fields);
    request.maximumResponseSize = tokenAnswerLimit;
    auto sending = transport->send(std::move(request));
    auto result = co_await std::move(sending);
    if (!result) throw AuthError::network(result.error().code);

    int status = result->response.statusCode;
    std::string_view body = textOf(result->data);
    if (status < 200 || status > 299) {
      auto refusal = JSONCoding::decode<OAuthErrorBody>(body);
      if (!refusal) throw AuthError::tokenRequestFailed(status, std::nullopt, std::nullopt);
      throw AuthError::tokenRequestFailed(status, refusal->error, refusal->errorDescription);
    }
    auto answer = JSONCoding::decode<TokenResponse>(body);
    if (!answer || answer->accessToken.empty() ||
        (answer->tokenType && !ascii_iequals(*answer->tokenType, "bearer"))) {
      throw AuthError::invalidTokenResponse();
    }
    double lifetime =
        answer->expiresIn ? static_cast<double>(*answer->expiresIn) : defaultLifetimeSeconds;
    Date receivedAt = now();
    co_return OAuthTokens{
        .accessToken = std::move(answer->accessToken),
        .refreshToken = answer->refreshToken ? std::move(answer->refreshToken)
                                             : std::move(previousRefreshToken),
        .expiresAt = receivedAt + Seconds(lifetime),
        .scope = std::move(answer->scope),
    };
  }

  asio::awaitable<void> revoke(std::string refreshToken) {
    // Best effort: the session is already gone here, whatever the service says.
    try {
      URLRequest request = form(endpoint(configuration, "api/auth/oauth2/revoke"),
                                {{"token", refreshToken},
                                 {"token_type_hint", "refresh_token"},
                                 {"client_id", configuration.clientID}});
      request.maximumResponseSize = tokenAnswerLimit;
      auto sending = transport->send(std::move(request));
      co_await std::move(sending);
    } catch (...) {
    }
  }
};

namespace {

// Runs `operation` on the object's strand and waits for it from the caller's executor.
// The caller's cancellation reaches the operation, and only it.
template <class T>
asio::awaitable<T> onStrand(std::shared_ptr<ZembrotAuth::State> state,
                            asio::awaitable<T> operation) {
  auto running = support::onStrand(state->strand, std::move(operation));
  co_return co_await std::move(running);
}

}  // namespace

ZembrotAuth::ZembrotAuth(ZembrotConfiguration configuration, std::shared_ptr<SecureStore> store,
                         std::shared_ptr<HTTPTransport> transport, Clock now,
                         asio::any_io_executor executor)
    : state_(std::make_shared<State>(std::move(configuration), std::move(store),
                                     std::move(transport), std::move(now),
                                     std::move(executor))) {}

ZembrotAuth::~ZembrotAuth() = default;

const ZembrotConfiguration& ZembrotAuth::configuration() const { return state_->configuration; }

asio::awaitable<bool> ZembrotAuth::isSignedIn() {
  return onStrand(state_, state_->isSignedIn());
}

asio::awaitable<OAuthTokens> ZembrotAuth::signIn(WebAuthenticator& authenticator) {
  return onStrand(state_, state_->signIn(authenticator));
}

AuthorizationRequest ZembrotAuth::makeAuthorizationRequest() const {
  return kit::makeAuthorizationRequest(state_->configuration);
}

asio::awaitable<OAuthTokens> ZembrotAuth::completeSignIn(std::string callback,
                                                         AuthorizationRequest request) {
  return onStrand(state_, state_->completeSignIn(std::move(callback), std::move(request)));
}

asio::awaitable<std::string> ZembrotAuth::accessToken(Seconds minimumValidity) {
  return onStrand(state_, state_->accessToken(minimumValidity));
}

asio::awaitable<OAuthTokens> ZembrotAuth::refresh() {
  return onStrand(state_, state_->refresh());
}

asio::awaitable<void> ZembrotAuth::signOut() { return onStrand(state_, state_->signOut()); }

}  // namespace zembrot::kit

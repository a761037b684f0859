#pragma once
// Signing in to the maker's account: the OAuth 2.0 authorization code grant with PKCE
// (S256), the tokens it gives, and their refresh and revocation.
//
// `ZembrotAuth`'s operations are awaitables that may be awaited from any executor; the
// object's state lives on one strand. Failures are thrown: `AuthError` for the sign-in's
// own failures, the store's `KeychainError` and `JSONDecodingError` unchanged, and
// `CancellationError` when a refresh that a caller waited for was cancelled. Tokens are
// never logged.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "zembrot/json_reader.h"
#include "zembrot/kit/base64url.h"
#include "zembrot/kit/configuration.h"
#include "zembrot/kit/http_transport.h"
#include "zembrot/kit/secure_store.h"
#include "zembrot/kit/url.h"
#include "zembrot/kit/values.h"

namespace zembrot::kit {

// The session's tokens, as kept in the secure store under "oauth-tokens".
struct OAuthTokens {
  std::string accessToken;
  std::optional<std::string> refreshToken;
  Date expiresAt;
  std::optional<std::string> scope;

  // {"accessToken", "refreshToken"?, "expiresAt" (seconds since 2001), "scope"?}
  nlohmann::ordered_json encodeJSON() const;
  static json::Read<OAuthTokens> decodeJSON(json::Reader& reader);

  friend bool operator==(const OAuthTokens&, const OAuthTokens&) = default;
};

// A failure of the sign-in. It carries no message text of its own: `what()` names the
// case and its values for logs, and callers word the failure for the user.
class AuthError : public std::exception {
 public:
  enum class Kind {
    cancelled,
    browserUnavailable,
    browserFailed,
    invalidCallback,
    stateMismatch,
    authorizationFailed,
    tokenRequestFailed,
    invalidTokenResponse,
    signInRequired,
    network,
  };

  static AuthError cancelled() { return AuthError(Kind::cancelled); }
  static AuthError browserUnavailable() { return AuthError(Kind::browserUnavailable); }
  static AuthError browserFailed(std::string description);
  static AuthError invalidCallback() { return AuthError(Kind::invalidCallback); }
  static AuthError stateMismatch() { return AuthError(Kind::stateMismatch); }
  static AuthError authorizationFailed(std::string error, std::optional<std::string> description);
  static AuthError tokenRequestFailed(int status, std::optional<std::string> error,
                                      std::optional<std::string> description);
  static AuthError invalidTokenResponse() { return AuthError(Kind::invalidTokenResponse); }
  static AuthError signInRequired() { return AuthError(Kind::signInRequired); }
  static AuthError network(URLError::Code code);

  // The failure of a browser step mapped to a sign-in failure: none is `invalidCallback`,
  // the session's cancelled-login code `cancelled`, an `AuthError` itself, and anything
  // else `browserFailed` with the failure's description.
  static AuthError fromWebAuthenticationError(std::exception_ptr failure);

  Kind kind() const { return kind_; }
  // authorizationFailed, tokenRequestFailed: the OAuth error.
  const std::optional<std::string>& error() const { return error_; }
  // authorizationFailed, tokenRequestFailed: the OAuth error description; browserFailed:
  // the underlying failure's description.
  const std::optional<std::string>& description() const { return description_; }
  // tokenRequestFailed: the HTTP status.
  int status() const { return status_; }
  // network: the transport's code.
  URLError::Code code() const { return code_; }

  const char* what() const noexcept override { return text_.c_str(); }

  friend bool operator==(const AuthError& a, const AuthError& b) {
    return a.kind_ == b.kind_ && a.error_ == b.error_ && a.description_ == b.description_ &&
           a.status_ == b.status_ && a.code_ == b.code_;
  }

 private:
  explicit AuthError(Kind kind, std::optional<std::string> error = std::nullopt,
                     std::optional<std::string> description = std::nullopt, int status = 0,
                     URLError::Code code = URLError::Code::unknown);

  Kind kind_;
  std::optional<std::string> error_;
  std::optional<std::string> description_;
  int status_ = 0;
  URLError::Code code_ = URLError::Code::unknown;
  std::string text_;
};

std::string_view name(AuthError::Kind kind);

// A refresh that was called off (by a sign-in or a sign-out) before it could answer, or a
// caller's own wait that was cancelled.
class CancellationError : public std::exception {
 public:
  const char* what() const noexcept override { return "CancellationError"; }
};

// The browser step: shows the account service's sign-in pages for `url` and answers the
// address the service redirected to, whose scheme is `callbackScheme`. Fails with an
// `AuthError`.
class WebAuthenticator {
 public:
  virtual ~WebAuthenticator() = default;
  virtual boost::asio::awaitable<std::string> authenticate(URL url,
                                                           std::string callbackScheme) = 0;
};

// One sign-in attempt: the authorize address and what the callback is checked against.
struct AuthorizationRequest {
  URL url;
  std::string state;  // 16 random bytes, base64url
  PKCE pkce;
  URL redirectURI;

  // The code the callback carries, after checking it against this request: scheme
  // (ignoring case) and decoded path as the redirect address's, then "state", then
  // "error", then "code". The first item of a name counts.
  std::expected<std::string, AuthError> authorizationCode(std::string_view callback) const;

  friend bool operator==(const AuthorizationRequest&, const AuthorizationRequest&) = default;
};

class ZembrotAuth {
 public:
  static constexpr std::string_view tokensKey = "oauth-tokens";

  using Clock = std::function<Date()>;

  // Keeps its arguments; reads nothing. The object's state lives on a strand over
  // `executor`.
  ZembrotAuth(ZembrotConfiguration configuration, std::shared_ptr<SecureStore> store,
              std::shared_ptr<HTTPTransport> transport, Clock now,
              boost::asio::any_io_executor executor);
  // A refresh still running finishes on its own; nobody waits for it.
  ~ZembrotAuth();

  ZembrotAuth(const ZembrotAuth&) = delete;
  ZembrotAuth& operator=(const ZembrotAuth&) = delete;

  const ZembrotConfiguration& configuration() const;

  // Whether tokens exist (expired ones too), reading the store the first time.
  boost::asio::awaitable<bool> isSignedIn();

  // The browser step with `authenticator`, then the code exchange. The new tokens are
  // stored and become the session.
  boost::asio::awaitable<OAuthTokens> signIn(WebAuthenticator& authenticator);

  // A fresh request: new state, new PKCE pair.
  AuthorizationRequest makeAuthorizationRequest() const;

  // The code exchange for a callback address of `request`.
  boost::asio::awaitable<OAuthTokens> completeSignIn(std::string callback,
                                                     AuthorizationRequest request);

  // An access token valid for more than `minimumValidity` from now, refreshed first when
  // needed. Joins a refresh already running.
  boost::asio::awaitable<std::string> accessToken(Seconds minimumValidity);

  // Newly refreshed tokens whatever the current expiry, joining a running refresh.
  boost::asio::awaitable<OAuthTokens> refresh();

  // Forgets the session, then revokes the refresh token on a best-effort basis. Fails only
  // when the stored item cannot be removed.
  boost::asio::awaitable<void> signOut();

  class State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace zembrot::kit

template <>
struct std::hash<zembrot::kit::OAuthTokens> {
  std::size_t operator()(const zembrot::kit::OAuthTokens& tokens) const noexcept;
};

template <>
struct std::hash<zembrot::kit::AuthError> {
  std::size_t operator()(const zembrot::kit::AuthError& error) const noexcept;
};

template <>
struct std::hash<zembrot::kit::AuthorizationRequest> {
  std::size_t operator()(const zembrot::kit::AuthorizationRequest& request) const noexcept;
};

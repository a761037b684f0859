
/*
 * Builds sign-in failures and gives them, together with the tokens and the authorization request,
 * their hashes. The factories pass only the details their kind carries to one constructor, which
 * composes the log text once from the stored members. Failures thrown by a browser session go
 * through a single conversion that sorts them into cancelled, browser failed or invalid callback.
 * The hashes start from one field and fold the others in one by one, so the order of the fields is
 * part of the result.
 */
#include "zembrot/kit/auth.h"
#include "zembrot/kit/web_authenticators.h"

namespace zembrot::kit {

namespace {

// The quotes keep an absent value, printed as a bare none, apart from a text that reads "none".
std::string quoted(const std::optional<std::string>& text) {
  return text ? "\"" + *text + "\"" : "none";
}

}  // namespace

std::string_view name(AuthError::Kind kind) {
  switch (kind) {
    case AuthError::Kind::cancelled: return "cancelled";
    case AuthError::Kind::browserUnavailable: return "browserUnavailable";
    case AuthError::Kind::browserFailed: return "browserFailed";
    case AuthError::Kind::invalidCallback: return "invalidCallback";
    case AuthError::Kind::stateMismatch: return "stateMismatch";
    case AuthError::Kind::authorizationFailed: return "authorizationFailed";
    case AuthError::Kind::tokenRequestFailed: return "tokenRequestFailed";
    case AuthError::Kind::invalidTokenResponse: return "invalidTokenResponse";
    case AuthError::Kind::signInRequired: return "signInRequired";
    case AuthError::Kind::network: return "network";
  }
  // Reached only by a value outside the listed kinds. The switch has no default, so a compiler can
  // warn when a new kind lacks its name.
  return "unknown";
}

AuthError::AuthError(Kind kind, std::optional<std::string> error,
                     std::optional<std::string> description, int status, URLError::Code code)
    : kind_(kind),
      error_(std::move(error)),
      description_(std::move(description)),
      status_(status),
      code_(code) {
  // For logs: the case and its values. None of them is a secret.
  text_ = "AuthError." + std::string(name(kind_));
  // Uses the members because the parameters have already been moved from. A status of 400 with
  // error "invalid_grant" and no description gives AuthError.tokenRequestFailed(400,
  // "invalid_grant", none).
  switch (kind_) {
    case Kind::browserFailed: text_ += "(" + quoted(description_) + ")"; break;
    case Kind::authorizationFailed:
      text_ += "(" + quoted(error_) + ", " + quoted(description_) + ")";
      break;
    case Kind::tokenRequestFailed:
      text_ += "(" + std::to_string(status_) + ", " + quoted(error_) + ", " +
               quoted(description_) + ")";
      break;
    case Kind::network: text_ += "(" + std::string(name(code_)) + ")"; break;
    default: break;
  }
}

AuthError AuthError::browserFailed(std::string description) {
  return AuthError(Kind::browserFailed, std::nullopt, std::move(description));
}

AuthError AuthError::authorizationFailed(std::string error,
                                         std::optional<std::string> description) {
  return AuthError(Kind::authorizationFailed, std::move(error), std::move(description));
}

AuthError AuthError::tokenRequestFailed(int status, std::optional<std::string> error,
                                        std::optional<std::string> description) {
  return AuthError(Kind::tokenRequestFailed, std::move(error), std::move(description), status);
}

AuthError AuthError::network(URLError::Code code) {
  // The 0 only fills the status position so that the code can follow it.
  return AuthError(Kind::network, std::nullopt, std::nullopt, 0, code);
}

AuthError AuthError::fromWebAuthenticationError(std::exception_ptr failure) {
  // Rethrowing a null exception_ptr is undefined, so null is answered before the try.
  if (!failure) return invalidCallback();
  try {
    std::rethrow_exception(failure);
  } catch (const AuthError& error) {
    return error;
  } catch (const WebAuthenticationSessionError& error) {
    // This handler must stay ahead of the one for std::exception, its base class, which would
    // otherwise turn a cancelled login into a browser failure.
    if (error.code() == WebAuthenticationSessionError::Code::canceledLogin) return cancelled();
    return browserFailed(error.what());
  } catch (const std::exception& error) {
    return browserFailed(error.what());
  } catch (...) {
    return browserFailed("unknown error");
  }
}

}  // namespace zembrot::kit

namespace {

// The shifted seed makes the result depend on order, so swapping two values normally changes it.
// Unsigned overflow simply wraps.
std::size_t combine(std::size_t seed, std::size_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

std::size_t hashOf(const std::optional<std::string>& text) {
  // A fixed number stands for an absent text; a collision with a real text costs only lookup time,
  // since equality decides.
  return text ? std::hash<std::string>()(*text) : 0x51ed27;
}

}  // namespace

// The log text is left out because it derives wholly from the fields hashed here.
std::size_t std::hash<zembrot::kit::AuthError>::operator()(
    const zembrot::kit::AuthError& error) const noexcept {
  std::size_t seed = static_cast<std::size_t>(error.kind());
  seed = combine(seed, hashOf(error.error()));
  seed = combine(seed, hashOf(error.description()));
  seed = combine(seed, static_cast<std::size_t>(error.status()));
  return combine(seed, static_cast<std::size_t>(error.code()));
}

std::size_t std::hash<zembrot::kit::OAuthTokens>::operator()(
    const zembrot::kit::OAuthTokens& tokens) const noexcept {
  std::size_t seed = std::hash<std::string>()(tokens.accessToken);
  seed = combine(seed, hashOf(tokens.refreshToken));
  seed = combine(seed, std::hash<double>()(tokens.expiresAt.time_since_epoch().count()));
  return combine(seed, hashOf(tokens.scope));
}

std::size_t std::hash<zembrot::kit::AuthorizationRequest>::operator()(
    const zembrot::kit::AuthorizationRequest& request) const noexcept {
  std::size_t seed = std::hash<zembrot::kit::URL>()(request.url);
  seed = combine(seed, std::hash<std::string>()(request.state));
  seed = combine(seed, std::hash<std::string>()(request.pkce.verifier));
  return combine(seed, std::hash<zembrot::kit::URL>()(request.redirectURI));
}

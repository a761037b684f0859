#include "auth/endpoints.h"
#include "zembrot/kit/auth.h"
#include "zembrot/text.h"

namespace zembrot::kit {

namespace {

// The value of the first item named `name`: none when there is no such item; an item
// without "=" gives an inner none.
std::optional<std::optional<std::string>> first(const std::vector<QueryItem>& items,
                                                std::string_view name) {
  for (const auto& item : items)
    if (item.name == name) return item.value;
  return std::nullopt;
}

std::optional<std::string> lowerScheme(const URL& url) {
  auto scheme = url.scheme();
  if (!scheme) return std::nullopt;
  return ascii_lower(*scheme);
}

}  // namespace

std::expected<std::string, AuthError> AuthorizationRequest::authorizationCode(
    std::string_view callback) const {
  auto address = URL::parse(callback);
  if (!address) return std::unexpected(AuthError::invalidCallback());
  if (lowerScheme(*address) != lowerScheme(redirectURI))
    return std::unexpected(AuthError::invalidCallback());
  // Host, port, user and fragment are not compared: the redirect address is matched by
  // its scheme and its path, which is all a custom-scheme redirect has.
  if (percentDecoded(address->path()) != percentDecoded(redirectURI.path()))
    return std::unexpected(AuthError::invalidCallback());

  auto items = address->queryItems();
  // The state comes first: an error or a code that does not answer this request is not
  // ours to report or use.
  auto receivedState = first(items, "state");
  if (!receivedState || !*receivedState || **receivedState != state)
    return std::unexpected(AuthError::stateMismatch());

  if (auto error = first(items, "error"); error && *error) {
    if (**error == "access_denied") return std::unexpected(AuthError::cancelled());
    std::optional<std::string> description;
    if (auto text = first(items, "error_description"); text && *text) description = **text;
    return std::unexpected(AuthError::authorizationFailed(**error, std::move(description)));
  }

  auto code = first(items, "code");
  if (!code || !*code || (*code)->empty()) return std::unexpected(AuthError::invalidCallback());
  return **code;
}

AuthorizationRequest makeAuthorizationRequest(const ZembrotConfiguration& configuration) {
  // The state is drawn before the verifier.
  std::string state = Base64URL::random(16);
  PKCE pkce(Base64URL::random(32));

  std::string scopes;
  for (const auto& scope : configuration.scopes) {
    if (!scopes.empty()) scopes += ' ';
    scopes += scope;
  }
  URL url = endpoint(configuration, "api/auth/oauth2/authorize")
                .withQuery({
                    {"response_type", "code"},
                    {"client_id", configuration.clientID},
                    {"redirect_uri", configuration.redirectURI.absoluteString()},
                    {"scope", scopes},
                    {"state", state},
                    {"code_challenge", pkce.challenge},
                    {"code_challenge_method", std::string(PKCE::method)},
                    {"resource", configuration.resource()},
                });
  return AuthorizationRequest{std::move(url), std::move(state), std::move(pkce),
                              configuration.redirectURI};
}

}  // namespace zembrot::kit

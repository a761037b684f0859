/*
 * Turns JSON into the token records and writes OAuthTokens back out. Each decoder hands
 * reader.object a callback that gets one key at a time: it returns true once it has dealt with the
 * value, false for a key it doesn't know, or the reader's error. Required members set a local flag
 * on the way, and the flags are checked only after the whole object has been read. The endpoint's
 * answers use snake_case keys, while OAuthTokens uses the camelCase keys that its own encodeJSON
 * writes.
 */
#include "auth/token_records.h"

#include "zembrot/kit/auth.h"
#include "zembrot/kit/json_coding.h"

namespace zembrot::kit {

namespace {

// An optional string member: null reads as absent.
json::Read<bool> optionalString(json::Reader& reader, std::optional<std::string>& into) {
  if (reader.null()) {
    // Clears what an earlier call may have left, so a null never keeps an old value.
    into.reset();
    return true;
  }
  auto text = reader.string();
  if (!text) return std::unexpected(text.error());
  into = std::move(*text);
  return true;
}

}  // namespace

json::Read<TokenResponse> TokenResponse::decodeJSON(json::Reader& reader) {
  TokenResponse response;
  bool hasAccessToken = false;
  auto read = reader.object("struct TokenResponse", [&](std::string_view key) -> json::Read<bool> {
    if (key == "access_token") {
      auto text = reader.string();
      if (!text) return std::unexpected(text.error());
      response.accessToken = std::move(*text);
      // The assignment both records the member and reports the key as handled. An empty string
      // passes here; requestTokens refuses it later.
      return hasAccessToken = true;
    }
    if (key == "token_type") return optionalString(reader, response.tokenType);
    if (key == "expires_in") {
      // Leaves expiresIn unset, so requestTokens falls back to its 300 second lifetime.
      if (reader.null()) return true;
      auto seconds = reader.i64();
      if (!seconds) return std::unexpected(seconds.error());
      response.expiresIn = *seconds;
      return true;
    }
    if (key == "refresh_token") return optionalString(reader, response.refreshToken);
    if (key == "scope") return optionalString(reader, response.scope);
    return false;
  });
  // Checked before the flag, so a read that broke off reports its own error and not a missing
  // field.
  if (!read) return std::unexpected(read.error());
  if (!hasAccessToken) return std::unexpected(reader.missing_field("access_token"));
  return response;
}

json::Read<OAuthErrorBody> OAuthErrorBody::decodeJSON(json::Reader& reader) {
  OAuthErrorBody body;
  auto read = reader.object("struct OAuthErrorBody", [&](std::string_view key) -> json::Read<bool> {
    if (key == "error") return optionalString(reader, body.error);
    if (key == "error_description") return optionalString(reader, body.errorDescription);
    return false;
  });
  if (!read) return std::unexpected(read.error());
  return body;
}

nlohmann::ordered_json OAuthTokens::encodeJSON() const {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["accessToken"] = accessToken;
  // An absent optional is left out, not written as null; optionalString reads both the same way.
  if (refreshToken) object["refreshToken"] = *refreshToken;
  object["expiresAt"] = JSONCoding::date(expiresAt);
  if (scope) object["scope"] = *scope;
  return object;
}

json::Read<OAuthTokens> OAuthTokens::decodeJSON(json::Reader& reader) {
  OAuthTokens tokens;
  bool hasAccessToken = false, hasExpiresAt = false;
  auto read = reader.object("struct OAuthTokens", [&](std::string_view key) -> json::Read<bool> {
    if (key == "accessToken") {
      auto text = reader.string();
      if (!text) return std::unexpected(text.error());
      tokens.accessToken = std::move(*text);
      return hasAccessToken = true;
    }
    if (key == "refreshToken") return optionalString(reader, tokens.refreshToken);
    if (key == "expiresAt") {
      // Must accept the form that JSONCoding::date writes in encodeJSON, or written tokens can't
      // be read back.
      auto date = JSONCoding::readDate(reader);
      if (!date) return std::unexpected(date.error());
      tokens.expiresAt = *date;
      return hasExpiresAt = true;
    }
    if (key == "scope") return optionalString(reader, tokens.scope);
    return false;
  });
  if (!read) return std::unexpected(read.error());
  if (!hasAccessToken) return std::unexpected(reader.missing_field("accessToken"));
  if (!hasExpiresAt) return std::unexpected(reader.missing_field("expiresAt"));
  return tokens;
}

}  // namespace zembrot::kit

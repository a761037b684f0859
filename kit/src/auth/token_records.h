#pragma once
// The token endpoint's answers, read with the strict reader.

#include <optional>
#include <string>

#include "zembrot/json_reader.h"

namespace zembrot::kit {

// A 2xx answer. Keys are matched exactly, unknown keys skipped, and a missing or null
// optional key is absent. "expires_in" must be a whole number.
struct TokenResponse {
  std::string accessToken;
  std::optional<std::string> tokenType;
  std::optional<std::int64_t> expiresIn;
  std::optional<std::string> refreshToken;
  std::optional<std::string> scope;

  static json::Read<TokenResponse> decodeJSON(json::Reader& reader);
};

// The body of a refusal; a missing or null key is absent.
struct OAuthErrorBody {
  std::optional<std::string> error;
  std::optional<std::string> errorDescription;

  static json::Read<OAuthErrorBody> decodeJSON(json::Reader& reader);
};

}  // namespace zembrot::kit

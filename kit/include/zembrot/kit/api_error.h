#pragma once
// The account service client's one error type, and the service's JSON error body.

#include <exception>
#include <optional>
#include <string>
#include <variant>

#include "zembrot/json_reader.h"
#include "zembrot/kit/auth.h"
#include "zembrot/kit/http_transport.h"

namespace zembrot::kit {

// The service's error object: {"error"?: string, "reason"?: string, "limit"?: any}. Only a
// string "limit" gives a quota; any other "limit" is ignored. Fails for a top-level value
// that is no object, or an "error" or "reason" that is neither a string nor null.
struct ErrorBody {
  std::optional<std::string> error;
  std::optional<std::string> reason;
  std::optional<std::string> quota;

  static json::Read<ErrorBody> decodeJSON(json::Reader& reader);
  friend bool operator==(const ErrorBody&, const ErrorBody&) = default;
};

// How a call of the account service ended when it did not succeed. It carries no message
// text of its own: `what()` names the case and its payload, and callers word it for the
// user.
class ZembrotAPIError : public std::exception {
 public:
  struct DeviceNotRegistered { bool operator==(const DeviceNotRegistered&) const = default; };
  struct QuotaExceeded {
    std::optional<std::string> limit;
    bool operator==(const QuotaExceeded&) const = default;
  };
  struct InvalidDPoPProof {
    std::optional<std::string> reason;
    bool operator==(const InvalidDPoPProof&) const = default;
  };
  struct Unauthorized { bool operator==(const Unauthorized&) const = default; };
  struct SignInRequired { bool operator==(const SignInRequired&) const = default; };
  struct RateLimited { bool operator==(const RateLimited&) const = default; };
  struct InvalidRequest { bool operator==(const InvalidRequest&) const = default; };
  struct NotFound { bool operator==(const NotFound&) const = default; };
  struct Server {
    int status = 0;
    std::optional<std::string> error;
    bool operator==(const Server&) const = default;
  };
  struct Network {
    URLError::Code code = URLError::Code::unknown;
    bool operator==(const Network&) const = default;
  };
  struct InvalidResponse { bool operator==(const InvalidResponse&) const = default; };
  struct DeviceKey {
    std::string description;
    bool operator==(const DeviceKey&) const = default;
  };
  struct Auth {
    AuthError error;
    bool operator==(const Auth&) const = default;
  };

  using Case = std::variant<DeviceNotRegistered, QuotaExceeded, InvalidDPoPProof, Unauthorized,
                            SignInRequired, RateLimited, InvalidRequest, NotFound, Server,
                            Network, InvalidResponse, DeviceKey, Auth>;

  explicit ZembrotAPIError(Case value);

  // Classifies a failure raised below the client: itself unchanged; an `AuthError` by its
  // case (network → `network`, signInRequired → `signInRequired`, else `auth`); a
  // `CancellationError` or a cancelled wait → `network(cancelled)`; anything else →
  // `deviceKey` with its `what()`.
  explicit ZembrotAPIError(std::exception_ptr failure);
  // A transport failure: `network` with its code.
  explicit ZembrotAPIError(URLError failure);
  // Classifies an unsuccessful answer: "device_not_registered", then 413, then
  // "invalid_dpop_proof", then 400/401/404/429, else `server`.
  ZembrotAPIError(int status, const std::optional<ErrorBody>& body);

  static ZembrotAPIError deviceNotRegistered() { return ZembrotAPIError(DeviceNotRegistered{}); }
  static ZembrotAPIError quotaExceeded(std::optional<std::string> limit) {
    return ZembrotAPIError(QuotaExceeded{std::move(limit)});
  }
  static ZembrotAPIError invalidDPoPProof(std::optional<std::string> reason) {
    return ZembrotAPIError(InvalidDPoPProof{std::move(reason)});
  }
  static ZembrotAPIError unauthorized() { return ZembrotAPIError(Unauthorized{}); }
  static ZembrotAPIError signInRequired() { return ZembrotAPIError(SignInRequired{}); }
  static ZembrotAPIError rateLimited() { return ZembrotAPIError(RateLimited{}); }
  static ZembrotAPIError invalidRequest() { return ZembrotAPIError(InvalidRequest{}); }
  static ZembrotAPIError notFound() { return ZembrotAPIError(NotFound{}); }
  static ZembrotAPIError server(int status, std::optional<std::string> error) {
    return ZembrotAPIError(Server{status, std::move(error)});
  }
  static ZembrotAPIError network(URLError::Code code) { return ZembrotAPIError(Network{code}); }
  static ZembrotAPIError invalidResponse() { return ZembrotAPIError(InvalidResponse{}); }
  static ZembrotAPIError deviceKey(std::string description) {
    return ZembrotAPIError(DeviceKey{std::move(description)});
  }
  static ZembrotAPIError auth(AuthError error) { return ZembrotAPIError(Auth{std::move(error)}); }

  const Case& value() const { return value_; }
  const char* what() const noexcept override { return text_.c_str(); }

  friend bool operator==(const ZembrotAPIError& a, const ZembrotAPIError& b) {
    return a.value_ == b.value_;
  }

 private:
  void describe();

  Case value_;
  std::string text_;
};

}  // namespace zembrot::kit

template <>
struct std::hash<zembrot::kit::ZembrotAPIError> {
  std::size_t operator()(const zembrot::kit::ZembrotAPIError& error) const noexcept;
};

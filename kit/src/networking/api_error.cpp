/*
 * Turns the ways a service call can fail into one ZembrotAPIError: an HTTP status with its decoded
 * body, a URL loading failure, or a caught exception. Each constructor settles the case in value_
 * and then calls describe, which writes the matching text, so the two agree. The hash at the end
 * works from the same case and its payload.
 */
#include "zembrot/kit/api_error.h"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

namespace zembrot::kit {

namespace {

// Merges several lambdas into one callable, so std::visit picks the one whose parameter matches
// the active case. A case with no lambda fails to compile.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// Quotes mark a present value, so the text "nil" sent by a server can't be mistaken for an absent
// one.
std::string optionalText(const std::optional<std::string>& text) {
  return text ? "\"" + *text + "\"" : "nil";
}

// An optional string member: absent or null is none, a string is the value, anything
// else fails the whole body.
json::Read<bool> readOptionalText(json::Reader& reader, std::optional<std::string>& into) {
  if (reader.null()) {
    into.reset();
    return true;
  }
  auto text = reader.string();
  if (!text) return std::unexpected(text.error());
  into = std::move(*text);
  return true;
}

}  // namespace

// Tells the reader for each member whether it was handled: true once its value has been read,
// false for an unknown key. A wrong type under error or reason fails the body, but under limit it
// only clears the quota.
json::Read<ErrorBody> ErrorBody::decodeJSON(json::Reader& reader) {
  ErrorBody body;
  auto read = reader.object("struct ErrorBody", [&](std::string_view key) -> json::Read<bool> {
    if (key == "error") return readOptionalText(reader, body.error);
    if (key == "reason") return readOptionalText(reader, body.reason);
    if (key == "limit") {
      // Read leniently: a limit that isn't text is no quota, and no failure.
      auto value = reader.value();
      if (!value) return std::unexpected(value.error());
      if (value->is_string()) body.quota = value->get<std::string>();
      else body.quota.reset();
      return true;
    }
    return false;
  });
  if (!read) return std::unexpected(read.error());
  return body;
}

ZembrotAPIError::ZembrotAPIError(Case value) : value_(std::move(value)) { describe(); }

ZembrotAPIError::ZembrotAPIError(URLError failure) : value_(Network{failure.code}) { describe(); }

// Rethrows the exception to sort it by type, so the pointer must not be null. The order of the
// handlers matters: system_error derives from std::exception and would be taken by the general
// handler if that came first. A ZembrotAPIError keeps its case and isn't wrapped again.
ZembrotAPIError::ZembrotAPIError(std::exception_ptr failure) : value_(InvalidResponse{}) {
  try {
    std::rethrow_exception(failure);
  } catch (const ZembrotAPIError& error) {
    value_ = error.value_;
  } catch (const AuthError& error) {
    // Network and sign-in failures become the same cases they have outside authentication, so
    // callers handle them in one place; the other kinds keep the whole AuthError.
    if (error.kind() == AuthError::Kind::network) value_ = Network{error.code()};
    else if (error.kind() == AuthError::Kind::signInRequired) value_ = SignInRequired{};
    else value_ = Auth{error};
  } catch (const CancellationError&) {
    value_ = Network{URLError::Code::cancelled};
  } catch (const boost::system::system_error& error) {
    // The awaiting operation was cancelled.
    if (error.code() == boost::asio::error::operation_aborted) value_ = Network{URLError::Code::cancelled};
    else value_ = DeviceKey{error.what()};
  } catch (const std::exception& error) {
    value_ = DeviceKey{error.what()};
  } catch (...) {
    value_ = DeviceKey{"unknown error"};
  }
  describe();
}

// The first match wins, and some codes in the body outrank the status. A 401 with
// invalid_dpop_proof becomes InvalidDPoPProof, while a 401 with another code or none becomes
// Unauthorized. A 413 is tested before that code, so it reports the quota either way. A 503
// without a body ends as server(status: 503, error: nil).
ZembrotAPIError::ZembrotAPIError(int status, const std::optional<ErrorBody>& body)
    : value_(InvalidResponse{}) {
  std::optional<std::string> code = body ? body->error : std::nullopt;
  if (code == "device_not_registered") {
    value_ = DeviceNotRegistered{};
  } else if (status == 413) {
    value_ = QuotaExceeded{body ? body->quota : std::nullopt};
  } else if (code == "invalid_dpop_proof") {
    // The body can be dereferenced without a check: an empty code never equals a string, so
    // reaching this branch means there is one.
    value_ = InvalidDPoPProof{body->reason};
  } else if (status == 400) {
    value_ = InvalidRequest{};
  } else if (status == 401) {
    value_ = Unauthorized{};
  } else if (status == 404) {
    value_ = NotFound{};
  } else if (status == 429) {
    value_ = RateLimited{};
  } else {
    value_ = Server{status, code};
  }
  describe();
}

// Must run after value_ has its final case, since the text isn't updated on its own. std::visit
// needs one return type from all the lambdas, so those returning a bare literal declare
// std::string explicitly.
void ZembrotAPIError::describe() {
  text_ = std::visit(
      Overloaded{
          [](const DeviceNotRegistered&) -> std::string { return "deviceNotRegistered"; },
          [](const QuotaExceeded& c) { return "quotaExceeded(limit: " + optionalText(c.limit) + ")"; },
          [](const InvalidDPoPProof& c) {
            return "invalidDPoPProof(reason: " + optionalText(c.reason) + ")";
          },
          [](const Unauthorized&) -> std::string { return "unauthorized"; },
          [](const SignInRequired&) -> std::string { return "signInRequired"; },
          [](const RateLimited&) -> std::string { return "rateLimited"; },
          [](const InvalidRequest&) -> std::string { return "invalidRequest"; },
          [](const NotFound&) -> std::string { return "notFound"; },
          [](const Server& c) {
            return "server(status: " + std::to_string(c.status) + ", error: " + optionalText(c.error) + ")";
          },
          [](const Network& c) { return "network(" + std::string(name(c.code)) + ")"; },
          [](const InvalidResponse&) -> std::string { return "invalidResponse"; },
          [](const DeviceKey& c) { return "deviceKey(\"" + c.description + "\")"; },
          [](const Auth& c) { return "auth(" + std::string(c.error.what()) + ")"; },
      },
      value_);
}

}  // namespace zembrot::kit

std::size_t std::hash<zembrot::kit::ZembrotAPIError>::operator()(
    const zembrot::kit::ZembrotAPIError& error) const noexcept {
  using E = zembrot::kit::ZembrotAPIError;
  std::hash<std::string> text;
  // Adding 1 moves a present text away from the 0 that stands for none.
  auto optional = [&](const std::optional<std::string>& s) { return s ? text(*s) + 1 : 0; };
  std::size_t payload = std::visit(
      [&](const auto& c) -> std::size_t {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, E::QuotaExceeded>) return optional(c.limit);
        else if constexpr (std::is_same_v<T, E::InvalidDPoPProof>) return optional(c.reason);
        else if constexpr (std::is_same_v<T, E::Server>) return std::size_t(c.status) * 31 + optional(c.error);
        else if constexpr (std::is_same_v<T, E::Network>) return std::size_t(c.code);
        else if constexpr (std::is_same_v<T, E::DeviceKey>) return text(c.description);
        else if constexpr (std::is_same_v<T, E::Auth>) return std::hash<zembrot::kit::AuthError>()(c.error);
        else return 0;
      },
      error.value());
  // Cases without a payload all give 0 above, so the index is what tells Unauthorized from
  // NotFound. The multiplication binds tighter than the xor and spreads the small indexes apart
  // before the payload is mixed in.
  return error.value().index() * 1000003u ^ payload;
}

// How the account service's error bodies are read and every failure is classified.

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "zembrot/kit.h"

namespace zembrot::kit {
namespace {

// Goes from the inside out: first which texts decode to an error body, then what a status makes of
// such a body, then what a thrown failure becomes. The rows are checked with EXPECT, so one wrong
// row doesn't hide the others.
TEST(AccountServiceErrors, ErrorBodiesStatusesAndFailures) {
  // The members differ in how strict they are. An "error" or "reason" of the wrong type spoils the
  // whole body, while a "limit" that isn't a text is merely dropped:
  // {"error":"e","limit":5,"reason":"r"} keeps "e" and "r". Null counts as left out, and unknown
  // members are ignored.
  struct BodyCase {
    std::string_view text;
    std::optional<ErrorBody> body;  // none: the body counts as absent
  } bodies[] = {
      {"{}", ErrorBody{}},
      {R"({"error":"invalid_token"})", ErrorBody{"invalid_token", std::nullopt, std::nullopt}},
      {R"({"error":null,"reason":null})", ErrorBody{}},
      {R"({"error":5})", std::nullopt},
      {R"({"reason":true})", std::nullopt},
      {"[]", std::nullopt},
      {"null", std::nullopt},
      {"<html>Bad gateway</html>", std::nullopt},
      {"", std::nullopt},
      {R"({"limit":"5 MB"})", ErrorBody{std::nullopt, std::nullopt, "5 MB"}},
      {R"({"limit":"5"})", ErrorBody{std::nullopt, std::nullopt, "5"}},
      {R"({"error":"e","limit":5,"reason":"r"})", ErrorBody{"e", "r", std::nullopt}},
      {R"({"limit":{"a":[1]}})", ErrorBody{}},
      {R"({"limit":[],"other":{"x":1}})", ErrorBody{}},
  };
  for (const auto& c : bodies) {
    auto decoded = JSONCoding::decode<ErrorBody>(c.text);
    EXPECT_EQ(decoded ? std::optional(*decoded) : std::nullopt, c.body) << c.text;
  }

  // Turns a body that can't be decoded into none, which is how the rows below get an absent body
  // from "not json" or "".
  auto body = [](std::string_view text) -> std::optional<ErrorBody> {
    auto decoded = JSONCoding::decode<ErrorBody>(text);
    return decoded ? std::optional(*decoded) : std::nullopt;
  };
  // The rows fix which rule wins. "device_not_registered" decides first, even at 413 and 500; then
  // 413 means quota, even with "invalid_dpop_proof"; then that code beats the plain meaning of 400
  // and 401. Codes are compared with their case, so "Device_Not_Registered" at 403 ends up as a
  // general server error that carries the text along.
  struct StatusCase {
    int status;
    std::string_view text;
    ZembrotAPIError expected;
  } statuses[] = {
      {413, R"({"error":"invalid_dpop_proof"})", ZembrotAPIError::quotaExceeded(std::nullopt)},
      {413, R"({"limit":5})", ZembrotAPIError::quotaExceeded(std::nullopt)},
      {413, R"({"limit":"5 MB"})", ZembrotAPIError::quotaExceeded("5 MB")},
      {400, R"({"error":"invalid_dpop_proof","reason":"stale"})", ZembrotAPIError::invalidDPoPProof("stale")},
      {401, R"({"error":"invalid_dpop_proof"})", ZembrotAPIError::invalidDPoPProof(std::nullopt)},
      {500, R"({"error":"device_not_registered"})", ZembrotAPIError::deviceNotRegistered()},
      {413, R"({"error":"device_not_registered"})", ZembrotAPIError::deviceNotRegistered()},
      {401, R"({"error":"invalid_token"})", ZembrotAPIError::unauthorized()},
      {401, "not json", ZembrotAPIError::unauthorized()},
      {400, "{}", ZembrotAPIError::invalidRequest()},
      {403, R"({"error":"foo"})", ZembrotAPIError::server(403, "foo")},
      {403, R"({"error":"Device_Not_Registered"})", ZembrotAPIError::server(403, "Device_Not_Registered")},
      {503, "", ZembrotAPIError::server(503, std::nullopt)},
      {404, R"({"error":"x"})", ZembrotAPIError::notFound()},
      {429, "", ZembrotAPIError::rateLimited()},
  };
  for (const auto& c : statuses) {
    ZembrotAPIError error(c.status, body(c.text));
    EXPECT_EQ(error, c.expected) << c.status << " " << c.text << ": " << error.what();
  }

  // Generic, so that the pointer holds the failure under its own type. Passed through a common
  // base it would be sliced, and the classification could no longer tell the types apart.
  auto thrown = [](auto failure) { return std::make_exception_ptr(failure); };
  // A real decoding failure, since "[" is cut short. Its message is compared below with the one
  // the classified error carries.
  auto decodeError = JSONCoding::decode<ErrorBody>("[").error();
  // A cancelled refresh and an aborted wait both become a cancelled network error, while a sign-in
  // the user cancels stays an auth error. Network and sign-in-required errors of the sign-in are
  // lifted to cases of their own instead of being wrapped. Failures of stored items, keychain,
  // device key and proof all become deviceKey with a text that says which.
  struct FailureCase {
    std::string name;
    std::exception_ptr failure;
    ZembrotAPIError expected;
  } failures[] = {
      {"sign-in cancelled", thrown(AuthError::cancelled()), ZembrotAPIError::auth(AuthError::cancelled())},
      {"sign-in network", thrown(AuthError::network(URLError::Code::timedOut)),
       ZembrotAPIError::network(URLError::Code::timedOut)},
      {"sign-in required", thrown(AuthError::signInRequired()), ZembrotAPIError::signInRequired()},
      {"refresh cancelled", thrown(CancellationError()), ZembrotAPIError::network(URLError::Code::cancelled)},
      {"wait cancelled", thrown(boost::system::system_error(boost::asio::error::operation_aborted)),
       ZembrotAPIError::network(URLError::Code::cancelled)},
      {"stored item undecodable", thrown(JSONDecodingError(decodeError)),
       ZembrotAPIError::deviceKey(decodeError.message)},
      {"keychain", thrown(KeychainError(-25300, "not found")),
       ZembrotAPIError::deviceKey(KeychainError(-25300, "not found").description())},
      {"device key", thrown(DeviceKeyError::unreadableStoredKey()), ZembrotAPIError::deviceKey("unreadableStoredKey")},
      {"proof", thrown(DPoPError::invalidURL()), ZembrotAPIError::deviceKey("invalidURL")},
      {"already classified", thrown(ZembrotAPIError::rateLimited()), ZembrotAPIError::rateLimited()},
  };
  for (const auto& c : failures) {
    EXPECT_EQ(ZembrotAPIError(c.failure), c.expected) << c.name << ": " << ZembrotAPIError(c.failure).what();
  }
  // A URLError is also taken directly, without an exception pointer around it.
  EXPECT_EQ(ZembrotAPIError(URLError{URLError::Code::cannotConnectToHost}),
            ZembrotAPIError::network(URLError::Code::cannotConnectToHost));

  // Equal values hash alike; payloads tell cases apart.
  std::hash<ZembrotAPIError> hash;
  // The two values are built separately, so the hash has to come from the contents and not from
  // the object.
  EXPECT_EQ(hash(ZembrotAPIError::server(503, "x")), hash(ZembrotAPIError::server(503, "x")));
  EXPECT_NE(ZembrotAPIError::server(503, "x"), ZembrotAPIError::server(503, std::nullopt));
  // Both carry no payload, so equality must look at the case as well.
  EXPECT_NE(ZembrotAPIError::quotaExceeded(std::nullopt), ZembrotAPIError::invalidDPoPProof(std::nullopt));
}

}  // namespace
}  // namespace zembrot::kit

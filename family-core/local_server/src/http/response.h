#pragma once
// How every endpoint answers: compact JSON with its content type, and refusals in the
// error form of the request's surface.

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <expected>
#include <nlohmann/json.hpp>

#include "callbacks.h"
#include "rejection.h"

namespace zembrot::local_server::http {

using Response = boost::beast::http::response<boost::beast::http::string_body>;

// Status `status`, the compact JSON text of `value` as body, "content-type" =
// "application/json". Never throws: bytes in strings that aren't UTF-8 become U+FFFD.
Response json_response(Status status, const nlohmann::json& value);

// The same for a body that already is compact JSON text.
Response json_text_response(Status status, std::string body);

// Status `status`, no body and no headers of its own.
Response empty_response(Status status);

// What an endpoint answers, and whether it consumed the request's body to its end (the
// connection can read a next request only then).
struct Answer {
  std::expected<Response, Rejection> response;
  bool read_to_end = true;
};

// The rejection's error body for the surface, then its own headers appended in order (a
// name the response already has gets a second value).
Response render(const Rejection& rejection, Surface surface);

}  // namespace zembrot::local_server::http

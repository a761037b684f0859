#include "http/response.h"

namespace zembrot::local_server::http {

namespace beast_http = boost::beast::http;

Response json_response(Status status, const nlohmann::json& value) {
  Response response(status, 11);
  response.set(beast_http::field::content_type, "application/json");
  // A refusal may quote what a client sent (an action name), which need not be UTF-8:
  // such bytes are written as U+FFFD rather than failing the response.
  response.body() = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  response.prepare_payload();
  return response;
}

Response json_text_response(Status status, std::string body) {
  Response response(status, 11);
  response.set(beast_http::field::content_type, "application/json");
  response.body() = std::move(body);
  response.prepare_payload();
  return response;
}

Response empty_response(Status status) {
  Response response(status, 11);
  response.prepare_payload();
  return response;
}

Response render(const Rejection& rejection, Surface surface) {
  Response response = json_response(rejection.status(), rejection.body(surface));
  for (const auto& [name, value] : rejection.details().headers) response.insert(name, value);
  return response;
}

}  // namespace zembrot::local_server::http

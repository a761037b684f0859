#include "http/response.h"

namespace zembrot::local_server::http {

namespace beast_http = boost::beast::http;

Response json_response(Status status, const nlohmann::json& value) {
  Response response(status, 11);
  response.set(beast_http::field::content_type, "application/json");
  response.body() = value.dump();
  response.prepare_payload();
  return response;
}

Response render(const Rejection& rejection, Surface surface) {
  Response response = json_response(rejection.status(), rejection.body(surface));
  for (const auto& [name, value] : rejection.details().headers) response.insert(name, value);
  return response;
}

}  // namespace zembrot::local_server::http

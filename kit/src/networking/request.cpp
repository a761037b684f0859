/*
 * Handles the header fields of requests and responses, names URLError codes and builds form posts.
 * Header fields are a list of pairs in which a name may occur more than once: reading joins the
 * repeats, while setting leaves a single entry. Both compare names without regard to ASCII case.
 */
#include "zembrot/kit/http_transport.h"

#include "zembrot/text.h"

namespace zembrot::kit {

namespace {

std::optional<std::string> joinedValue(const HTTPHeaderFields& fields, std::string_view name) {
  std::optional<std::string> joined;
  for (const auto& [field, value] : fields) {
    if (!ascii_iequals(field, name)) continue;
    // Repeats are joined in list order, so values a and b give "a, b". A field that is present but
    // empty yields an empty string; nullopt means that no entry matched.
    if (joined) {
      *joined += ", ";
      *joined += value;
    } else {
      joined = value;
    }
  }
  return joined;
}

}  // namespace

void URLRequest::setValue(std::string value, std::string_view field) {
  // Drops every entry of this name, however it is cased, so the new value replaces them all and
  // goes to the end of the list.
  std::erase_if(headerFields, [&](const auto& entry) { return ascii_iequals(entry.first, field); });
  headerFields.emplace_back(std::string(field), std::move(value));
}

std::optional<std::string> URLRequest::value(std::string_view field) const {
  return joinedValue(headerFields, field);
}

std::optional<std::string> HTTPResponse::value(std::string_view field) const {
  return joinedValue(headerFields, field);
}

std::string_view name(URLError::Code code) {
  switch (code) {
    case URLError::Code::unknown: return "unknown";
    case URLError::Code::cancelled: return "cancelled";
    case URLError::Code::timedOut: return "timedOut";
    case URLError::Code::cannotFindHost: return "cannotFindHost";
    case URLError::Code::cannotConnectToHost: return "cannotConnectToHost";
    case URLError::Code::networkConnectionLost: return "networkConnectionLost";
    case URLError::Code::badServerResponse: return "badServerResponse";
    case URLError::Code::secureConnectionFailed: return "secureConnectionFailed";
    case URLError::Code::dataLengthExceedsMaximum: return "dataLengthExceedsMaximum";
  }
  // Reached by a value that matches no enumerator, such as a cast integer.
  return "unknown";
}

URLRequest form(URL target, const QueryItems& items) {
  URLRequest request(std::move(target));
  request.httpMethod = "POST";
  request.timeoutInterval = std::chrono::seconds(60);
  request.setValue("application/x-www-form-urlencoded", "Content-Type");
  request.setValue("application/json", "Accept");
  request.httpBody = bytesOf(URL::encodeQuery(items));
  return request;
}

}  // namespace zembrot::kit

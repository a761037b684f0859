/*
 * Holds the small rules that decide how a request body is read: its media type, whether the client
 * waits for a go-ahead, and how deep its JSON may nest.
 */
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/fields.hpp>

#include "http/read_json_body.h"
#include "http/text_rules.h"
#include "zembrot/text.h"

namespace zembrot::local_server::http {

namespace {

std::string_view trim_spaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

MediaType media_type(const beast_http::fields& fields) {
  auto found = fields.find(beast_http::field::content_type);
  if (found == fields.end()) return MediaType::absent;
  std::string_view value(found->value().data(), found->value().size());
  if (!printable_or_tab(value)) return MediaType::other;
  // Parameters are cut off before comparing: "application/json; charset=utf-8" has its semicolon
  // at 16 and leaves "application/json". Without a semicolon, find gives npos and substr keeps the
  // whole value.
  std::string_view essence = trim_spaces(value.substr(0, value.find(';')));
  return ascii_iequals(essence, "application/json") ? MediaType::json : MediaType::other;
}

bool expects_continue(const beast_http::request_header<>& head) {
  // Version 11 is HTTP/1.1; an Expect header from an older client is ignored.
  if (head.version() < 11) return false;
  auto found = head.find(beast_http::field::expect);
  if (found == head.end()) return false;
  std::string_view value(found->value().data(), found->value().size());
  return ascii_iequals(trim_spaces(value), "100-continue");
}

json::Read<nlohmann::json> parse_json_body(std::string_view bytes) {
  return json::parse_value(bytes, json_body_max_depth);
}

}  // namespace zembrot::local_server::http

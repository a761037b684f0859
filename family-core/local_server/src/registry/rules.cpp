/*
 * Holds the text rules that registry.cpp applies to names, scopes, URIs and schemas. They are pure
 * predicates: they answer yes or no, and the caller words the fault. is_text decodes UTF-8 so that
 * its limit counts characters, while the other text rules accept only ASCII and can work byte by
 * byte.
 */
#include <cstdint>

#include "registry/registry.h"
#include "zembrot/text.h"

namespace zembrot::local_server::registry {

namespace {

bool lower(char c) { return c >= 'a' && c <= 'z'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// Decodes the next scalar value of well-formed UTF-8 and moves past it.
char32_t next_scalar(std::string_view text, std::size_t& i) {
  // A plain char may be signed, and a byte from 0x80 up would then be negative and fail the
  // comparisons below.
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  std::size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
  // The mask keeps the payload bits of the lead byte. For e2 82 ac the length is 3 and the mask
  // 0x0f, so the value goes 0x2, 0x82, 0x20ac.
  char32_t value = lead & (0x3f >> (length - 1));
  for (std::size_t k = 1; k < length; ++k) value = (value << 6) | (byte(i + k) & 0x3f);
  i += length;
  return value;
}

bool is_control(char32_t c) { return (c <= 0x1f && c != U'\n') || (c >= 0x7f && c <= 0x9f); }

}  // namespace

bool is_text(std::string_view text, std::size_t max) {
  // Has to come first: next_scalar reads continuation bytes without checking the end of the text.
  if (!is_valid_utf8(text)) return false;
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (is_control(next_scalar(text, i))) return false;
    ++count;
  }
  if (count < 1 || count > max) return false;
  return !trim_white_space(text).empty();
}

bool is_valid_scope(std::string_view scope) {
  if (scope.empty() || scope.size() > 64 || !lower(scope[0])) return false;
  for (char c : scope.substr(1))
    if (!lower(c) && !digit(c) && c != '_' && c != '.' && c != ':' && c != '-') return false;
  return true;
}

bool is_object_schema(const nlohmann::json& schema) {
  if (!schema.is_object()) return false;
  auto type = schema.find("type");
  return type != schema.end() && type->is_string() && type->get_ref<const std::string&>() == "object";
}

bool is_valid_action_name(std::string_view name) {
  if (name.empty() || name.size() > 64 || !lower(name[0])) return false;
  for (char c : name.substr(1))
    if (!lower(c) && !digit(c) && c != '_') return false;
  return true;
}

bool is_valid_resource_uri(std::string_view uri) {
  if (uri.size() > 2048) return false;
  for (unsigned char c : uri)
    if (c < 0x21 || c > 0x7e) return false;
  auto colon = uri.find(':');
  // Both sides of the first colon must be non-empty: ":x" and "a:" fail, "a:b:c" passes with the
  // scheme "a".
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == uri.size()) return false;
  std::string_view scheme = uri.substr(0, colon);
  if (!lower(scheme[0])) return false;
  for (char c : scheme.substr(1))
    if (!lower(c) && !digit(c) && c != '+' && c != '-' && c != '.') return false;
  return true;
}

}  // namespace zembrot::local_server::registry

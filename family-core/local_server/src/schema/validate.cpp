/*
 * Checks a JSON value against a schema and stops at the first fault, returned with the path to the
 * place where it occurred. check applies type, enum and const, then hands over to one function
 * chosen by the kind of the value; arrays and objects call check again for their members, one
 * level deeper. Keywords it doesn't look up have no effect. The order of the tests decides which
 * fault is reported when a value breaks several rules.
 */
#include "schema/validate.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "zembrot/text.h"

namespace zembrot::local_server::schema {

namespace {

using nlohmann::json;

// The whole walk shares one path text; each step appends a segment and cuts it off again
// on the way back, so nothing is copied until a fault is found.
SchemaError fail(const std::string& path, std::string message) { return {path, std::move(message)}; }

// Declared ahead because check_array and check_object call it and it calls them.
Check check(const json& schema, const json& value, std::string& path, std::size_t depth);

bool check_type(std::string_view name, const json& value) {
  if (name == "null") return value.is_null();
  if (name == "boolean") return value.is_boolean();
  if (name == "object") return value.is_object();
  if (name == "array") return value.is_array();
  if (name == "string") return value.is_string();
  if (name == "number") return value.is_number();
  if (name == "integer") {
    // True for signed and unsigned integers alike. Floats are judged by value below: 5.0 counts as
    // an integer, 5.5 doesn't.
    if (value.is_number_integer()) return true;
    if (!value.is_number_float()) return false;
    double d = value.get<double>();
    return std::isfinite(d) && std::trunc(d) == d;
  }
  return true;  // a name we don't know matches every value
}

std::string article(std::string_view name) {
  if (name == "null") return std::string(name);
  if (name == "array" || name == "object" || name == "integer") return "an " + std::string(name);
  return "a " + std::string(name);
}

// Shortest text that reads back as the same double, never with an exponent: 10, 2.5.
std::string bound_text(double bound) {
  // Fixed notation can be long: the largest double needs 309 digits before the point. If the
  // conversion failed all the same, the library's own number format would be used.
  char buffer[512];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, bound, std::chars_format::fixed);
  if (ec != std::errc()) return json(bound).dump();
  return std::string(buffer, end);
}

// A length bound counts only when the schema wrote a non-negative integer.
std::optional<std::uint64_t> count_bound(const json& schema, const char* keyword) {
  auto found = schema.find(keyword);
  if (found == schema.end()) return std::nullopt;
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  // A bound such as -1 or 2.0 is treated as if the keyword were absent, so it never rejects a
  // value.
  if (found->is_number_integer() && found->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(found->get<std::int64_t>());
  return std::nullopt;
}

std::optional<double> number_bound(const json& schema, const char* keyword) {
  auto found = schema.find(keyword);
  if (found == schema.end() || !found->is_number()) return std::nullopt;
  return found->get<double>();
}

Check check_number(const json& schema, const json& value, const std::string& path) {
  // The comparisons are made as doubles, whatever number type the value or the bound was stored
  // in.
  const double v = value.get<double>();
  // A value equal to the bound passes here and for maximum, but fails the two exclusive keywords:
  // with a bound of 10, the value 10 meets "minimum" and breaks "exclusiveMinimum".
  if (auto b = number_bound(schema, "minimum"); b && *b > v) return std::unexpected(fail(path, "must be at least " + bound_text(*b)));
  if (auto b = number_bound(schema, "maximum"); b && v > *b) return std::unexpected(fail(path, "must be at most " + bound_text(*b)));
  if (auto b = number_bound(schema, "exclusiveMinimum"); b && *b >= v)
    return std::unexpected(fail(path, "must be greater than " + bound_text(*b)));
  if (auto b = number_bound(schema, "exclusiveMaximum"); b && v >= *b)
    return std::unexpected(fail(path, "must be less than " + bound_text(*b)));
  return {};
}

Check check_string(const json& schema, const json& value, const std::string& path) {
  // Counted once for both bounds, and each bound is inclusive: a length of 3 meets a minLength and
  // a maxLength of 3.
  const std::size_t length = scalar_count(value.get_ref<const std::string&>());
  if (auto b = count_bound(schema, "minLength"); b && length < *b)
    return std::unexpected(fail(path, "must be at least " + std::to_string(*b) + " characters long"));
  if (auto b = count_bound(schema, "maxLength"); b && length > *b)
    return std::unexpected(fail(path, "must be at most " + std::to_string(*b) + " characters long"));
  return {};
}

Check check_array(const json& schema, const json& value, std::string& path, std::size_t depth) {
  if (auto b = count_bound(schema, "minItems"); b && value.size() < *b)
    return std::unexpected(fail(path, "must have at least " + std::to_string(*b) + " items"));
  if (auto b = count_bound(schema, "maxItems"); b && value.size() > *b)
    return std::unexpected(fail(path, "must have at most " + std::to_string(*b) + " items"));
  auto items = schema.find("items");
  if (items == schema.end()) return {};
  // The length to cut back to after each item. From "/tags", item 2 is checked under "/tags/2" and
  // then the path is "/tags" again.
  const std::size_t base = path.size();
  for (std::size_t i = 0; i < value.size(); ++i) {
    path += '/';
    path += std::to_string(i);
    auto checked = check(*items, value[i], path, depth + 1);
    // Cut before the result is looked at, so the path is restored on failure too; a fault already
    // holds its own copy of the text.
    path.resize(base);
    if (!checked) return checked;
  }
  return {};
}

// Escapes as JSON Pointer does, so a slash within a name can't be taken for a separator: "a/b~c"
// is appended as "/a~1b~0c". Going character by character keeps the tilde of a new "~1" from being
// escaped again.
void append_segment(std::string& path, std::string_view name) {
  path += '/';
  for (char c : name) {
    if (c == '~') path += "~0";
    else if (c == '/') path += "~1";
    else path += c;
  }
}

Check check_object(const json& schema, const json& value, std::string& path, std::size_t depth) {
  // Missing names are reported before any member is checked, under the path of the object itself,
  // as the absent member has none. Entries that aren't strings are passed over.
  if (auto required = schema.find("required"); required != schema.end() && required->is_array()) {
    for (const auto& name : *required) {
      if (!name.is_string()) continue;
      if (!value.contains(name.get_ref<const std::string&>()))
        return std::unexpected(fail(path, "missing required property `" + name.get<std::string>() + "`"));
    }
  }
  auto properties = schema.find("properties");
  const bool has_properties = properties != schema.end() && properties->is_object();
  auto additional = schema.find("additionalProperties");
  const std::size_t base = path.size();
  for (const auto& [name, member] : value.items()) {
    const json* member_schema = nullptr;
    bool from_additional = false;
    if (has_properties) {
      if (auto found = properties->find(name); found != properties->end()) member_schema = &*found;
    }
    // additionalProperties applies only to members that "properties" doesn't name; a member
    // covered by neither is accepted unchecked.
    if (!member_schema && additional != schema.end()) {
      member_schema = &*additional;
      from_additional = true;
    }
    if (!member_schema) continue;
    // A false here is reported at the object and names the stray member. A false under
    // "properties" goes through check instead and is reported at the member's own path as "no
    // value is allowed here".
    if (from_additional && member_schema->is_boolean() && !member_schema->get<bool>())
      return std::unexpected(fail(path, "unexpected property `" + name + "`"));
    append_segment(path, name);
    auto checked = check(*member_schema, member, path, depth + 1);
    path.resize(base);
    if (!checked) return checked;
  }
  return {};
}

// The depth starts at 0 for the whole value and grows by one for each array item or object member
// entered. A schema that is neither a boolean nor an object accepts everything.
Check check(const json& schema, const json& value, std::string& path, std::size_t depth) {
  if (schema.is_boolean()) {
    if (schema.get<bool>()) return {};
    return std::unexpected(fail(path, "no value is allowed here"));
  }
  if (!schema.is_object()) return {};
  // Bounds the walk whatever a schema holds; boolean schemas above still apply at any depth.
  if (depth >= max_depth) return std::unexpected(fail(path, "the value is nested too deeply"));

  if (auto type = schema.find("type"); type != schema.end()) {
    if (type->is_string()) {
      const auto& name = type->get_ref<const std::string&>();
      if (!check_type(name, value)) return std::unexpected(fail(path, "expected " + article(name)));
    } else if (type->is_array()) {
      bool matched = false;
      // Collects the alternatives tried so far and is used only if none matches: for ["string",
      // "null"] and the value 5 the fault reads "expected a string or null".
      std::string names;
      for (const auto& member : *type) {
        if (!member.is_string()) continue;
        const auto& name = member.get_ref<const std::string&>();
        if (check_type(name, value)) {
          matched = true;
          break;
        }
        if (!names.empty()) names += " or ";
        names += article(name);
      }
      if (!matched) return std::unexpected(fail(path, "expected " + names));
    }
  }

  if (auto choices = schema.find("enum"); choices != schema.end() && choices->is_array()) {
    bool matched = false;
    for (const auto& member : *choices)
      if (json_equal(member, value)) {
        matched = true;
        break;
      }
    if (!matched) {
      std::string listed;
      for (const auto& member : *choices) {
        if (!listed.empty()) listed += ", ";
        // dump keeps the quotes of strings, so the message tells the text "1" from the number 1.
        listed += member.dump();
      }
      return std::unexpected(fail(path, "must be one of " + listed));
    }
  }

  if (auto constant = schema.find("const"); constant != schema.end() && !json_equal(*constant, value))
    return std::unexpected(fail(path, "must be " + constant->dump()));

  // Only the keywords for the value's own kind are looked at: "minLength" does nothing to a
  // number, and "required" nothing to an array. Booleans and null are finished at this point.
  if (value.is_number()) return check_number(schema, value, path);
  if (value.is_string()) return check_string(schema, value, path);
  if (value.is_array()) return check_array(schema, value, path, depth);
  if (value.is_object()) return check_object(schema, value, path, depth);
  return {};
}

}  // namespace

Check validate(const json& schema, const json& value) {
  // Empty for the whole value, so a fault at the top level has an empty path, and one in the
  // member "a" has "/a".
  std::string path;
  return check(schema, value, path, 0);
}

}  // namespace zembrot::local_server::schema

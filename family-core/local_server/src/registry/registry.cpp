/*
 * Turns the host's definitions into a checked registry and answers lookups on it. create passes
 * each definition through a fault function that returns the first broken rule as text, tests
 * uniqueness with a set, and moves the two vectors into the registry only after both loops have
 * passed. The lookups scan those vectors and return pointers to their elements, so a pointer is
 * good only while the registry's elements live.
 */
#include "registry/registry.h"

#include <unordered_set>

namespace zembrot::local_server {

namespace {

constexpr const char* kScopeRule = "the scope must match ^[a-z][a-z0-9_.:-]{0,63}$";

std::string action_fault(const std::string& name, std::string_view inner) {
  return "action `" + name + "`: " + std::string(inner);
}

std::string resource_fault(const std::string& uri, std::string_view inner) {
  return "resource `" + uri + "`: " + std::string(inner);
}

std::string text_rule(std::string_view label, std::size_t limit) {
  return "the " + std::string(label) + " must be 1 to " + std::to_string(limit) +
         " characters, without control characters";
}

// The name is tested first, so the messages after it quote a name that is already known to be
// valid.
std::optional<std::string> action_fault_of(const ActionDefinition& a) {
  if (!registry::is_valid_action_name(a.name))
    return "`" + a.name + "` isn't a valid action name (snake_case, up to 64 characters)";
  if (!registry::is_text(a.title, 128)) return action_fault(a.name, text_rule("title", 128));
  if (!registry::is_text(a.description, 4096)) return action_fault(a.name, text_rule("description", 4096));
  if (!registry::is_valid_scope(a.scope)) return action_fault(a.name, kScopeRule);
  if (!registry::is_object_schema(a.input_schema))
    return action_fault(a.name, "the input schema must be an object schema ({\"type\": \"object\", \u2026})");
  // An absent output schema passes; a present one has to meet the same rule as the input schema.
  if (a.output_schema && !registry::is_object_schema(*a.output_schema))
    return action_fault(a.name, "the output schema must be an object schema ({\"type\": \"object\", \u2026})");
  return std::nullopt;
}

std::optional<std::string> resource_fault_of(const ResourceDefinition& r) {
  if (!registry::is_valid_resource_uri(r.uri))
    return "`" + r.uri + "` isn't a valid resource URI (scheme:rest, printable ASCII, up to 2048 characters)";
  if (!registry::is_text(r.name, 128)) return resource_fault(r.uri, text_rule("name", 128));
  // The rows refer to the optionals inside r without copying them, and their order decides which
  // fault is reported first. An absent text passes, but a present empty one fails, because is_text
  // wants at least one character.
  const struct {
    const std::optional<std::string>& text;
    const char* label;
    std::size_t limit;
  } optional_texts[] = {{r.title, "title", 128}, {r.description, "description", 4096}, {r.mime_type, "MIME type", 255}};
  for (const auto& field : optional_texts)
    if (field.text && !registry::is_text(*field.text, field.limit))
      return resource_fault(r.uri, text_rule(field.label, field.limit));
  if (!registry::is_valid_scope(r.scope)) return resource_fault(r.uri, kScopeRule);
  return std::nullopt;
}

}  // namespace

std::expected<Registry, std::string> Registry::create(std::vector<ActionDefinition> actions,
                                                      std::vector<ResourceDefinition> resources) {
  std::unordered_set<std::string> names;
  for (const auto& action : actions) {
    if (auto fault = action_fault_of(action)) return std::unexpected(*fault);
    // insert reports false when the name is already in the set, so the later of two equal names is
    // the one refused, after its own rules have passed.
    if (!names.insert(action.name).second) return std::unexpected("action `" + action.name + "` is registered twice");
  }
  std::unordered_set<std::string> uris;
  for (const auto& resource : resources) {
    if (auto fault = resource_fault_of(resource)) return std::unexpected(*fault);
    if (!uris.insert(resource.uri).second)
      return std::unexpected("resource `" + resource.uri + "` is registered twice");
  }
  // The default constructor is private, so a registry can't be built from definitions that skipped
  // the checks above.
  Registry registry;
  registry.actions_ = std::move(actions);
  registry.resources_ = std::move(resources);
  return registry;
}

std::set<std::string> Registry::known_scopes() const {
  // Both are there even when nothing is registered; a scope used by several definitions appears
  // once, so "notes", "read" and "notes" give notes, read, write.
  std::set<std::string> scopes{"read", "write"};
  for (const auto& action : actions_) scopes.insert(action.scope);
  for (const auto& resource : resources_) scopes.insert(resource.scope);
  return scopes;
}

const ActionDefinition* Registry::action(std::string_view name) const {
  for (const auto& action : actions_)
    if (action.name == name) return &action;
  return nullptr;
}

const ResourceDefinition* Registry::resource(std::string_view uri) const {
  for (const auto& resource : resources_)
    if (resource.uri == uri) return &resource;
  return nullptr;
}

}  // namespace zembrot::local_server

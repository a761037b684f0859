/*
 * Turns the host's descriptions of actions and resources into the core's definitions and gathers
 * them in a registry. build_registry takes both lists by value and moves them through
 * action_definition and resource_definition, so names and texts change owner instead of being
 * copied. Action schemas arrive as JSON text and are parsed on the way, so a bad one fails the
 * build before the registry is created. local_caller goes the other way and gives the host its own
 * copy of the core's caller.
 */
#include <limits>

#include "ffi/adaptors.h"
#include "zembrot/json_reader.h"

namespace zembrot::ffi::local_server {

std::expected<nlohmann::json, LocalServerError> parse_schema(std::string_view action_name, std::string_view label,
                                                             std::string_view text) {
  // The limit is the largest size_t, so nesting is in effect uncapped here, unlike in client
  // bodies and handler results.
  auto parsed = json::parse_value(text, std::numeric_limits<std::size_t>::max());
  if (!parsed)
    return std::unexpected(LocalServerError::invalidConfiguration(
        "action `" + std::string(action_name) + "`: the " + std::string(label) +
        " schema isn't valid JSON: " + parsed.error().message));
  return std::move(*parsed);
}

std::expected<core::ActionDefinition, LocalServerError> action_definition(LocalAction action) {
  // Both schemas are parsed before any field is moved out of the action, because parse_schema
  // still needs action.name for its error text.
  auto input = parse_schema(action.name, "input", action.inputSchemaJson);
  if (!input) return std::unexpected(input.error());
  std::optional<nlohmann::json> output;
  if (action.outputSchemaJson) {
    auto parsed = parse_schema(action.name, "output", *action.outputSchemaJson);
    if (!parsed) return std::unexpected(parsed.error());
    output = std::move(*parsed);
  }
  return core::ActionDefinition{
      .name = std::move(action.name),
      .title = std::move(action.title),
      .description = std::move(action.description),
      .scope = std::move(action.scope),
      .input_schema = std::move(*input),
      .output_schema = std::move(output),
      .read_only = action.readOnly,
      .destructive = action.destructive,
      .idempotent = action.idempotent,
      .open_world = action.openWorld,
  };
}

core::ResourceDefinition resource_definition(LocalResource resource) {
  return core::ResourceDefinition{
      .uri = std::move(resource.uri),
      .name = std::move(resource.name),
      .title = std::move(resource.title),
      .description = std::move(resource.description),
      .mime_type = std::move(resource.mimeType),
      .scope = std::move(resource.scope),
  };
}

std::expected<core::Registry, LocalServerError> build_registry(std::vector<LocalAction> actions,
                                                               std::vector<LocalResource> resources) {
  std::vector<core::ActionDefinition> definitions;
  definitions.reserve(actions.size());
  for (auto& action : actions) {
    auto definition = action_definition(std::move(action));
    // The first schema that fails ends the build; definitions converted before it are dropped.
    if (!definition) return std::unexpected(definition.error());
    definitions.push_back(std::move(*definition));
  }
  std::vector<core::ResourceDefinition> resource_definitions;
  resource_definitions.reserve(resources.size());
  for (auto& resource : resources) resource_definitions.push_back(resource_definition(std::move(resource)));
  auto registry = core::Registry::create(std::move(definitions), std::move(resource_definitions));
  if (!registry) return std::unexpected(LocalServerError::invalidConfiguration(registry.error()));
  return std::move(*registry);
}

LocalCaller local_caller(const core::Caller& caller) {
  return LocalCaller{.clientId = caller.id, .clientName = caller.name, .scopes = caller.scopes};
}

}  // namespace zembrot::ffi::local_server

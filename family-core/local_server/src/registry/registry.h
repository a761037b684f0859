#pragma once
// The host app's actions and resources, validated once when the server object is made and
// never changed afterwards; read by every worker without a lock.

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zembrot::local_server {

struct ActionDefinition {
  std::string name;
  std::string title;
  std::string description;
  std::string scope;
  nlohmann::json input_schema;
  std::optional<nlohmann::json> output_schema;
  bool read_only = false;
  bool destructive = false;
  bool idempotent = false;
  bool open_world = false;
};

struct ResourceDefinition {
  std::string uri;
  std::string name;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> mime_type;
  std::string scope;
};

class Registry {
 public:
  // Examines every action and then every resource, each completely before the next, and
  // answers the text of the first fault. (Named create: C++ reserves "new".)
  static std::expected<Registry, std::string> create(std::vector<ActionDefinition> actions,
                                                     std::vector<ResourceDefinition> resources);

  // "read" and "write", and every scope an action or resource names, in byte order.
  std::set<std::string> known_scopes() const;

  // Exact byte comparison; names and URIs are unique, so at most one matches.
  const ActionDefinition* action(std::string_view name) const;
  const ResourceDefinition* resource(std::string_view uri) const;

  const std::vector<ActionDefinition>& actions() const { return actions_; }
  const std::vector<ResourceDefinition>& resources() const { return resources_; }

 private:
  Registry() = default;
  std::vector<ActionDefinition> actions_;
  std::vector<ResourceDefinition> resources_;
};

namespace registry {

// 1 to `max` characters, no control character but line feed, not white space only.
// Text that isn't well-formed UTF-8 never passes.
bool is_text(std::string_view text, std::size_t max);
// ^[a-z][a-z0-9_.:-]{0,63}$
bool is_valid_scope(std::string_view scope);
// An object whose "type" is exactly the string "object".
bool is_object_schema(const nlohmann::json& schema);
// ^[a-z][a-z0-9_]{0,63}$
bool is_valid_action_name(std::string_view name);
// scheme:rest, printable ASCII, at most 2048 bytes.
bool is_valid_resource_uri(std::string_view uri);

}  // namespace registry
}  // namespace zembrot::local_server

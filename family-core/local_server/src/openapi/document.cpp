/*
 * Builds the OpenAPI 3.1 description of the REST API as JSON, afresh on each call, from the
 * registered actions and the server's configuration. document puts the parts together: two fixed
 * GET paths, one POST path per action, and the components that the operations share. Operations
 * point at those components by name through "$ref", and nothing here checks the names, so a
 * renamed response or schema must be changed in both places.
 */
#include "openapi/document.h"

#include "rest/actions.h"

namespace zembrot::local_server::openapi {

using nlohmann::json;

namespace {

// The name must be a key that components() puts under "responses"; otherwise the reference leads
// nowhere.
json ref(const std::string& response) { return json{{"$ref", "#/components/responses/" + response}}; }

// nlohmann::json turns a braced list of pairs that start with strings into an object, hence the
// double braces: {{"schema", s}} becomes {"schema": s}. Where a list must stay an array, this code
// says json::array.
json json_content(json schema) { return json{{"application/json", {{"schema", std::move(schema)}}}}; }

// Gives the error responses one body schema, so they differ just in description and, for two of
// them, headers.
json error_response(const std::string& description) {
  return json{{"description", description}, {"content", json_content(json{{"$ref", "#/components/schemas/Error"}})}};
}

json list_operation() {
  json responses = json::object();
  responses["200"] = {{"description", "The actions."},
                      {"content", json_content(json{{"$ref", "#/components/schemas/ActionList"}})}};
  responses["401"] = ref("Unauthorized");
  responses["403"] = ref("Forbidden");
  responses["429"] = ref("RateLimited");
  return json{{"operationId", "listActions"},
              {"summary", "List actions"},
              {"description", "Every action the app offers, with the scope each needs and whether this client may call it."},
              {"responses", std::move(responses)}};
}

json document_operation() {
  json responses = json::object();
  // The empty media type object leaves the document's own format without a schema.
  responses["200"] = {{"description", "The OpenAPI 3.1 document."},
                      {"content", {{"application/json", json::object()}}}};
  responses["401"] = ref("Unauthorized");
  return json{{"operationId", "getOpenAPI"}, {"summary", "This document"}, {"responses", std::move(responses)}};
}

// Describes one action as a POST operation, taking the text, scope and schemas from its
// definition, so a newly registered action needs no change here.
json action_operation(const ActionDefinition& action) {
  json responses = json::object();
  // An action without an output schema gets {}, which in JSON Schema accepts any value.
  responses["200"] = {{"description", "The action's result."},
                      {"content", json_content(action.output_schema ? *action.output_schema : json::object())}};
  // Pairs each status with its entry in components(): "404" becomes {"$ref":
  // "#/components/responses/NotFound"}. A new row needs an entry of the same name there.
  const std::pair<const char*, const char*> errors[] = {
      {"400", "BadRequest"},       {"401", "Unauthorized"},          {"403", "Forbidden"},
      {"404", "NotFound"},         {"413", "PayloadTooLarge"},       {"415", "UnsupportedMediaType"},
      {"422", "ActionFailed"},     {"429", "RateLimited"},           {"500", "InternalError"},
      {"504", "Timeout"}};
  for (const auto& [status, name] : errors) responses[status] = ref(name);
  json operation = json::object();
  // OpenAPI wants operation ids to be unique, so an action's name must differ from the other
  // actions' and from listActions and getOpenAPI.
  operation["operationId"] = action.name;
  operation["summary"] = action.title;
  operation["description"] = action.description + "\n\nRequires the `" + action.scope + "` scope.";
  // Replaces the document-wide security for this operation, adding the scope that the general
  // entry leaves out. OpenAPI 3.1 allows such names for bearer schemes too.
  operation["security"] = json::array({json{{"bearerAuth", json::array({action.scope})}}});
  operation["x-zembrot-scope"] = action.scope;
  // Taken from the JSON that the REST side builds for an action, so both describe the annotations
  // alike.
  operation["x-zembrot-annotations"] = rest::action_json(action)["annotations"];
  operation["requestBody"] = {{"description", "The input. An empty body counts as `{}`."},
                              {"required", false},
                              {"content", json_content(action.input_schema)}};
  operation["responses"] = std::move(responses);
  return operation;
}

json string_type() { return json{{"type", "string"}}; }

}  // namespace

// The schemas that "$ref" reaches under "#/components/schemas/". ActionList refers to Action, and
// the error responses to Error, so the three keys belong together.
json schemas() {
  json error_properties = json::object();
  error_properties["code"] = {{"type", "string"}, {"description", "A stable, machine-readable code."}};
  error_properties["message"] = {{"type", "string"}, {"description", "What went wrong, in English."}};
  // This member and retryAfter aren't in the "required" list below, so clients must cope without
  // them.
  error_properties["requiredScope"] = string_type();
  error_properties["retryAfter"] = {{"type", "integer"}};
  json error = {{"type", "object"},
                {"required", json::array({"error"})},
                {"properties",
                 {{"error",
                   {{"type", "object"}, {"required", json::array({"code", "message"})}, {"properties", error_properties}}}}}};

  // Copied into the four annotation flags below.
  json boolean = {{"type", "boolean"}};
  json action_properties = json::object();
  action_properties["name"] = string_type();
  action_properties["title"] = string_type();
  action_properties["description"] = string_type();
  action_properties["scope"] = string_type();
  action_properties["allowed"] = {{"type", "boolean"}, {"description", "Whether this client has the scope."}};
  action_properties["inputSchema"] = {{"type", "object"}};
  action_properties["outputSchema"] = {{"type", "object"}};
  action_properties["annotations"] = {
      {"type", "object"},
      {"properties", {{"readOnly", boolean}, {"destructive", boolean}, {"idempotent", boolean}, {"openWorld", boolean}}}};
  // outputSchema is left out of "required" because an action may have none.
  json action = {
      {"type", "object"},
      {"required", json::array({"name", "title", "description", "scope", "allowed", "inputSchema", "annotations"})},
      {"properties", std::move(action_properties)}};

  json list = {{"type", "object"},
               {"required", json::array({"actions"})},
               {"properties",
                {{"actions", {{"type", "array"}, {"items", {{"$ref", "#/components/schemas/Action"}}}}}}}};
  return json{{"Error", std::move(error)}, {"Action", std::move(action)}, {"ActionList", std::move(list)}};
}

json components() {
  json responses = json::object();
  // The responses that need no headers. Unauthorized and RateLimited are built separately below
  // because theirs must be described too.
  const std::pair<const char*, const char*> plain[] = {
      {"BadRequest", "The body isn't valid JSON (`invalid_json`) or doesn't match the input schema (`invalid_input`)."},
      {"Forbidden",
       "The client lacks the scope (`insufficient_scope`), or the request came from a web page or through another "
       "host name (`forbidden_origin`, `forbidden_host`)."},
      {"NotFound", "No such action (`not_found`), or something the input refers to doesn't exist."},
      {"PayloadTooLarge", "The body is larger than the server accepts (`payload_too_large`)."},
      {"UnsupportedMediaType", "The body isn't `application/json` (`unsupported_media_type`)."},
      {"ActionFailed", "The action couldn't be completed (`action_failed`); the message says why."},
      {"InternalError", "The app failed unexpectedly (`internal_error`)."},
      {"Timeout", "The app didn't finish in time (`timeout`)."},
  };
  for (const auto& [name, description] : plain) responses[name] = error_response(description);
  json unauthorized = error_response("The token is missing, unknown or revoked (`unauthorized`).");
  unauthorized["headers"] = {{"WWW-Authenticate", {{"schema", string_type()}}}};
  responses["Unauthorized"] = std::move(unauthorized);
  json limited = error_response("Too many requests from this client (`rate_limited`).");
  // The minimum of 1 tells clients that a wait is never given as zero seconds.
  limited["headers"] = {
      {"Retry-After", {{"description", "Seconds to wait."}, {"schema", {{"type", "integer"}, {"minimum", 1}}}}}};
  responses["RateLimited"] = std::move(limited);

  json bearer = {{"type", "http"},
                 {"scheme", "bearer"},
                 {"description",
                  "A per-client token, created when you connect a client in the app's settings and shown once. "
                  "Scopes: `read`, `write` and any the app defines."}};
  // "bearerAuth" is the name that the security entries use, both document-wide and per action, so
  // it can't be changed here alone.
  return json{{"responses", std::move(responses)},
              {"schemas", schemas()},
              {"securitySchemes", {{"bearerAuth", std::move(bearer)}}}};
}

// port is optional because the document can be built without a known address; "servers" is then
// left out.
json document(const Shared& shared, std::optional<std::uint16_t> port) {
  json paths = json::object();
  paths["/v1/actions"] = {{"get", list_operation()}};
  // Paths are keyed by action name, so a second action with the same name would replace the first.
  for (const auto& action : shared.registry.actions())
    paths[std::string(rest::call_prefix) + action.name] = {{"post", action_operation(action)}};
  paths["/openapi.json"] = {{"get", document_operation()}};

  const ServerConfig& config = shared.config;
  // nlohmann::json sorts object keys, so the order of these assignments doesn't show in the
  // output.
  json out = json::object();
  out["openapi"] = "3.1.0";
  out["info"] = {{"title", config.title + " local API"},
                 {"version", config.version},
                 {"description", "Automate " + config.title +
                                     " from scripts and tools on this computer. The API listens on 127.0.0.1 only "
                                     "while automation is turned on in the app's settings, and every request needs "
                                     "a token for a client you've connected there. MCP clients use /mcp instead (see "
                                     "docs/specs/local-automation.md)."}};
  // The default for operations without their own security: a token is needed, but no scope is
  // named. The two GET operations rely on it.
  out["security"] = json::array({json{{"bearerAuth", json::array()}}});
  out["paths"] = std::move(paths);
  out["components"] = components();
  if (port) out["servers"] = json::array({json{{"url", "http://127.0.0.1:" + std::to_string(*port)}}});
  return out;
}

}  // namespace zembrot::local_server::openapi

/*
 * Answers MCP methods with JSON results or refusals. `dispatch` picks the handler by method name
 * and mode, puts the request id on a refusal and adds extra fields to sessionless results, while
 * `initialize` and `listen` build whole HTTP responses themselves. Tool calls and resource reads
 * follow one order: parameters, registry lookup, the client's scope, and only then the invocation.
 * The audit draft is filled in along the way, so it names what was asked for even when the request
 * is refused.
 */
#include "mcp/methods.h"

#include <sodium.h>

#include <boost/beast/http/field.hpp>

#include "actions/invoke.h"
#include "clients/clients.h"

namespace zembrot::local_server::mcp {

namespace asio = boost::asio;
using nlohmann::json;

namespace {

constexpr std::int64_t kInternal = -32603;
constexpr std::int64_t kMethodNotFound = -32601;
constexpr std::int64_t kResourceNotFound = -32002;
// Counts base64 characters, not image bytes: this many decode to at most 18874368 bytes.
constexpr std::size_t kMaxImageData = 25165824;

// Caching advice that `dispatch` copies into sessionless results as "ttlMs" and "cacheScope".
struct Hint {
  std::int64_t ttl_ms;
  const char* scope;
};

// The tool and resource lists are filtered by the client's scopes, so they are "private"; the
// template list and discovery don't depend on the client, so they are "public". The lists get
// 300000 ms, five minutes. A method without a hint, such as "tools/call", gets neither field.
std::optional<Hint> hint(std::string_view method) {
  if (method == "tools/list" || method == "resources/list") return Hint{300000, "private"};
  if (method == "resources/templates/list") return Hint{300000, "public"};
  if (method == "server/discover") return Hint{3600000, "public"};
  if (method == "resources/read") return Hint{0, "private"};
  return std::nullopt;
}

// The HTTP status stays 200 because the failure belongs to the JSON-RPC call; the code passed last
// tells the client what went wrong.
Rejection invalid_params(std::string message) {
  return Rejection(Status::ok, "invalid_params", std::move(message), kInvalidParams);
}

Rejection internal_error() { return Rejection(Status::ok, "internal_error", "Internal error", kInternal); }

// Only sessionless requests get HTTP 404 here; in a session the same error travels with status
// 200.
Rejection method_not_found(Mode mode) {
  return Rejection(mode == Mode::sessionless ? Status::not_found : Status::ok, "method_not_found", "Method not found",
                   kMethodNotFound);
}

// The error code depends on the mode: sessions get the dedicated resource code, sessionless
// requests the one for invalid parameters. Both carry the URI as a detail.
Rejection resource_not_found(const std::string& uri, Mode mode) {
  return Rejection(Status::ok, "not_found", "Resource not found",
                   mode == Mode::session ? kResourceNotFound : kInvalidParams)
      .with_detail("uri", uri);
}

// Action results may hold strings that aren't UTF-8. Replacing the bad bytes keeps the dump from
// throwing in the middle of an answer.
std::string compact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

json text_block(std::string text) { return json{{"type", "text"}, {"text", std::move(text)}}; }

std::string base64(const std::vector<std::uint8_t>& bytes) {
  // The length has room for the NUL that sodium writes, so even empty input gets one character,
  // which the resize below removes.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// The content's own URI and media type win; the requested URI and the definition's media type fill
// the gaps. With no media type on either side the field is left out. Text goes out as it is, bytes
// as base64 under "blob".
json resource_content(const ResourceContent& content, const ResourceDefinition& resource, const std::string& uri) {
  json out = json::object();
  out["uri"] = content.uri.empty() ? uri : content.uri;
  if (content.mime_type)
    out["mimeType"] = *content.mime_type;
  else if (resource.mime_type)
    out["mimeType"] = *resource.mime_type;
  if (const auto* text = std::get_if<std::string>(&content.body))
    out["text"] = *text;
  else
    out["blob"] = base64(std::get<std::vector<std::uint8_t>>(content.body));
  return out;
}

// Runs one tool. Requests that can't be carried out come back as refusals, while a tool that ran
// and failed gives an ordinary result with "isError" true, so the client can read its message.
asio::awaitable<std::expected<json, Rejection>> call_tool(std::shared_ptr<Shared> shared,
                                                          std::shared_ptr<const Client> client, AuditDraft* draft,
                                                          const std::optional<json>& params, Mode mode) {
  // `contains` is false for anything but an object, so params sent as an array end here too and
  // the lookups below can rely on an object.
  if (!params || !params->contains("name") || !(*params)["name"].is_string())
    co_return std::unexpected(invalid_params("params.name must be a string."));
  const std::string name = (*params)["name"].get<std::string>();
  // Recorded before the lookup and the scope check, so the draft also names unknown and forbidden
  // tools.
  draft->set_action(name);
  json arguments = json::object();
  // Missing and null arguments both count as an empty object; any other non-object is refused.
  if (auto found = params->find("arguments"); found != params->end() && !found->is_null()) {
    if (!found->is_object()) co_return std::unexpected(invalid_params("params.arguments must be an object."));
    arguments = *found;
  }
  const ActionDefinition* action = shared->registry.action(name);
  if (!action)
    co_return std::unexpected(Rejection(Status::ok, "unknown_tool", "Unknown tool: " + name, kInvalidParams));
  if (!client->has_scope(action->scope)) co_return std::unexpected(Rejection::insufficient_scope(action->scope));

  auto invocation = invoke_action(shared, client, *action, std::move(arguments));
  Invoked<json> result = co_await std::move(invocation);
  if (!result) {
    // An internal failure is answered with a fixed message, not its own. For other failures the
    // outcome is set by hand, because the answer returned below is a result and not a rejection.
    if (result.error().kind() == InvokeError::Kind::internal) co_return std::unexpected(internal_error());
    draft->outcome = std::string(result.error().code());
    co_return json{{"content", json::array({text_block(result.error().message())})}, {"isError", true}};
  }
  const json& value = *result;
  if (value.is_object()) {
    auto marker = value.find("_zembrot_image");
    // Only a literal true marks an image; a string or a number under this key leaves the value an
    // ordinary result.
    if (marker != value.end() && *marker == true) {
      auto image = image_tool_result(value);
      // A marked value that fails the image test is the action's mistake, not the client's, hence
      // an internal error.
      if (!image) co_return std::unexpected(internal_error());
      // Only a declared output schema brings the structured copy, which is the complete value,
      // image data and marker included.
      if (action->output_schema) (*image)["structuredContent"] = value;
      co_return std::move(*image);
    }
  }
  json out{{"content", json::array({text_block(compact(value))})}, {"isError", false}};
  // Sessions get structured content only for objects, sessionless requests for anything but null.
  // A result of [1,2] therefore appears as text in both modes, but as "structuredContent" only
  // without a session.
  if (mode == Mode::sessionless ? !value.is_null() : value.is_object()) out["structuredContent"] = value;
  co_return out;
}

// Follows the same order as `call_tool`, but a failed read is always a refusal: there is no result
// form for errors here.
asio::awaitable<std::expected<json, Rejection>> read_resource(std::shared_ptr<Shared> shared,
                                                              std::shared_ptr<const Client> client,
                                                              AuditDraft* draft, const std::optional<json>& params,
                                                              Mode mode) {
  if (!params || !params->contains("uri") || !(*params)["uri"].is_string())
    co_return std::unexpected(invalid_params("params.uri must be a string."));
  const std::string uri = (*params)["uri"].get<std::string>();
  draft->set_action(uri);
  const ResourceDefinition* resource = shared->registry.resource(uri);
  if (!resource) co_return std::unexpected(resource_not_found(uri, mode));
  if (!client->has_scope(resource->scope)) co_return std::unexpected(Rejection::insufficient_scope(resource->scope));

  auto invocation = invoke_read(shared, client, *resource);
  Invoked<std::vector<ResourceContent>> result = co_await std::move(invocation);
  if (!result) {
    const InvokeError& error = result.error();
    // Bad input and a missing resource become parameter or not-found errors. A failed or timed-out
    // read keeps its own code and message, and an internal error leaves the switch for the fixed
    // message below.
    switch (error.kind()) {
      case InvokeError::Kind::invalid_input:
        co_return std::unexpected(Rejection(Status::ok, "invalid_input", error.message(), kInvalidParams));
      case InvokeError::Kind::not_found: co_return std::unexpected(resource_not_found(uri, mode));
      case InvokeError::Kind::action_failed:
      case InvokeError::Kind::timeout:
        co_return std::unexpected(Rejection(Status::ok, std::string(error.code()), error.message(), kInternal));
      case InvokeError::Kind::internal: break;
    }
    co_return std::unexpected(internal_error());
  }
  json contents = json::array();
  // One read may yield several contents, or none, which gives an empty array.
  for (const auto& content : *result) contents.push_back(resource_content(content, *resource, uri));
  co_return json{{"contents", std::move(contents)}};
}

// Resources are announced only when the registry has some, matching `dispatch`, which otherwise
// answers the resource methods with "Method not found". Discovery gets empty objects in place of
// the flags that `initialize` reports.
json capabilities_of(const Shared& shared, bool discover) {
  json capabilities = json::object();
  capabilities["tools"] = discover ? json::object() : json{{"listChanged", false}};
  if (!shared.registry.resources().empty())
    capabilities["resources"] = discover ? json::object() : json{{"listChanged", false}, {"subscribe", false}};
  return capabilities;
}

}  // namespace

json server_info(const Shared& shared) {
  return json{{"name", shared.config.name}, {"title", shared.config.title}, {"version", shared.config.version}};
}

std::vector<json> tools(const Registry& registry, const Client& client) {
  std::vector<json> out;
  for (const auto& action : registry.actions()) {
    // Leaves out tools that `call_tool` would refuse this client for lack of scope. The two tests
    // must stay in step.
    if (!client.has_scope(action.scope)) continue;
    json tool = json::object();
    tool["annotations"] = {{"destructiveHint", action.destructive},
                           {"idempotentHint", action.idempotent},
                           {"openWorldHint", action.open_world},
                           {"readOnlyHint", action.read_only},
                           {"title", action.title}};
    tool["description"] = action.description;
    tool["inputSchema"] = action.input_schema;
    tool["name"] = action.name;
    if (action.output_schema) tool["outputSchema"] = *action.output_schema;
    tool["title"] = action.title;
    out.push_back(std::move(tool));
  }
  return out;
}

std::vector<json> resources(const Registry& registry, const Client& client) {
  std::vector<json> out;
  for (const auto& resource : registry.resources()) {
    if (!client.has_scope(resource.scope)) continue;
    json one = json::object();
    // Optional fields are omitted when unset rather than sent as null.
    if (resource.description) one["description"] = *resource.description;
    if (resource.mime_type) one["mimeType"] = *resource.mime_type;
    one["name"] = resource.name;
    if (resource.title) one["title"] = *resource.title;
    one["uri"] = resource.uri;
    out.push_back(std::move(one));
  }
  return out;
}

// Turns a marked value into an image block followed by a text block with the remaining fields, or
// returns nothing if the type or data is unacceptable. The value is taken as a copy because fields
// are erased from it: with "mime_type" and "width" beside the data, the text block holds just
// those two.
std::optional<json> image_tool_result(json value) {
  if (!value.is_object()) return std::nullopt;
  auto mime = value.find("mime_type");
  if (mime == value.end() || !mime->is_string()) return std::nullopt;
  const std::string mime_type = mime->get<std::string>();
  if (mime_type != "image/png" && mime_type != "image/jpeg" && mime_type != "image/webp") return std::nullopt;
  auto data = value.find("data");
  if (data == value.end() || !data->is_string()) return std::nullopt;
  const std::string text = data->get<std::string>();
  if (text.size() > kMaxImageData) return std::nullopt;
  // Only to test the data: it is passed on as received.
  std::vector<unsigned char> decoded(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  // With no characters to ignore and no end pointer, a line break or trailing text makes the
  // decoding fail; data that decodes to nothing is refused as well. The buffer is big enough for
  // any accepted length: 8 characters get 9 bytes and decode to at most 6.
  if (sodium_base642bin(decoded.data(), decoded.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      length == 0)
    return std::nullopt;
  value.erase("data");
  value.erase("_zembrot_image");
  json image{{"data", text}, {"mimeType", mime_type}, {"type", "image"}};
  return json{{"content", json::array({std::move(image), text_block(compact(value))})}, {"isError", false}};
}

json discover(const Shared& shared) {
  json out = json::object();
  out["capabilities"] = capabilities_of(shared, true);
  if (shared.config.instructions) out["instructions"] = *shared.config.instructions;
  out["supportedVersions"] = std::vector<std::string>(supported_versions.begin(), supported_versions.end());
  return out;
}

http::Response result_response(const json& id, json result) {
  return http::json_response(Status::ok, json{{"id", id}, {"jsonrpc", "2.0"}, {"result", std::move(result)}});
}

// Opens a session and answers with its id in a header. The parameters are checked first, so a
// malformed request leaves no session behind.
std::expected<http::Response, Rejection> initialize(Shared& shared, const Client& client, const json& id,
                                                    const json* params) {
  if (!params || !params->contains("protocolVersion") || !(*params)["protocolVersion"].is_string())
    return std::unexpected(invalid_params("params.protocolVersion must be a string.").with_id(id));
  const std::string asked = (*params)["protocolVersion"].get<std::string>();
  // An unsupported version isn't an error: the answer then offers the first session version, and
  // the client decides whether to go on.
  std::string chosen(session_versions[0]);
  for (auto version : session_versions)
    if (asked == version) chosen = asked;

  auto session_id = clients::random_base64url(32);
  // Without random bytes there is no id to hand out, so this fails with HTTP 500 before a session
  // is opened.
  if (!session_id)
    return std::unexpected(Rejection(Status::internal_server_error, "internal_error", "Internal error", kInternal)
                               .with_id(id));
  // The session is stored together with the id of the client that opened it.
  shared.sessions.open(*session_id, client.id, std::chrono::steady_clock::now());

  json result = json::object();
  result["capabilities"] = capabilities_of(shared, false);
  if (shared.config.instructions) result["instructions"] = *shared.config.instructions;
  result["protocolVersion"] = chosen;
  result["serverInfo"] = server_info(shared);
  http::Response response = result_response(id, std::move(result));
  // Added after the payload was prepared, which is fine because a header doesn't change the body's
  // length.
  response.set("mcp-session-id", *session_id);
  return response;
}

// Acknowledges a subscription and completes it at once. Both events are in one finite body, so no
// connection is held open, and the empty "notifications" object says that none were subscribed to.
// The request id doubles as the subscription id in both events.
std::expected<http::Response, Rejection> listen(const Shared& shared, const json& id, const Fields& headers) {
  if (!accepts(headers, "text/event-stream")) return std::unexpected(not_acceptable().with_id(id));
  json acknowledgement{{"jsonrpc", "2.0"},
                       {"method", "notifications/subscriptions/acknowledged"},
                       {"params",
                        {{"_meta", {{"io.modelcontextprotocol/subscriptionId", id}}},
                         {"notifications", json::object()}}}};
  json final_response{
      {"id", id},
      {"jsonrpc", "2.0"},
      {"result",
       {{"_meta",
         {{"io.modelcontextprotocol/serverInfo", server_info(shared)}, {"io.modelcontextprotocol/subscriptionId", id}}},
        {"resultType", "complete"}}}};
  http::Response response(Status::ok, 11);
  response.set(boost::beast::http::field::content_type, "text/event-stream");
  // Asks a reverse proxy such as nginx to pass the events on without buffering them.
  response.set("x-accel-buffering", "no");
  // A blank line ends each event. Compact JSON escapes line breaks inside strings, so each message
  // fits on its single "data:" line.
  response.body() = "data: " + compact(acknowledgement) + "\n\ndata: " + compact(final_response) + "\n\n";
  response.prepare_payload();
  return response;
}

// The id, method and parameters are taken by value so that they live in this coroutine while a
// handler is suspended; the handlers only refer to the parameters. `draft` is a plain pointer, so
// the caller must keep it alive until this completes.
asio::awaitable<std::expected<json, Rejection>> dispatch(std::shared_ptr<Shared> shared,
                                                         std::shared_ptr<const Client> client, AuditDraft* draft,
                                                         json id, std::string method, std::optional<json> params,
                                                         Mode mode) {
  const bool has_resources = !shared->registry.resources().empty();
  // The default answer for whatever no branch takes: an unknown name, but also "ping" without a
  // session, "server/discover" within one, or a resource method when no resources are registered.
  std::expected<json, Rejection> result = std::unexpected(method_not_found(mode));
  if (method == "ping" && mode == Mode::session) {
    result = json::object();
  } else if (method == "tools/list") {
    result = json{{"tools", tools(shared->registry, *client)}};
  } else if (method == "tools/call") {
    auto call = call_tool(shared, client, draft, params, mode);
    result = co_await std::move(call);
  } else if (method == "resources/list" && has_resources) {
    result = json{{"resources", resources(shared->registry, *client)}};
  } else if (method == "resources/read" && has_resources) {
    auto read = read_resource(shared, client, draft, params, mode);
    result = co_await std::move(read);
  } else if (method == "resources/templates/list" && has_resources) {
    // No templates are offered, so the list is empty rather than an error.
    result = json{{"resourceTemplates", json::array()}};
  } else if (method == "server/discover" && mode == Mode::sessionless) {
    result = discover(*shared);
  }
  // The handlers called above don't know the request id, so it is added to their refusals here.
  if (!result) co_return std::unexpected(std::move(result.error()).with_id(id));
  // Each branch above yields an object, so fields can be added by key. Session results go out
  // without these extras.
  if (mode == Mode::sessionless) {
    (*result)["resultType"] = "complete";
    (*result)["_meta"] = json{{"io.modelcontextprotocol/serverInfo", server_info(*shared)}};
    if (auto h = hint(method)) {
      (*result)["ttlMs"] = h->ttl_ms;
      (*result)["cacheScope"] = h->scope;
    }
  }
  co_return result;
}

}  // namespace zembrot::local_server::mcp

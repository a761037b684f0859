/*
 * Serves the REST list and call of actions. list joins texts prepared per action with the client's
 * own "allowed" flag. A call runs in two halves around the reading of the body: call_target names
 * the action in the audit draft and refuses on method, name or scope, then call_with_body parses
 * the input, awaits the invocation and turns its result or error into the answer. The action
 * pointer passed between the halves points into the shared registry.
 */
#include "rest/actions.h"

namespace zembrot::local_server::rest {

namespace asio = boost::asio;

std::optional<Rejection> require(const beast_http::request_header<>& request, beast_http::verb method,
                                 std::string allow) {
  // Methods that Beast doesn't know all share verb::unknown, so for those the text has to match as
  // well; the allow text then doubles as the expected method name.
  const bool same = method == beast_http::verb::unknown
                        ? request.method() == beast_http::verb::unknown && request.method_string() == allow
                        : request.method() == method;
  if (same) return std::nullopt;
  return Rejection::method_not_allowed(std::move(allow));
}

// The JSON-RPC code is the same for every invocation error; rest_body doesn't show it.
Rejection rejection(const InvokeError& error) {
  return Rejection(error.status(), std::string(error.code()), error.message(), -32600);
}

nlohmann::json action_json(const ActionDefinition& action) {
  nlohmann::json out = nlohmann::json::object();
  out["name"] = action.name;
  out["title"] = action.title;
  out["description"] = action.description;
  out["scope"] = action.scope;
  out["inputSchema"] = action.input_schema;
  // The key is left out, not set to null, when the action declares no output schema.
  if (action.output_schema) out["outputSchema"] = *action.output_schema;
  out["annotations"] = {{"readOnly", action.read_only},
                        {"destructive", action.destructive},
                        {"idempotent", action.idempotent},
                        {"openWorld", action.open_world}};
  return out;
}

nlohmann::json list_actions(const std::vector<ActionDefinition>& actions, const Client& client) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& action : actions) {
    nlohmann::json one = action_json(action);
    one["allowed"] = client.has_scope(action.scope);
    list.push_back(std::move(one));
  }
  return nlohmann::json{{"actions", std::move(list)}};
}

// One text per action, in registry order and without "allowed", which depends on the client.
std::vector<std::string> listing_texts(const Registry& registry) {
  std::vector<std::string> texts;
  for (const auto& action : registry.actions()) texts.push_back(action_json(action).dump());
  return texts;
}

std::expected<http::Response, Rejection> list(const Shared& shared, const Client& client,
                                              const beast_http::request_header<>& request) {
  if (auto refused = require(request, beast_http::verb::get, "GET")) return std::unexpected(std::move(*refused));
  // The same text as list_actions(…).dump(), put together from texts made once: "allowed"
  // sorts before every other key, so it opens each object.
  const auto& actions = shared.registry.actions();
  std::string body = R"({"actions":[)";
  for (std::size_t i = 0; i < actions.size(); ++i) {
    if (i > 0) body += ',';
    body += client.has_scope(actions[i].scope) ? R"({"allowed":true,)" : R"({"allowed":false,)";
    // Copies from position 1 on, dropping the prepared text's own opening brace, since the literal
    // above has already written one: {"annotations":… becomes {"allowed":true,"annotations":…. The
    // index pairs the two lists, so action_listing must have the registry's order and length.
    body.append(shared.action_listing[i], 1);
  }
  body += "]}";
  return http::json_text_response(Status::ok, std::move(body));
}

std::expected<const ActionDefinition*, Rejection> call_target(const Shared& shared, const Client& client,
                                                              const beast_http::request_header<>& request,
                                                              AuditDraft& draft) {
  std::string_view target(request.target().data(), request.target().size());
  std::string_view path = target.substr(0, target.find('?'));
  // A target without the prefix gives an empty name, which matches no action because valid names
  // are never empty.
  std::string_view name = path.starts_with(call_prefix) ? path.substr(call_prefix.size()) : std::string_view();
  // Recorded before any check, so a refused call still carries the name the client asked for.
  draft.set_action(name);
  if (auto refused = require(request, beast_http::verb::post, "POST")) return std::unexpected(std::move(*refused));
  const ActionDefinition* action = shared.registry.action(name);
  if (!action) return std::unexpected(refusal::no_such_action(std::string(name)));
  // Checked after the lookup: an unknown name answers 404, a known one without the scope 403.
  if (!client.has_scope(action->scope)) return std::unexpected(Rejection::insufficient_scope(action->scope));
  return action;
}

// Shared, client and body are taken by value, so the coroutine frame keeps them alive while it is
// suspended, and with shared also the registry that action points into. The draft is a bare
// pointer and must outlive the call.
asio::awaitable<std::expected<http::Response, Rejection>> call_with_body(std::shared_ptr<Shared> shared,
                                                                         std::shared_ptr<const Client> client,
                                                                         const ActionDefinition* action,
                                                                         std::string body, AuditDraft* draft) {
  // An empty body counts as the empty object, so an action without arguments can be called with no
  // body.
  nlohmann::json input = nlohmann::json::object();
  if (!body.empty()) {
    auto parsed = http::parse_json_body(body);
    if (!parsed) co_return std::unexpected(refusal::invalid_json(parsed.error().message));
    input = std::move(*parsed);
  }
  auto invocation = invoke_action(shared, client, *action, std::move(input));
  Invoked<nlohmann::json> result = co_await std::move(invocation);
  if (!result) {
    // Only an invocation error sets the outcome here; the invalid JSON return above leaves the
    // draft as it was.
    draft->outcome = std::string(result.error().code());
    co_return std::unexpected(rejection(result.error()));
  }
  co_return http::json_response(Status::ok, *result);
}

}  // namespace zembrot::local_server::rest

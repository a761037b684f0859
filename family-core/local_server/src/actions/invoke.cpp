/*
 * Carries one request to the host's handler and turns a failure into an InvokeError, whose kind
 * alone decides its code and HTTP status. An action's input is validated, the handler is called,
 * `run` waits under the configured limit, and the output is validated; a resource read takes the
 * same path without schemas. Both coroutines share ownership of `shared` and `client` but hold the
 * definition by reference, so the caller must keep it alive until they finish.
 */
#include "actions/invoke.h"

#include <limits>

#include "schema/validate.h"
#include "server/shared.h"

namespace zembrot::local_server {

namespace asio = boost::asio;

InvokeError InvokeError::from(const ActionError& error) {
  switch (error.kind) {
    case ActionError::Kind::invalid_input: return invalid_input(error.message);
    case ActionError::Kind::not_found: return not_found(error.message);
    case ActionError::Kind::failed: return action_failed(error.message);
    case ActionError::Kind::internal: break;
  }
  return internal();
}

std::string_view InvokeError::code() const {
  switch (kind_) {
    case Kind::invalid_input: return "invalid_input";
    case Kind::not_found: return "not_found";
    case Kind::action_failed: return "action_failed";
    case Kind::timeout: return "timeout";
    case Kind::internal: break;
  }
  return "internal_error";
}

Status InvokeError::status() const {
  switch (kind_) {
    case Kind::invalid_input: return Status::bad_request;
    case Kind::not_found: return Status::not_found;
    case Kind::action_failed: return Status::unprocessable_entity;
    case Kind::timeout: return Status::gateway_timeout;
    case Kind::internal: break;
  }
  return Status::internal_server_error;
}

std::string InvokeError::message() const {
  switch (kind_) {
    case Kind::timeout: return "The app didn't finish in time.";
    case Kind::internal: return "The app couldn't complete the request.";
    // Only these kinds carry text; the two above are built with an empty one.
    default: return text_;
  }
}

namespace detail {

std::optional<std::chrono::steady_clock::time_point> deadline_after(std::chrono::nanoseconds limit,
                                                                    std::chrono::steady_clock::time_point now) {
  using Clock = std::chrono::steady_clock;
  // The tick counts below are compared with `limit` directly, which needs both in the same unit.
  static_assert(std::is_same_v<Clock::duration, std::chrono::nanoseconds>);
  const std::int64_t at = now.time_since_epoch().count();
  // In range as long as `now` isn't before the clock's epoch. With `at` = 100, a limit of max -
  // 100 lands exactly on the last time point, and one nanosecond more means no deadline.
  const std::int64_t room = Clock::time_point::max().time_since_epoch().count() - at;
  if (limit.count() > room) return std::nullopt;
  return now + limit;
}

}  // namespace detail

asio::awaitable<Invoked<nlohmann::json>> invoke_action(std::shared_ptr<Shared> shared,
                                                       std::shared_ptr<const Client> client,
                                                       const ActionDefinition& action, nlohmann::json input) {
  // Must come before `input` is moved into the request.
  if (auto checked = schema::validate(action.input_schema, input); !checked)
    co_return std::unexpected(InvokeError::invalid_input("Invalid input: " + checked.error().text() + "."));
  // This reference in the coroutine's frame keeps the handler alive throughout the wait.
  std::shared_ptr<ActionHandler> handler = shared->handler;
  ActionCall request{action.name, std::move(input), client->caller()};
  auto call = handler->call_action(std::move(request));
  Invoked<nlohmann::json> result = co_await run<nlohmann::json>(std::move(call), shared->config.handler_timeout);
  // A failed call skips this check and keeps its own error. A mismatch becomes an internal error,
  // so the client doesn't learn which rule the output broke.
  if (result && action.output_schema && !schema::validate(*action.output_schema, *result))
    co_return std::unexpected(InvokeError::internal());
  co_return result;
}

asio::awaitable<Invoked<std::vector<ResourceContent>>> invoke_read(std::shared_ptr<Shared> shared,
                                                                   std::shared_ptr<const Client> client,
                                                                   const ResourceDefinition& resource) {
  std::shared_ptr<ActionHandler> handler = shared->handler;
  ResourceRead request{resource.uri, client->caller()};
  auto call = handler->read_resource(std::move(request));
  co_return co_await run<std::vector<ResourceContent>>(std::move(call), shared->config.handler_timeout);
}

std::int64_t unix_seconds(std::chrono::system_clock::time_point now) {
  // Rounds down: 1.9 s gives 1, and -0.5 s gives -1, which the next line raises to 0.
  auto seconds = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
  return seconds > 0 ? static_cast<std::int64_t>(seconds) : 0;
}

std::int64_t now_seconds() { return unix_seconds(std::chrono::system_clock::now()); }

}  // namespace zembrot::local_server

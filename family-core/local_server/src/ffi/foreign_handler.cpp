#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include "ffi/adaptors.h"
#include "ffi/call_state.h"
#include "ffi/host_call.h"
#include "http/json_body.h"
#include "zembrot/text.h"

namespace zembrot::ffi::local_server {

namespace {

namespace asio = boost::asio;
using core::ActionError;

ActionError internal(std::string message) { return {ActionError::Kind::internal, std::move(message)}; }

// If the waiting coroutine is destroyed without having been cancelled (its runtime went
// away, or its parent was dropped), the host still learns that nobody waits any more.
struct AbandonOnExit {
  std::shared_ptr<CallState> state;
  ~AbandonOnExit() { state->abandon(); }
};

// Messages of the three kinds that reach clients must be writable as JSON.
ActionError action_error(const LocalActionError& error) {
  using Kind = LocalActionError::Kind;
  if (error.kind != Kind::Internal && !is_valid_utf8(error.message))
    return internal("the handler's error message isn't valid UTF-8");
  switch (error.kind) {
    case Kind::InvalidInput: return {ActionError::Kind::invalid_input, error.message};
    case Kind::NotFound: return {ActionError::Kind::not_found, error.message};
    case Kind::Failed: return {ActionError::Kind::failed, error.message};
    case Kind::Internal: break;
  }
  return internal(error.message);
}

// Starts the host's call, then waits for its outcome; nothing (abandoned) when the core
// gave up first.
template <class Start>
asio::awaitable<std::expected<std::optional<HostOutcome>, ActionError>> run_host_call(
    const std::shared_ptr<CallState>& state, Start start) {
  if (auto started = host_call(start); !started) {
    state->finish();  // a throw is the call's outcome, whatever was answered inside it
    co_return std::unexpected(internal(started.error()));
  }
  // A cancellation that came before we wait would never reach the wait.
  auto cancellation = co_await asio::this_coro::cancellation_state;
  if (cancellation.cancelled() != asio::cancellation_type::none) {
    state->abandon();
    co_return std::optional<HostOutcome>();
  }
  co_return co_await state->async_wait(asio::use_awaitable);
}

constexpr const char* kAbandoned = "the call was abandoned";

std::expected<core::ResourceContent, std::string> resource_content(LocalResourceContent content) {
  if (!is_valid_utf8(content.uri)) return std::unexpected("the handler returned a resource URI that isn't valid UTF-8");
  if (content.mimeType && !is_valid_utf8(*content.mimeType))
    return std::unexpected("the handler returned a MIME type that isn't valid UTF-8");
  core::ResourceBody body;
  if (content.body.kind == LocalResourceBody::Kind::text) {
    if (!is_valid_utf8(content.body.text))
      return std::unexpected("the handler returned resource text that isn't valid UTF-8");
    body = std::move(content.body.text);
  } else {
    body = std::move(content.body.data);
  }
  return core::ResourceContent{std::move(content.uri), std::move(content.mimeType), std::move(body)};
}

}  // namespace

asio::awaitable<core::ActionResult> ForeignHandler::call_action(core::ActionCall call) {
  auto state = std::make_shared<CallState>();
  AbandonOnExit guard{state};
  // Compact, keys in byte order: the host never sees the client's own text.
  std::string input = call.input.dump();
  auto outcome = co_await run_host_call(state, [&] {
    handler_->callAction(call.name, std::move(input), local_caller(call.caller),
                         std::make_shared<LocalActionCompletion>(state));
  });
  if (!outcome) co_return std::unexpected(outcome.error());
  if (!*outcome) co_return std::unexpected(internal(kAbandoned));
  HostOutcome& answer = **outcome;
  if (!answer) co_return std::unexpected(action_error(answer.error()));
  const auto* text = std::get_if<std::string>(&*answer);
  if (!text) co_return std::unexpected(internal("the handler answered a call with resource contents"));
  // A result is held to the same rule as a client's body: it is written out, copied and
  // freed by recursive code, so unbounded nesting would end the host's process.
  auto value = core::http::parse_json_body(*text);
  if (!value) co_return std::unexpected(internal("the handler returned invalid JSON: " + value.error().message));
  co_return std::move(*value);
}

asio::awaitable<core::ReadResult> ForeignHandler::read_resource(core::ResourceRead read) {
  auto state = std::make_shared<CallState>();
  AbandonOnExit guard{state};
  auto outcome = co_await run_host_call(state, [&] {
    handler_->readResource(read.uri, local_caller(read.caller), std::make_shared<LocalResourceCompletion>(state));
  });
  if (!outcome) co_return std::unexpected(outcome.error());
  if (!*outcome) co_return std::unexpected(internal(kAbandoned));
  HostOutcome& answer = **outcome;
  if (!answer) co_return std::unexpected(action_error(answer.error()));
  auto* contents = std::get_if<std::vector<LocalResourceContent>>(&*answer);
  if (!contents) co_return std::unexpected(internal("the handler answered a read with a result text"));
  std::vector<core::ResourceContent> converted;
  converted.reserve(contents->size());
  for (auto& content : *contents) {
    auto one = resource_content(std::move(content));
    if (!one) co_return std::unexpected(internal(one.error()));
    converted.push_back(std::move(*one));
  }
  co_return converted;
}

}  // namespace zembrot::ffi::local_server

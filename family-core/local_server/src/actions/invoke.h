#pragma once
// Running one action or resource read through the host's handler: the input checked
// before the handler sees it, the handler run as a task of its own under the time limit
// and abandoned when the limit passes or nobody waits any more, and a result that breaks
// the declared output schema held back.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "callbacks.h"
#include "clients/clients.h"
#include "registry/registry.h"
#include "rejection.h"

namespace zembrot::local_server {

struct Shared;

class InvokeError {
 public:
  enum class Kind { invalid_input, not_found, action_failed, timeout, internal };

  static InvokeError invalid_input(std::string text) { return {Kind::invalid_input, std::move(text)}; }
  static InvokeError not_found(std::string text) { return {Kind::not_found, std::move(text)}; }
  static InvokeError action_failed(std::string text) { return {Kind::action_failed, std::move(text)}; }
  static InvokeError timeout() { return {Kind::timeout, {}}; }
  static InvokeError internal() { return {Kind::internal, {}}; }
  // The handler's own message survives for the three kinds that carry one; an internal
  // failure's message never reaches a client.
  static InvokeError from(const ActionError& error);

  Kind kind() const { return kind_; }
  std::string_view code() const;
  Status status() const;
  std::string message() const;
  bool operator==(const InvokeError&) const = default;

 private:
  InvokeError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

template <class T>
using Invoked = std::expected<T, InvokeError>;

namespace detail {

// The handler's call as a task that never throws: a call that breaks down ends with
// nothing.
template <class T>
boost::asio::awaitable<std::optional<std::expected<T, ActionError>>> guarded(
    boost::asio::awaitable<std::expected<T, ActionError>> call) {
  try {
    co_return co_await std::move(call);
  } catch (...) {
    co_return std::nullopt;
  }
}

template <class T>
Invoked<T> settle(std::optional<std::expected<T, ActionError>> outcome) {
  if (!outcome) return std::unexpected(InvokeError::internal());
  if (!*outcome) return std::unexpected(InvokeError::from(outcome->error()));
  return std::move(**outcome);
}

// What a running call's deadline shares with its timer's handler, which may run after
// the call's wait has ended.
struct Deadline {
  explicit Deadline(const boost::asio::any_io_executor& executor) : timer(executor) {}
  boost::asio::steady_timer timer;
  boost::asio::cancellation_signal signal;
  bool expired = false;    // the deadline passed first
  bool abandoned = false;  // the wait itself was cancelled first
  bool done = false;       // the wait is over; nothing more is emitted
};

// Ends a wait whose caller is gone (see `run`).
[[noreturn]] inline void abandon() {
  throw boost::system::system_error(boost::asio::error::operation_aborted);
}

// When `limit` from now can't be represented there is no deadline. Compared in counts:
// adding first would overflow.
std::optional<std::chrono::steady_clock::time_point> deadline_after(std::chrono::nanoseconds limit,
                                                                    std::chrono::steady_clock::time_point now);

}  // namespace detail

// Runs `call` as its own task on the current executor and waits for it or the deadline,
// whichever comes first. A time-out, or this wait being cancelled (the connection went,
// the server stops), cancels the task, which abandons the host's call; a late answer is
// then dropped by the adaptor. A cancelled wait ends with `operation_aborted` thrown, not
// with an error of the app's: nobody is left to answer, so the request is dropped whole,
// with no response rendered and no audit event blaming the app.
template <class T>
boost::asio::awaitable<Invoked<T>> run(boost::asio::awaitable<std::expected<T, ActionError>> call,
                                       std::chrono::nanoseconds limit) {
  namespace asio = boost::asio;
  auto task = detail::guarded<T>(std::move(call));
  auto deadline = detail::deadline_after(limit, std::chrono::steady_clock::now());
  if (!deadline) {
    auto outcome = co_await std::move(task);
    asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none) detail::abandon();
    co_return detail::settle<T>(std::move(outcome));
  }

  // The task runs on its own, cancelled through one signal by whichever comes first: the
  // deadline, or the cancellation of this wait. Both are emitted on this coroutine's
  // executor, as the handler's wait requires. (Cheaper than racing a timer coroutine.)
  auto executor = co_await asio::this_coro::executor;
  auto watch = std::make_shared<detail::Deadline>(executor);
  watch->timer.expires_at(*deadline);
  watch->timer.async_wait([watch](boost::system::error_code ec) {
    if (ec || watch->done) return;
    watch->expired = true;
    watch->signal.emit(asio::cancellation_type::terminal);
  });
  asio::cancellation_state cancellation = co_await asio::this_coro::cancellation_state;
  if (cancellation.slot().is_connected())
    cancellation.slot().assign([watch](asio::cancellation_type type) {
      if (watch->done) return;
      watch->abandoned = true;
      watch->signal.emit(type);
    });
  auto outcome = co_await asio::co_spawn(executor, std::move(task),
                                         asio::bind_cancellation_slot(watch->signal.slot(), asio::use_awaitable));
  watch->done = true;
  watch->timer.cancel();
  if (watch->abandoned && !watch->expired) detail::abandon();
  if (watch->expired) co_return std::unexpected(InvokeError::timeout());
  co_return detail::settle<T>(std::move(outcome));
}

// The caller has found the action and checked the client's scope.
boost::asio::awaitable<Invoked<nlohmann::json>> invoke_action(std::shared_ptr<Shared> shared,
                                                              std::shared_ptr<const Client> client,
                                                              const ActionDefinition& action, nlohmann::json input);

boost::asio::awaitable<Invoked<std::vector<ResourceContent>>> invoke_read(std::shared_ptr<Shared> shared,
                                                                          std::shared_ptr<const Client> client,
                                                                          const ResourceDefinition& resource);

// Whole seconds since the Unix epoch; 0 for a clock at or before it.
std::int64_t now_seconds();
std::int64_t unix_seconds(std::chrono::system_clock::time_point now);

}  // namespace zembrot::local_server

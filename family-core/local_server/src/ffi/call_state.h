#pragma once
// The state one asynchronous host call shares between the host's completion object and
// the core's waiting coroutine.
//
// Whichever comes first ends the call: the host's answer (or its failure to answer), or
// the core giving up. The host is told exactly once that the core is done, and anything
// that arrives afterwards is dropped. The state never refers to the runtime: the core's
// waiting handler lives here only while it waits, and a runtime that is destroyed first
// takes its waiting handlers back through the PendingCalls service.

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "zembrot/local_server.h"

namespace zembrot::ffi::local_server {

// What the host answered: a result text (callAction), contents (readResource), or its
// declared error.
using HostAnswer = std::variant<std::string, std::vector<LocalResourceContent>>;
using HostOutcome = std::expected<HostAnswer, LocalActionError>;

class CallState : public std::enable_shared_from_this<CallState> {
 public:
  // ---- host side
  // The host's answer; dropped when the call has already ended.
  void complete(HostOutcome outcome);
  void on_done(std::function<void(LocalCallEnd)> done);
  bool cancelled() const;

  // ---- core side
  // The core settled the call itself (the host's call threw): any answer is dropped.
  void finish();
  // The core stops waiting: the host is told to cancel, a waiter wakes with nothing.
  void abandon();
  // Completes with the host's outcome, or with nothing when the call was abandoned.
  // Terminal cancellation of the operation abandons the call.
  template <class Token>
  auto async_wait(Token&& token);

  // ---- runtime shutdown
  // Takes the waiting handler out (ending the call as cancelled) so that it is destroyed
  // with its runtime and never posted to it afterwards.
  void release_waiter();
  // Whether the call is over and nothing of the core waits on it any more.
  bool settled() const;

 private:
  using Waiter = std::move_only_function<void(std::optional<HostOutcome>)>;
  void set_waiter(Waiter waiter);
  // Marks the end; returns the done callback to run once the lock is released.
  std::function<void(LocalCallEnd)> end_locked(LocalCallEnd end);

  mutable std::mutex mutex_;
  std::optional<LocalCallEnd> end_;
  std::optional<HostOutcome> outcome_;  // arrived before anyone waited
  Waiter waiter_;
  std::function<void(LocalCallEnd)> done_;
};

// One per runtime: remembers the calls waited on there, and when the runtime shuts down
// takes their waiting handlers back, so a late answer can't touch a runtime that is gone.
class PendingCalls final : public boost::asio::execution_context::service {
 public:
  static boost::asio::execution_context::id id;
  explicit PendingCalls(boost::asio::execution_context& context);
  void add(const std::shared_ptr<CallState>& call);

 private:
  void shutdown() override;
  std::mutex mutex_;
  std::vector<std::weak_ptr<CallState>> calls_;
};

namespace detail {

struct Canceller {
  std::weak_ptr<CallState> call;
  void operator()(boost::asio::cancellation_type type) const {
    if (type == boost::asio::cancellation_type::none) return;
    if (auto state = call.lock()) state->abandon();
  }
};

}  // namespace detail

template <class Token>
auto CallState::async_wait(Token&& token) {
  namespace asio = boost::asio;
  return asio::async_initiate<Token, void(std::optional<HostOutcome>)>(
      [self = shared_from_this()](auto handler) {
        auto executor = asio::get_associated_executor(handler);
        asio::use_service<PendingCalls>(asio::query(executor, asio::execution::context)).add(self);
        auto slot = asio::get_associated_cancellation_slot(handler);
        if (slot.is_connected()) slot.template emplace<detail::Canceller>(detail::Canceller{self});
        auto work = asio::prefer(executor, asio::execution::outstanding_work.tracked);
        self->set_waiter([handler = std::move(handler), work = std::move(work)](
                             std::optional<HostOutcome> outcome) mutable {
          // Never run inline: the host may answer inside its call, or on its own thread.
          asio::post(work, [handler = std::move(handler), outcome = std::move(outcome)]() mutable {
            std::move(handler)(std::move(outcome));
          });
        });
      },
      token);
}

}  // namespace zembrot::ffi::local_server

#pragma once
// Hands a result from the network thread back to the routine that waits for it, on
// that routine's own executor.
//
// A waiting routine lives inside its completion handler, which the network thread
// holds until the transfer ends. If the routine's execution context goes away first
// (the engine's runtime shutting down), posting to it later would touch freed memory,
// and the handler (with the routine and everything it holds, possibly the backend
// itself) would never be freed. So every wait is registered with a service of the
// context: when the context shuts down, the service destroys the waiting handlers,
// and a transfer that ends afterwards finds nobody to tell.
//
// The handler also keeps the executor's outstanding work up while it waits, as Asio's
// own operations do, so an io_context isn't left idle while a request is in flight.

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/waiter_registry.h"

namespace pello::api::detail {

class Waiter {
 public:
  virtual ~Waiter() = default;
  // The context is going away: drop the handler without calling it.
  virtual void abandon() = 0;
};

// The waiting routines of one execution context.
using Waiters = pello::runtime::WaiterRegistry<Waiter>;

template <class Handler, class Result>
class Pending final : public Waiter {
 public:
  using Executor = boost::asio::associated_executor_t<Handler>;

  Pending(Handler handler, Waiters& waiters)
      : waiters_(&waiters),
        work_(std::in_place, boost::asio::get_associated_executor(handler)),
        handler_(std::move(handler)) {}

  // Posts the handler with the result; any thread, later calls ignored.
  void complete(Result result) {
    std::shared_ptr<Waiter> registry_reference;  // released after the lock
    std::lock_guard lock(lock_);
    if (!handler_) return;
    // The context is alive: its service can't shut down without taking this lock.
    Executor executor = boost::asio::get_associated_executor(*handler_);
    boost::asio::post(executor, [handler = std::move(*handler_), result = std::move(result)]() mutable {
      std::move(handler)(std::move(result));
    });
    handler_.reset();
    work_.reset();
    registry_reference = waiters_->remove(this);
  }

  void abandon() override {
    std::optional<Handler> handler;
    {
      std::lock_guard lock(lock_);
      if (!handler_) return;
      handler.emplace(std::move(*handler_));
      handler_.reset();
      work_.reset();
    }
    // The handler, with the routine it resumes, is destroyed here, outside the lock.
  }

 private:
  std::mutex lock_;
  Waiters* waiters_;
  std::optional<boost::asio::executor_work_guard<Executor>> work_;
  std::optional<Handler> handler_;
};

// Starts an operation whose result arrives from another thread. `start` receives the
// function to call, once, with the result.
template <class Result, class Token, class Start>
auto async_from_thread(Token&& token, Start start) {
  return boost::asio::async_initiate<Token, void(Result)>(
      [](auto handler, Start start) {
        using Handler = decltype(handler);
        auto executor = boost::asio::get_associated_executor(handler);
        boost::asio::execution_context& context =
            boost::asio::query(executor, boost::asio::execution::context);
        Waiters& waiters = boost::asio::use_service<Waiters>(context);
        auto pending = std::make_shared<Pending<Handler, Result>>(std::move(handler), waiters);
        // A context that is shutting down runs no routine; what waits here goes with it.
        if (!waiters.add(pending)) return pending->abandon();
        std::move(start)([pending](Result result) { pending->complete(std::move(result)); });
      },
      token, std::move(start));
}

}  // namespace pello::api::detail

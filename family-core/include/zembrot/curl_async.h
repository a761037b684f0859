#pragma once
// Awaiting a transfer of a `curl::Worker` from an Asio routine.
//
// A waiting routine lives inside its completion handler, which the worker holds until
// the transfer ends. If the routine's execution context goes away first, posting to it
// later would touch freed memory, and the handler (with the routine and everything it
// holds) would never be freed. So every wait is registered with a service of the
// context (zembrot/waiter_registry.h): when the context shuts down, the waiting handlers
// are destroyed, and a transfer that ends afterwards finds nobody to tell.
//
// The handler keeps the executor's outstanding work up while it waits, as Asio's own
// operations do, so an io_context isn't left idle while a request is in flight. A
// cancellation of the awaiting operation, or its abandonment, cancels the transfer.

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/query.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "zembrot/curl_worker.h"
#include "zembrot/waiter_registry.h"

namespace zembrot::curl {

// A transfer whose end is turned into one result for whoever awaits it.
template <class Result>
class Delivering : public Transfer {
 public:
  // On the worker thread, once: the result of the transfer's end.
  virtual Result result(Ending ending) = 0;

  void finish(Ending ending) final {
    if (auto deliver = std::exchange(deliver_, nullptr)) deliver(result(std::move(ending)));
  }

  // Set once, before the transfer is submitted.
  void on_result(std::function<void(Result)> deliver) { deliver_ = std::move(deliver); }

 private:
  std::function<void(Result)> deliver_;
};

namespace detail {

class Waiter {
 public:
  virtual ~Waiter() = default;
  // The context is going away: drop the handler without calling it.
  virtual void abandon() = 0;
};

using Waiters = WaiterRegistry<Waiter>;

template <class Handler, class Result>
class Pending final : public Waiter {
 public:
  using Executor = boost::asio::associated_executor_t<Handler>;

  // `on_abandon` runs once the handler is dropped unanswered.
  Pending(Handler handler, Waiters& waiters, std::function<void()> on_abandon)
      : waiters_(&waiters),
        on_abandon_(std::move(on_abandon)),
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
      // The transfer is over: a later cancellation has nothing to stop.
      auto slot = boost::asio::get_associated_cancellation_slot(handler);
      if (slot.is_connected()) slot.clear();
      std::move(handler)(std::move(result));
    });
    handler_.reset();
    work_.reset();
    registry_reference = waiters_->remove(this);
  }

  void abandon() override {
    std::optional<Handler> handler;
    std::function<void()> on_abandon;
    {
      std::lock_guard lock(lock_);
      if (!handler_) return;
      handler.emplace(std::move(*handler_));
      handler_.reset();
      work_.reset();
      on_abandon = std::move(on_abandon_);
    }
    // Outside the lock: the handler, with the routine it resumes, is destroyed here.
    if (on_abandon) on_abandon();
  }

 private:
  std::mutex lock_;
  Waiters* waiters_;
  std::function<void()> on_abandon_;
  std::optional<boost::asio::executor_work_guard<Executor>> work_;
  std::optional<Handler> handler_;
};

}  // namespace detail

// Submits the transfer to the worker and completes with its result on the caller's
// executor. `Result` is the transfer's result type.
template <class Result, class Token>
auto async_send(std::shared_ptr<Worker> worker, std::shared_ptr<Delivering<Result>> transfer, Token&& token) {
  auto initiation = [](auto handler, std::shared_ptr<Worker> worker,
                       std::shared_ptr<Delivering<Result>> transfer) {
    using Handler = decltype(handler);
    auto slot = boost::asio::get_associated_cancellation_slot(handler);
    auto executor = boost::asio::get_associated_executor(handler);
    boost::asio::execution_context& context = boost::asio::query(executor, boost::asio::execution::context);
    auto& waiters = boost::asio::use_service<detail::Waiters>(context);
    // Weak: nothing that outlives the request keeps the worker or the transfer alive.
    auto cancel = [weak_worker = std::weak_ptr<Worker>(worker),
                   weak_transfer = std::weak_ptr<Delivering<Result>>(transfer)] {
      auto held_worker = weak_worker.lock();
      auto held_transfer = weak_transfer.lock();
      if (held_worker && held_transfer) held_worker->cancel(*held_transfer);
    };
    // A transfer nobody waits for any more is ended rather than left running.
    auto pending = std::make_shared<detail::Pending<Handler, Result>>(std::move(handler), waiters, cancel);
    // A context that is shutting down runs no routine; what waits here goes with it.
    if (!waiters.add(pending)) return pending->abandon();
    if (slot.is_connected()) slot.assign([cancel](boost::asio::cancellation_type) { cancel(); });
    transfer->on_result([pending](Result result) { pending->complete(std::move(result)); });
    worker->submit(std::move(transfer));
  };
  return boost::asio::async_initiate<Token, void(Result)>(initiation, token, std::move(worker),
                                                          std::move(transfer));
}

}  // namespace zembrot::curl

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "zembrot/kit/web_authenticators.h"

namespace asio = boost::asio;

namespace zembrot::kit {

using Signature = void(std::exception_ptr, std::string);

// The one wait in progress: its handler, the executor it completes on (kept busy while it
// waits, so that the caller's io_context does not run out of work while the user is in
// the browser) and its cancellation slot.
struct CallbackSource::Subscription::Pending {
  asio::any_completion_handler<Signature> handler;
  asio::any_io_executor executor;
  asio::cancellation_slot slot;
};

namespace {

// Completes a wait on its own executor; the slot is cleared there, where it belongs.
void complete(std::unique_ptr<CallbackSource::Subscription::Pending> pending,
              std::exception_ptr failure, std::string uri) {
  auto executor = pending->executor;
  asio::post(executor, [pending = std::move(pending), failure, uri = std::move(uri)]() mutable {
    if (pending->slot.is_connected()) pending->slot.clear();
    std::move(pending->handler)(failure, std::move(uri));
  });
}

}  // namespace

struct CallbackSource::Shared {
  std::mutex lock;
  std::vector<std::weak_ptr<Subscription>> subscriptions;
};

CallbackSource::CallbackSource() : shared_(std::make_shared<Shared>()) {}

void CallbackSource::deliver(std::string uri) {
  std::vector<std::shared_ptr<Subscription>> live;
  {
    std::lock_guard guard(shared_->lock);
    std::erase_if(shared_->subscriptions, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : shared_->subscriptions)
      if (auto subscription = weak.lock()) live.push_back(std::move(subscription));
  }
  for (const auto& subscription : live) subscription->push(uri, nullptr);
}

std::shared_ptr<CallbackSource::Subscription> CallbackSource::subscribe() {
  std::shared_ptr<Subscription> subscription(new Subscription());
  std::lock_guard guard(shared_->lock);
  shared_->subscriptions.push_back(subscription);
  return subscription;
}

CallbackSource::Subscription::~Subscription() = default;

void CallbackSource::Subscription::fail(std::exception_ptr failure) {
  push({}, std::move(failure));
}

void CallbackSource::Subscription::push(std::string uri, std::exception_ptr failure) {
  std::unique_lock guard(lock_);
  if (!pending_) {
    items_.emplace_back(std::move(uri), std::move(failure));
    return;
  }
  auto pending = std::move(pending_);
  ++generation_;
  guard.unlock();
  complete(std::move(pending), std::move(failure), std::move(uri));
}

asio::awaitable<std::string> CallbackSource::Subscription::next() {
  auto initiation = [self = shared_from_this()](auto handler) {
    auto slot = asio::get_associated_cancellation_slot(handler);
    asio::any_io_executor executor = asio::prefer(asio::get_associated_executor(handler),
                                                  asio::execution::outstanding_work.tracked);
    // Built in place: this Boost's any_completion_handler move assignment wraps the handler
    // in itself without end.
    std::unique_ptr<Pending> pending(new Pending{
        asio::any_completion_handler<Signature>(std::move(handler)), std::move(executor), slot});

    std::unique_lock guard(self->lock_);
    if (!self->items_.empty()) {
      auto [uri, failure] = std::move(self->items_.front());
      self->items_.pop_front();
      guard.unlock();
      complete(std::move(pending), std::move(failure), std::move(uri));
      return;
    }
    // The slot is set before the wait is published, so that an address delivered from
    // another thread never completes a wait whose slot is still being assigned.
    std::uint64_t generation = ++self->generation_;
    if (pending->slot.is_connected()) {
      pending->slot.assign([weak = std::weak_ptr(self), generation](asio::cancellation_type) {
        auto self = weak.lock();
        if (!self) return;
        std::unique_lock guard(self->lock_);
        if (!self->pending_ || self->generation_ != generation) return;
        auto pending = std::move(self->pending_);
        guard.unlock();
        complete(std::move(pending), std::make_exception_ptr(AuthError::cancelled()), {});
      });
    }
    self->pending_ = std::move(pending);
  };
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), Signature>(
      initiation, asio::use_awaitable);
}

}  // namespace zembrot::kit

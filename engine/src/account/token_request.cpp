// The bridge between a routine waiting for an access token and the provider answering
// it from another thread.
//
// A suspended routine lives inside its completion handler. If that handler were owned
// only by the request the provider holds, a runtime shutting down could neither free
// the routine (nothing of the runtime's would own it) nor stop the provider from
// posting into a freed context later. So the handler sits in a registry that is a
// service of the routine's execution context: when the context shuts down, the
// registry drops every waiting routine and marks its request abandoned, and the
// request, which sees the waiter only weakly, finds nobody to answer afterwards.
//
// No work is counted for a pending request: waiting for the application must never
// keep a runtime from shutting down.

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "account/account.h"
#include "runtime/waiter_registry.h"

namespace pello::account {
namespace {

using Token = std::optional<std::string>;
using Resume = std::move_only_function<void(Token)>;
using Flag = std::shared_ptr<std::atomic<bool>>;

class Waiter;
// The waiting routines of one execution context.
using Waits = pello::runtime::WaiterRegistry<Waiter>;

// What a suspended routine leaves behind: the way to resume it.
class Waiter {
 public:
  Waiter(Resume resume, Flag abandoned, Waits& registry)
      : resume_(std::move(resume)), abandoned_(std::move(abandoned)), registry_(&registry) {}
  ~Waiter() { abandon(); }
  Waiter(const Waiter&) = delete;
  Waiter& operator=(const Waiter&) = delete;

  // Posts the answer to the routine, once. Gives back the registry's reference, for the
  // caller to let go of outside this waiter's lock.
  std::shared_ptr<Waiter> answer(Token token);

  // The routine will never run again: it is freed and the request reads abandoned.
  void abandon() {
    Resume dropped;
    {
      std::lock_guard hold(lock_);
      if (!resume_) return;
      dropped = std::move(resume_);
      resume_ = nullptr;
      abandoned_->store(true);
    }
    // Freed outside the lock: the routine's frame may hold the last engine handle.
  }

 private:
  std::mutex lock_;
  Resume resume_;  // empty once answered or abandoned
  const Flag abandoned_;
  Waits* const registry_;
};

std::shared_ptr<Waiter> Waiter::answer(Token token) {
  std::lock_guard hold(lock_);
  if (!resume_) return nullptr;
  // The context is alive: its registry can't get past this waiter while we hold the lock.
  Resume resume = std::move(resume_);
  resume_ = nullptr;
  resume(std::move(token));
  return registry_->remove(this);
}

// The engine's side of one request, as the provider holds it.
class PendingToken final : public TokenRequest {
 public:
  PendingToken(Flag abandoned, std::weak_ptr<Waiter> waiter)
      : abandoned_(std::move(abandoned)), waiter_(std::move(waiter)) {}

  // A provider that lets go of the request without answering has nothing to give: the
  // routine goes on without a token rather than waiting for ever.
  ~PendingToken() override { complete(std::nullopt); }

  void complete(Token token) override {
    std::shared_ptr<Waiter> waiter = waiter_.lock();
    if (!waiter) return;
    std::shared_ptr<Waiter> registry_reference = waiter->answer(std::move(token));
  }

  bool abandoned() const override { return abandoned_->load(); }

 private:
  const Flag abandoned_;
  const std::weak_ptr<Waiter> waiter_;
};

}  // namespace

boost::asio::awaitable<Token> access_token(std::shared_ptr<AccountProvider> provider) {
  if (!provider) co_return std::nullopt;
  // `provider` stays in this frame until the answer comes: a provider replaced while
  // the call is in flight still finishes it.
  auto start = [provider](auto handler) {
    auto executor = boost::asio::get_associated_executor(handler);
    boost::asio::execution_context& context =
        boost::asio::query(executor, boost::asio::execution::context);
    Waits& registry = boost::asio::use_service<Waits>(context);

    Resume resume = [handler = std::move(handler)](Token token) mutable {
      auto on = boost::asio::get_associated_executor(handler);
      boost::asio::post(on, [handler = std::move(handler), token = std::move(token)]() mutable {
        std::move(handler)(std::move(token));
      });
    };
    auto abandoned = std::make_shared<std::atomic<bool>>(false);
    auto waiter = std::make_shared<Waiter>(std::move(resume), abandoned, registry);
    auto request = std::make_shared<PendingToken>(abandoned, waiter);
    // A context that is shutting down runs no routine; this one goes with it.
    if (!registry.add(waiter)) return waiter->abandon();
    // From here on the registry alone keeps the routine.
    waiter.reset();
    try {
      provider->accessToken(request);
    } catch (...) {
      request->complete(std::nullopt);
    }
  };
  // Named rather than built inside the co_await expression: g++ 12 can destroy such
  // temporaries twice.
  auto waiting = boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(Token)>(
      std::move(start), boost::asio::use_awaitable);
  Token token = co_await std::move(waiting);
  co_return token;
}

std::optional<std::string> device_id(AccountProvider& provider) {
  try {
    return provider.deviceId();
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace pello::account

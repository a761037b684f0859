#pragma once
// The routines of one execution context that wait for an answer from another thread.
//
// A suspended routine lives inside its completion handler. Whoever answers from the
// other thread may outlive the context, so the handler is owned here, by a service of
// the context: when the context shuts down, the registry abandons every waiter (which
// frees the routine without resuming it) and refuses new ones, and an answer that
// arrives afterwards finds nobody to tell.
//
// `Waiter` needs `void abandon()`, safe to call more than once and from any thread.
// Each waiter type gets its own registry (and service id).

#include <boost/asio/execution_context.hpp>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zembrot {

template <class Waiter>
class WaiterRegistry final : public boost::asio::execution_context::service {
 public:
  static inline boost::asio::execution_context::id id;

  explicit WaiterRegistry(boost::asio::execution_context& context) : service(context) {}

  // False once the context has shut down.
  bool add(std::shared_ptr<Waiter> waiter) {
    std::lock_guard hold(lock_);
    if (shut_down_) return false;
    const Waiter* key = waiter.get();
    waiting_.emplace(key, std::move(waiter));
    return true;
  }

  // The registry's reference, for the caller to release outside its own lock.
  std::shared_ptr<Waiter> remove(const Waiter* waiter) {
    std::lock_guard hold(lock_);
    auto found = waiting_.find(waiter);
    if (found == waiting_.end()) return nullptr;
    std::shared_ptr<Waiter> kept = std::move(found->second);
    waiting_.erase(found);
    return kept;
  }

 private:
  void shutdown() override {
    std::vector<std::shared_ptr<Waiter>> waiting;
    {
      std::lock_guard hold(lock_);
      shut_down_ = true;
      for (auto& entry : waiting_) waiting.push_back(std::move(entry.second));
      waiting_.clear();
    }
    // Outside the lock: a routine's frame freed here may hold the last reference to
    // whatever answers other waiters of this registry. Each abandon waits for an answer
    // being posted right now, so none is posted to this context once shutdown has
    // passed here.
    for (const auto& waiter : waiting) waiter->abandon();
  }

  std::mutex lock_;
  bool shut_down_ = false;
  std::unordered_map<const Waiter*, std::shared_ptr<Waiter>> waiting_;
};

}  // namespace zembrot

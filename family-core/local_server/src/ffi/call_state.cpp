/*
 * Settles the race between a host's answer and the core giving up on a call. Whichever method ends
 * the call first records the end under the mutex and takes the done callback out, then runs it
 * after unlocking. PendingCalls tracks the waited-on calls so that shutdown can reclaim their
 * handlers.
 */
#include "ffi/call_state.h"

#include <algorithm>

#include "ffi/host_call.h"

namespace zembrot::ffi::local_server {

namespace {

// The host's done callback may run on a worker thread or in a destructor: whatever it
// throws stays here.
void tell(const std::function<void(LocalCallEnd)>& done, LocalCallEnd end) {
  // Must be called with mutex_ released: the callback may call back into the CallState, for
  // instance cancelled(), and the mutex isn't recursive.
  if (done) (void)host_call([&] { done(end); });
}

}  // namespace

// The caller holds mutex_ and has seen that `end_` is empty. Emptying `done_` here is what keeps
// the host from being told twice.
std::function<void(LocalCallEnd)> CallState::end_locked(LocalCallEnd end) {
  end_ = end;
  return std::exchange(done_, nullptr);
}

void CallState::complete(HostOutcome outcome) {
  std::function<void(LocalCallEnd)> done;
  {
    std::lock_guard lock(mutex_);
    if (end_) return;
    done = end_locked(LocalCallEnd::finished);
    // Posting under the lock orders this against a runtime shutdown taking the waiter.
    if (waiter_) std::exchange(waiter_, nullptr)(std::move(outcome));
    else outcome_ = std::move(outcome);
  }
  tell(done, LocalCallEnd::finished);
}

void CallState::on_done(std::function<void(LocalCallEnd)> done) {
  std::optional<LocalCallEnd> end;
  {
    std::lock_guard lock(mutex_);
    if (!end_) {
      done_ = std::move(done);
      return;
    }
    // The call ended before the callback was registered, so it runs at once with the recorded end.
    end = end_;
  }
  tell(done, *end);
}

bool CallState::cancelled() const {
  std::lock_guard lock(mutex_);
  return end_ == LocalCallEnd::cancelled;
}

void CallState::finish() {
  std::function<void(LocalCallEnd)> done;
  {
    std::lock_guard lock(mutex_);
    outcome_.reset();
    if (!end_) done = end_locked(LocalCallEnd::finished);
  }
  tell(done, LocalCallEnd::finished);
}

void CallState::abandon() {
  std::function<void(LocalCallEnd)> done;
  {
    std::lock_guard lock(mutex_);
    // Dropped even when the call had already finished, as nobody will collect the answer now.
    outcome_.reset();
    if (end_) return;
    done = end_locked(LocalCallEnd::cancelled);
    if (waiter_) std::exchange(waiter_, nullptr)(std::nullopt);
  }
  tell(done, LocalCallEnd::cancelled);
}

void CallState::set_waiter(Waiter waiter) {
  std::lock_guard lock(mutex_);
  // Looked at before `end_`, since complete() sets both when nobody waits; the other order would
  // lose an early answer.
  if (outcome_) {
    waiter(std::exchange(outcome_, std::nullopt));
  } else if (end_) {
    waiter(std::nullopt);
  } else {
    waiter_ = std::move(waiter);
  }
}

void CallState::release_waiter() {
  Waiter waiter;
  std::function<void(LocalCallEnd)> done;
  {
    std::lock_guard lock(mutex_);
    waiter = std::exchange(waiter_, nullptr);
    if (!end_) done = end_locked(LocalCallEnd::cancelled);
  }
  // The handler is destroyed outside the lock: its coroutine frame may abandon the call.
  waiter = nullptr;
  tell(done, LocalCallEnd::cancelled);
}

bool CallState::settled() const {
  std::lock_guard lock(mutex_);
  return end_ && !waiter_;
}

boost::asio::execution_context::id PendingCalls::id;

PendingCalls::PendingCalls(boost::asio::execution_context& context) : service(context) {}

void PendingCalls::add(const std::shared_ptr<CallState>& call) {
  std::lock_guard lock(mutex_);
  // Pruning on each addition keeps ended calls from piling up in a long-lived runtime.
  std::erase_if(calls_, [](const std::weak_ptr<CallState>& weak) {
    auto state = weak.lock();
    return !state || state->settled();
  });
  calls_.push_back(call);
}

void PendingCalls::shutdown() {
  std::vector<std::weak_ptr<CallState>> calls;
  {
    std::lock_guard lock(mutex_);
    // Swapped out so that release_waiter, which destroys handlers and runs host callbacks, isn't
    // called under this lock.
    calls.swap(calls_);
  }
  for (const auto& weak : calls)
    if (auto state = weak.lock()) state->release_waiter();
}

}  // namespace zembrot::ffi::local_server

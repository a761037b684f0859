// The background loop: a pass at once, then one every tick; each pass checks when the
// schedule says so and puts in place the staged updates of apps that have quit.

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "engine/engine.h"
#include "schedule/schedule.h"
#include "zembrot/handshake.h"

namespace pello::engine {

Task<void> Engine::run() const {
  for (;;) {
    auto passing = tick();
    co_await std::move(passing);
    // The engine object is gone: no more passes. A loop asleep at that moment is
    // destroyed with the runtime instead.
    if (inner_->released) co_return;
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor,
                                    inner_->tick_interval.load());
    co_await timer.async_wait(boost::asio::use_awaitable);
  }
}

Task<void> Engine::tick() const {
  bool due = false;
  {
    std::lock_guard hold(inner_->state_lock);
    due = zembrot::now() >= schedule::next_check(inner_->state);
  }
  // A failed check records itself in the catalog status and the back-off.
  if (due) {
    auto checking = check_and_update();
    (void)co_await std::move(checking);
  }
  auto applying = apply_staged();
  co_await std::move(applying);
}

}  // namespace pello::engine

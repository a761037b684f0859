#pragma once
// Runs an operation on an object's strand while its caller waits on its own executor.
//
// Asio's own bridge for this (co_spawn onto the strand, awaited with use_awaitable) carries
// the caller's cancellation to the strand as a queued job holding a raw pointer into the
// caller's cancellation slot. When the operation finishes first, the caller resumes, its
// slot is cleared, and the queued job then emits through freed memory. Here the job owns
// what it emits through, and the signal is emitted on the strand only.

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <memory>
#include <utility>

namespace zembrot::kit::support {

// How an operation of type awaitable<T> completes.
template <class T>
struct CompletionOf {
  using type = void(std::exception_ptr, T);
};
template <>
struct CompletionOf<void> {
  using type = void(std::exception_ptr);
};

// The caller's cancellation reaches the operation, and only it.
template <class T, class Strand>
boost::asio::awaitable<T> onStrand(Strand strand, boost::asio::awaitable<T> operation) {
  namespace asio = boost::asio;
  // Touched on the strand only; shared by the operation's completion and every
  // cancellation on its way, so that none of them outlives the signal.
  struct Running {
    asio::cancellation_signal signal;
    bool finished = false;
  };
  using Signature = typename CompletionOf<T>::type;
  auto running = std::make_shared<Running>();
  auto start = [strand, running, operation = std::move(operation)](auto handler) mutable {
    auto slot = asio::get_associated_cancellation_slot(handler);
    if (slot.is_connected()) {
      slot.assign([strand, running](asio::cancellation_type type) {
        asio::post(strand, [running, type] {
          if (!running->finished) running->signal.emit(type);
        });
      });
    }
    asio::post(strand, [strand, running, operation = std::move(operation),
                        handler = std::move(handler)]() mutable {
      auto finish = [running, handler = std::move(handler)](std::exception_ptr failure,
                                                            auto... value) mutable {
        running->finished = true;
        auto executor = asio::get_associated_executor(handler);
        asio::dispatch(executor, [handler = std::move(handler), failure,
                                  ... value = std::move(value)]() mutable {
          std::move(handler)(failure, std::move(value)...);
        });
      };
      asio::co_spawn(strand, std::move(operation),
                     asio::bind_cancellation_slot(running->signal.slot(), std::move(finish)));
    });
  };
  auto waiting = asio::async_initiate<const asio::use_awaitable_t<>, Signature>(
      std::move(start), asio::use_awaitable);
  co_return co_await std::move(waiting);
}

}  // namespace zembrot::kit::support

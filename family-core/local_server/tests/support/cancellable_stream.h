#pragma once
// beast::test::stream ignores per-operation cancellation, which a real socket honours
// (a read raced against a timer with `||` is cancelled when the timer wins). This wrapper
// gives a test stream that property: a cancelled read completes at once with
// operation_aborted, while the read underneath stays pending and whatever it brings is
// kept for the next read.

#include <array>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/_experimental/test/stream.hpp>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zembrot::test_support {

class CancellableStream {
 public:
  using executor_type = boost::beast::test::stream::executor_type;

  explicit CancellableStream(boost::beast::test::stream& inner) : inner_(inner), state_(std::make_shared<State>()) {}

  executor_type get_executor() { return inner_.get_executor(); }

  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return inner_.async_write_some(buffers, std::forward<Token>(token));
  }

  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    namespace asio = boost::asio;
    return asio::async_initiate<Token, void(boost::beast::error_code, std::size_t)>(
        [this](auto handler, const MutableBuffers& buffers) {
          auto executor = asio::get_associated_executor(handler, get_executor());
          auto slot = asio::get_associated_cancellation_slot(handler);
          State& s = *state_;
          s.buffers.assign(asio::buffer_sequence_begin(buffers), asio::buffer_sequence_end(buffers));
          s.waiter = [handler = std::move(handler), executor](boost::beast::error_code ec, std::size_t n) mutable {
            asio::post(executor, [handler = std::move(handler), ec, n]() mutable { std::move(handler)(ec, n); });
          };
          if (slot.is_connected()) {
            s.slot = slot;
            slot.assign([weak = std::weak_ptr<State>(state_)](asio::cancellation_type type) {
              auto state = weak.lock();
              if (!state || type == asio::cancellation_type::none || !state->waiter) return;
              state->slot = {};
              std::exchange(state->waiter, nullptr)(asio::error::operation_aborted, 0);
            });
          }
          serve();
        },
        token, buffers);
  }

  bool read_pending() const { return static_cast<bool>(state_->waiter); }

 private:
  struct State {
    std::string pending;              // delivered underneath, not yet taken by a read
    boost::beast::error_code error;   // the stream underneath failed; reported after the bytes
    bool busy = false;                // a read underneath is outstanding
    std::array<char, 512> scratch{};
    std::vector<boost::asio::mutable_buffer> buffers;
    std::move_only_function<void(boost::beast::error_code, std::size_t)> waiter;
    boost::asio::cancellation_slot slot;
  };

  // Hands the waiting read what there is, or starts a read underneath.
  void serve() {
    State& s = *state_;
    if (!s.waiter) return;
    if (!s.pending.empty() || s.error) {
      std::size_t n = boost::asio::buffer_copy(s.buffers, boost::asio::buffer(s.pending));
      s.pending.erase(0, n);
      auto ec = n == 0 ? s.error : boost::beast::error_code();
      if (s.slot.is_connected()) s.slot.clear();
      s.slot = {};
      std::exchange(s.waiter, nullptr)(ec, n);
      return;
    }
    if (s.busy) return;
    s.busy = true;
    inner_.async_read_some(boost::asio::buffer(s.scratch),
                           [this, weak = std::weak_ptr<State>(state_)](boost::beast::error_code ec, std::size_t n) {
                             auto state = weak.lock();
                             if (!state) return;
                             state->busy = false;
                             state->pending.append(state->scratch.data(), n);
                             if (ec) state->error = ec;
                             serve();
                           });
  }

  boost::beast::test::stream& inner_;
  std::shared_ptr<State> state_;
};

}  // namespace zembrot::test_support

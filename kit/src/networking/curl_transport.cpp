#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "networking/curl_transfer.h"
#include "networking/curl_worker.h"

namespace asio = boost::asio;

namespace zembrot::kit {

namespace {

// Hands the outcome to the waiting coroutine on its own executor, keeping that executor
// busy until then so its io_context does not run out of work while curl is at it.
template <class Handler>
class PostedCompletion final : public curl::Completion {
 public:
  explicit PostedCompletion(Handler handler)
      : handler_(std::move(handler)),
        slot_(asio::get_associated_cancellation_slot(handler_)),
        work_(asio::make_work_guard(asio::get_associated_executor(handler_))) {}

  void complete(curl::Outcome outcome) override {
    auto executor = work_.get_executor();
    asio::post(executor, [handler = std::move(handler_), slot = slot_,
                          outcome = std::move(outcome)]() mutable {
      // The request is over: later cancellations have nothing to stop.
      if (slot.is_connected()) slot.clear();
      std::move(handler)(std::move(outcome));
    });
    work_.reset();
  }

 private:
  Handler handler_;
  asio::cancellation_slot slot_;
  asio::executor_work_guard<asio::associated_executor_t<Handler>> work_;
};

}  // namespace

CurlTransport::CurlTransport() : CurlTransport(Options{}) {}

CurlTransport::CurlTransport(Options options)
    : options_(std::move(options)), worker_(std::make_shared<Worker>()) {}

CurlTransport::~CurlTransport() { worker_->stop(); }

asio::awaitable<std::expected<HTTPResult, URLError>> CurlTransport::send(URLRequest request) {
  auto prepared = curl::prepare(request, options_);
  if (!prepared) co_return std::unexpected(prepared.error());

  auto initiation = [worker = worker_](auto handler, std::shared_ptr<curl::Transfer> transfer) {
    using Handler = decltype(handler);
    auto slot = asio::get_associated_cancellation_slot(handler);
    if (slot.is_connected()) {
      slot.assign([worker, weak = std::weak_ptr(transfer)](asio::cancellation_type) {
        if (auto transfer = weak.lock()) {
          transfer->cancelled.store(true);
          worker->wake();
        }
      });
    }
    transfer->completion = std::make_unique<PostedCompletion<Handler>>(std::move(handler));
    worker->submit(std::move(transfer));
  };
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable),
                                          void(std::expected<HTTPResult, URLError>)>(
      initiation, asio::use_awaitable, std::move(*prepared));
}

}  // namespace zembrot::kit

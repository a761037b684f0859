/*
 * Sends a request through a curl worker and hands the outcome back to the awaiting coroutine. The
 * constructor creates one worker from the options, send() turns each request into a transfer and
 * queues it there, and the destructor stops the worker.
 */
#include <boost/asio/use_awaitable.hpp>
#include <algorithm>
#include <cmath>

#include "networking/curl_transfer.h"
#include "zembrot/curl_async.h"

namespace zembrot::kit {

namespace {

std::shared_ptr<zembrot::curl::Worker> makeWorker(const CurlTransport::Options& options) {
  // Pooled connections are closed once nothing has run for the idle lifetime.
  double wanted = std::ceil(options.idleConnectionLifetime.count() * 1000);
  // Whole milliseconds, rounded up and kept between 1 and 1e9: 0.0004 gives 1 and 2.5 gives 2500.
  // A zero, negative or NaN lifetime fails the comparison and becomes 1 too.
  auto close = std::chrono::milliseconds(wanted >= 1 ? static_cast<long>(std::min(wanted, 1e9)) : 1L);
  auto worker = zembrot::curl::Worker::create({.thread_name = "zembrot-kit", .idle_connection_close = close});
  return worker ? std::move(*worker) : nullptr;
}

}  // namespace

CurlTransport::CurlTransport() : CurlTransport(Options{}) {}

// The worker reads options_, as the parameter is already moved from, so options_ must be declared
// before worker_.
CurlTransport::CurlTransport(Options options)
    : options_(std::move(options)), worker_(makeWorker(options_)) {}

CurlTransport::~CurlTransport() {
  if (worker_) worker_->stop();
}

boost::asio::awaitable<std::expected<HTTPResult, URLError>> CurlTransport::send(URLRequest request) {
  if (!worker_) co_return std::unexpected(URLError{URLError::Code::unknown});
  auto prepared = curl::prepare(request, options_);
  if (!prepared) co_return std::unexpected(prepared.error());
  // Named rather than built inside the co_await expression: g++ 12 can destroy such
  // temporaries twice.
  std::shared_ptr<zembrot::curl::Delivering<curl::Outcome>> transfer = std::move(*prepared);
  auto waiting = zembrot::curl::async_send<curl::Outcome>(worker_, std::move(transfer),
                                                          boost::asio::use_awaitable);
  curl::Outcome outcome = co_await std::move(waiting);
  co_return outcome;
}

}  // namespace zembrot::kit

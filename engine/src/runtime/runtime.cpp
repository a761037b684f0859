#include "runtime/runtime.h"

#include <exception>
#include <latch>
#include <system_error>

#include "zembrot/thread_name.h"

namespace pello::runtime {

Runtime::Runtime() = default;

std::expected<std::unique_ptr<Runtime>, std::string> Runtime::create() {
  std::unique_ptr<Runtime> runtime;
  try {
    runtime.reset(new Runtime());
    unsigned cores = std::thread::hardware_concurrency();
    runtime->start(2 * static_cast<std::size_t>(cores == 0 ? 1 : cores));
  } catch (const std::exception& e) {
    // The destructor joins whatever did start.
    return std::unexpected(std::string(e.what()));
  }
  return runtime;
}

void Runtime::start(std::size_t pool_size) {
  work_.emplace(io_.get_executor());
  // A pool without threads of its own, so that we can name the threads that serve it.
  pool_ = std::make_unique<boost::asio::thread_pool>(0);
  threads_.reserve(worker_threads + pool_size);
  std::latch named(static_cast<std::ptrdiff_t>(worker_threads + pool_size));
  std::size_t started = 0;
  try {
    for (std::size_t i = 0; i < worker_threads; ++i, ++started)
      threads_.emplace_back([this, &named] {
        zembrot::set_thread_name(thread_name);
        named.count_down();
        io_.run();
      });
    for (std::size_t i = 0; i < pool_size; ++i, ++started)
      threads_.emplace_back([this, &named] {
        zembrot::set_thread_name(thread_name);
        named.count_down();
        pool_->attach();
      });
  } catch (...) {
    // The threads that run must not wait on a latch that can no longer reach zero.
    named.count_down(static_cast<std::ptrdiff_t>(worker_threads + pool_size - started));
    named.wait();
    throw;
  }
  named.wait();
  pool_threads_ = pool_size;
}

bool Runtime::running_in_this_thread() {
  return io_.get_executor().running_in_this_thread() ||
         (pool_ && pool_->get_executor().running_in_this_thread());
}

void Runtime::shutdown() {
  work_.reset();
  io_.stop();
  if (pool_) pool_->stop();
  for (std::thread& thread : threads_)
    if (thread.joinable()) thread.join();
  threads_.clear();
  // Handlers still queued on the pool (and the routines waiting for them) go first,
  // while the io_context their timers and sockets belong to is still there.
  pool_.reset();
}

Runtime::~Runtime() { shutdown(); }

}  // namespace pello::runtime

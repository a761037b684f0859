#pragma once
// The engine's task runtime: one io_context run by exactly two threads for the engine's
// routines, and a pool for blocking work (files, archives, signatures, child
// processes). Every thread is named "zembrot-pello".
//
// Shutting down stops both, joins every thread and then destroys the pool and the
// io_context; routines still suspended die then, and their frames release only what
// they own (their copy of the engine handle).

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace pello::runtime {

inline constexpr const char* thread_name = "zembrot-pello";
inline constexpr std::size_t worker_threads = 2;

class Runtime {
 public:
  // Starts the threads; all are named before this returns. A failure (no thread could
  // be started) is the system's text.
  static std::expected<std::unique_ptr<Runtime>, std::string> create();
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::io_context::executor_type executor() { return io_.get_executor(); }
  boost::asio::thread_pool::executor_type pool_executor() { return pool_->get_executor(); }

  // Whether the calling thread is one of the runtime's (a routine or a blocking job).
  bool running_in_this_thread();

  // Starts a routine and lets go of it. `make` returns a boost::asio::awaitable; it is
  // kept alive (with everything it captured) until the routine ends or dies.
  template <class F>
  void spawn(F&& make) {
    boost::asio::co_spawn(io_, std::forward<F>(make), boost::asio::detached);
  }

  std::size_t pool_threads() const { return pool_threads_; }

 private:
  Runtime();
  void start(std::size_t pool_size);
  void shutdown();

  // Destroyed last: suspended routines die with it, after the pool is gone.
  boost::asio::io_context io_{static_cast<int>(worker_threads)};
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  std::unique_ptr<boost::asio::thread_pool> pool_;
  std::vector<std::thread> threads_;
  std::size_t pool_threads_ = 0;
};

}  // namespace pello::runtime

#pragma once
// Running one blocking step (files, archives, signatures, installer calls) on the
// runtime's pool for blocking work, so the two worker threads never wait on a disk or a
// child process.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <expected>
#include <string>
#include <type_traits>

#include "engine/engine.h"
#include "pello/engine.h"

namespace pello::engine {

// Runs `job` (no arguments, returning std::expected<T, PelloError>) once on `pool` and
// resumes the caller on its own executor with the job's result. A job that throws, or
// whose wait is cancelled, gives `Install` "a background task failed: <what>" with
// rolledBack false.
template <class Job>
Task<std::invoke_result_t<Job&>> blocking(boost::asio::thread_pool::executor_type pool, Job job) {
  using Result = std::invoke_result_t<Job&>;
  static_assert(std::is_same_v<typename Result::error_type, PelloError>,
                "a blocking job returns std::expected<T, PelloError>");
  std::string failure;
  try {
    // Named before the co_await: g++ 12 destroys a capturing lambda written inside the
    // co_await expression twice.
    auto run = [job = std::move(job)]() mutable -> boost::asio::awaitable<Result> { co_return job(); };
    auto running = boost::asio::co_spawn(pool, std::move(run), boost::asio::use_awaitable);
    co_return co_await std::move(running);
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "an unknown exception";
  }
  co_return std::unexpected(
      PelloError(PelloError::Install{"a background task failed: " + failure, false}));
}

}  // namespace pello::engine

#pragma once
// Runs one awaitable to its end and answers its result: on a fresh io_context, or on a
// given one (run until it has no more work, then made ready to run again).

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <exception>
#include <optional>

namespace zembrot::kit::testing {

template <class T>
T runAwaitable(boost::asio::io_context& context, boost::asio::awaitable<T> awaitable) {
  std::optional<T> result;
  std::exception_ptr failure;
  boost::asio::co_spawn(context, std::move(awaitable), [&](std::exception_ptr e, T value) {
    failure = e;
    if (!e) result.emplace(std::move(value));
  });
  context.restart();
  context.run();
  if (failure) std::rethrow_exception(failure);
  return std::move(*result);
}

inline void runAwaitable(boost::asio::io_context& context, boost::asio::awaitable<void> awaitable) {
  std::exception_ptr failure;
  boost::asio::co_spawn(context, std::move(awaitable), [&](std::exception_ptr e) { failure = e; });
  context.restart();
  context.run();
  if (failure) std::rethrow_exception(failure);
}

template <class T>
T runAwaitable(boost::asio::awaitable<T> awaitable) {
  boost::asio::io_context context;
  return runAwaitable(context, std::move(awaitable));
}

}  // namespace zembrot::kit::testing

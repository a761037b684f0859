#pragma once
// The background loop's seams for tests: a short pause between passes and a fake
// power-supply tree. The clock itself is zembrot::set_test_clock.

#include <chrono>
#include <filesystem>

#include "pello/engine.h"

namespace pello::testing {

void set_tick_interval(PelloEngine& engine, std::chrono::milliseconds interval);
void set_power_root(PelloEngine& engine, const std::filesystem::path& root);

}  // namespace pello::testing

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "ffi/access.h"

namespace pello::testing {

// Runs one routine of the engine on its runtime and waits for its result: `make` gets
// the engine handle and returns the routine's awaitable.
template <class Make>
auto run_routine(PelloEngine& engine, Make make) {
  engine::Engine handle = ffi::Access::engine(engine);
  auto routine = [handle, make = std::move(make)]() { return make(handle); };
  return boost::asio::co_spawn(ffi::Access::runtime(engine).executor(), std::move(routine),
                               boost::asio::use_future)
      .get();
}

}  // namespace pello::testing

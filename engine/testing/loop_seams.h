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

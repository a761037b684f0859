#include <algorithm>
#include <vector>

#include "zembrot/power.h"

namespace zembrot {
namespace {

namespace fs = std::filesystem;
using power::integer_value;
using power::value;

// Supplies of scope "Device" power a mouse or a headset, not this machine.
bool powers_system(const fs::path& supply) { return value(supply, "scope") != "Device"; }

bool is_external(const fs::path& supply) {
  auto type = value(supply, "type");
  return type && (*type == "Mains" || type->starts_with("USB")) && powers_system(supply);
}

bool is_system_battery(const fs::path& supply) {
  return value(supply, "type") == "Battery" && powers_system(supply) &&
         integer_value(supply, "present") != 0;
}

// now × 100 / full, truncated toward zero, clamped to 0..100. Wide arithmetic so that
// absurd counter values cannot overflow.
std::optional<std::uint8_t> ratio(std::optional<std::int64_t> now, std::optional<std::int64_t> full) {
  if (!now || !full || *full <= 0) return std::nullopt;
  __int128 percent = static_cast<__int128>(*now) * 100 / *full;
  return static_cast<std::uint8_t>(std::clamp<__int128>(percent, 0, 100));
}

std::optional<std::uint8_t> battery_percent(const fs::path& battery) {
  if (auto capacity = integer_value(battery, "capacity"))
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(*capacity, 0, 100));
  if (auto energy = ratio(integer_value(battery, "energy_now"), integer_value(battery, "energy_full")))
    return energy;
  return ratio(integer_value(battery, "charge_now"), integer_value(battery, "charge_full"));
}

}  // namespace

PowerStatus power_status(const fs::path& root) {
  std::vector<fs::path> supplies;
  std::error_code error;
  fs::directory_iterator it(root, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error))
    supplies.push_back(it->path());
  std::sort(supplies.begin(), supplies.end());

  PowerStatus status;
  bool external_online = false, discharging = false;
  for (const auto& supply : supplies) {
    if (is_external(supply)) {
      external_online = external_online || integer_value(supply, "online") == 1;
    } else if (is_system_battery(supply)) {
      discharging = discharging || value(supply, "status") == "Discharging";
      // Each battery replaces the reading of the one before: the last one decides.
      status.batteryPercent = battery_percent(supply);
    }
  }
  if (external_online)
    status.onBattery = false;
  else if (discharging)
    status.onBattery = true;
  return status;
}

}  // namespace zembrot

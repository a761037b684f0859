#pragma once
// Whether the machine runs on battery, and how full its battery is, read from the
// kernel's power-supply tree.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zembrot {

struct PowerStatus {
  // True when no mains or USB supply is online and a system battery discharges; none
  // when the tree says neither.
  std::optional<bool> onBattery;
  // 0..100, from the last system battery in name order; none when it has no readable
  // charge or there is no battery.
  std::optional<std::uint8_t> batteryPercent;
  bool operator==(const PowerStatus&) const = default;
};

namespace power {

inline constexpr std::string_view kDefaultRoot = "/sys/class/power_supply";

// The text of one attribute file of a supply, without its final line break; none when it
// cannot be read.
std::optional<std::string> value(const std::filesystem::path& supply, std::string_view attribute);

// The attribute as an exact signed 64-bit decimal ("-" allowed, nothing else around it).
std::optional<std::int64_t> integer_value(const std::filesystem::path& supply,
                                          std::string_view attribute);

}  // namespace power

// Reads the tree under `root` afresh; nothing is kept between calls.
PowerStatus power_status(const std::filesystem::path& root = std::filesystem::path(power::kDefaultRoot));

}  // namespace zembrot

/*
 * Checks how power_status turns a folder of power supplies, each a folder of small text
 * attributes, into an on-battery answer and a percentage, either of which may stay unset. The
 * fixture gives each test its own temporary directory, and build writes a described tree below it
 * and returns the path to read. A table of cases covers which supplies count and how the
 * percentage is worked out. The remaining tests cover a missing root, linked supplies and the
 * readers of single attributes.
 */
#include "zembrot/power.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace zembrot {
namespace {

namespace fs = std::filesystem;

using Attributes = std::map<std::string, std::string>;
using Tree = std::map<std::string, Attributes>;  // supply name → attribute files

class PowerTree : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zembrot-power-XXXXXX";
    // mkdtemp replaces the X's in place, so the pattern has to be a writable array, and root_ can
    // take the name only after the call has succeeded.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  // Each attribute is written the way the kernel does: its value and a line break.
  fs::path build(const std::string& name, const Tree& tree) {
    fs::path root = root_ / name;
    // Made even when the tree has no supplies, so the "empty root" case reads an existing folder
    // with nothing in it, unlike the test of a missing root.
    fs::create_directories(root);
    for (const auto& [supply, attributes] : tree) {
      fs::create_directories(root / supply);
      // Each stream is a temporary that closes at the end of its statement, so the files are
      // complete on disk before the caller reads them.
      for (const auto& [attribute, text] : attributes)
        std::ofstream(root / supply / attribute) << text << "\n";
    }
    return root;
  }

  fs::path root_;
};

const Attributes kMainsOn = {{"type", "Mains"}, {"online", "1"}};
const Attributes kMainsOff = {{"type", "Mains"}, {"online", "0"}};

// Always writes present as 1 and a capacity, so cases about an absent battery, a missing attribute
// or energy and charge counters spell out their attributes instead.
Attributes battery(std::string status, std::string capacity) {
  return {{"type", "Battery"}, {"present", "1"}, {"status", status}, {"capacity", capacity}};
}

TEST_F(PowerTree, Cases) {
  struct Case {
    const char* what;
    Tree tree;
    // nullopt means the answer must stay unset, which differs from false here and from 0 in the
    // percentage.
    std::optional<bool> on_battery;
    std::optional<int> percent;
  };
  // The counters are worked out as now * 100 / full: 120 of 100 gives 120, clamped to 100, and
  // 2999 of 6000 gives 49.98, cut to 49. A capacity of -5 is clamped to 0, while
  // 9223372036854775808, one above the largest signed 64-bit integer, is dropped. With two
  // batteries the last name decides even when it has no capacity: the 40 of BAT0 isn't used as a
  // fallback.
  const std::vector<Case> cases = {
      {"empty root", {}, std::nullopt, std::nullopt},
      {"mains online, charging", {{"AC", kMainsOn}, {"BAT0", battery("Charging", "80")}}, false, 80},
      {"mains offline, discharging",
       {{"AC", kMainsOff}, {"BAT0", battery("Discharging", "47")}},
       true,
       47},
      {"USB-C supply online counts as external",
       {{"ucsi-source-psy-USBC000:001", {{"type", "USB"}, {"online", "1"}}},
        {"BAT0", battery("Discharging", "47")}},
       false,
       47},
      {"a device's USB supply does not power the machine",
       {{"hidpp", {{"type", "USB"}, {"scope", "Device"}, {"online", "1"}}},
        {"BAT0", battery("Discharging", "47")}},
       true,
       47},
      {"energy counters, clamped",
       {{"BAT0", {{"type", "Battery"}, {"energy_now", "120"}, {"energy_full", "100"}}}},
       std::nullopt,
       100},
      {"charge counters, truncated",
       {{"BAT0", {{"type", "Battery"}, {"charge_now", "2999"}, {"charge_full", "6000"}}}},
       std::nullopt,
       49},
      {"full of 0 gives no percentage",
       {{"BAT0", {{"type", "Battery"}, {"energy_now", "5"}, {"energy_full", "0"}}}},
       std::nullopt,
       std::nullopt},
      {"negative capacity", {{"BAT0", battery("Unknown", "-5")}}, std::nullopt, 0},
      {"capacity not an exact 64-bit integer counts as missing",
       {{"BAT0", battery("Unknown", "9223372036854775808")}},
       std::nullopt,
       std::nullopt},
      {"capacity with trailing text counts as missing",
       {{"BAT0", battery("Unknown", "50%")}},
       std::nullopt,
       std::nullopt},
      {"absent battery skipped",
       {{"BAT0", {{"type", "Battery"}, {"present", "0"}, {"status", "Discharging"}, {"capacity", "30"}}}},
       std::nullopt,
       std::nullopt},
      {"battery without present counts",
       {{"BAT0", {{"type", "Battery"}, {"status", "Discharging"}, {"capacity", "30"}}}},
       true,
       30},
      {"device-scope battery alone",
       {{"hid-mouse", {{"type", "Battery"}, {"scope", "Device"}, {"status", "Discharging"}, {"capacity", "10"}}}},
       std::nullopt,
       std::nullopt},
      {"a UPS never sets the percentage",
       {{"ups", {{"type", "UPS"}, {"status", "Discharging"}, {"capacity", "10"}}}},
       std::nullopt,
       std::nullopt},
      {"two batteries: the last in name order decides",
       {{"BAT1", battery("Unknown", "60")}, {"BAT0", battery("Unknown", "40")}},
       std::nullopt,
       60},
      {"two batteries, the last unreadable",
       {{"BAT0", battery("Unknown", "40")}, {"BAT1", {{"type", "Battery"}}}},
       std::nullopt,
       std::nullopt},
  };
  int index = 0;
  for (const auto& c : cases) {
    // A new folder for each case keeps the supplies of earlier cases out of the reading.
    PowerStatus status = power_status(build(std::to_string(index++), c.tree));
    EXPECT_EQ(status.onBattery, c.on_battery) << c.what;
    std::optional<int> percent;
    if (status.batteryPercent) percent = *status.batteryPercent;
    EXPECT_EQ(percent, c.percent) << c.what;
  }
}

TEST_F(PowerTree, MissingRootReadsAsNothing) {
  EXPECT_EQ(power_status(root_ / "absent"), PowerStatus{});
}

// The kernel's tree holds links to the supplies' device folders.
TEST_F(PowerTree, FollowsSymbolicLinksAndReadsAfresh) {
  // The real folder lies outside the root that is read, so BAT0 can be found only through the
  // link.
  fs::path devices = build("devices", {{"BAT0", battery("Discharging", "47")}});
  fs::path root = root_ / "class";
  fs::create_directories(root);
  fs::create_directory_symlink(devices / "BAT0", root / "BAT0");
  EXPECT_EQ(power_status(root), (PowerStatus{true, 47}));
  // Opening the stream truncates the file, so 46 replaces 47; a reading kept from the first call
  // would fail the next check.
  std::ofstream(devices / "BAT0" / "capacity") << "46\n";
  EXPECT_EQ(power_status(root), (PowerStatus{true, 46}));
}

TEST_F(PowerTree, AttributeReader) {
  fs::path supply = build("attrs", {{"X", {{"plain", "Discharging"}, {"neg", "-12"}, {"spaced", " 3"}}}}) / "X";
  // Written directly because build adds a line break of its own to the text it is given.
  std::ofstream(supply / "two-lines") << "a\n\n";
  EXPECT_EQ(power::value(supply, "plain"), "Discharging");
  EXPECT_EQ(power::value(supply, "two-lines"), "a\n");  // only the final line break goes
  EXPECT_EQ(power::value(supply, "absent"), std::nullopt);
  EXPECT_EQ(power::integer_value(supply, "neg"), -12);
  // A minus sign is accepted, but a leading space makes the whole value unreadable as an integer;
  // it isn't trimmed.
  EXPECT_EQ(power::integer_value(supply, "spaced"), std::nullopt);
  EXPECT_EQ(power::integer_value(supply, "plain"), std::nullopt);
}

}  // namespace
}  // namespace zembrot

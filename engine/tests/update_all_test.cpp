// Update all: when an automatic run waits (metered network, low power, battery) over
// fake power-supply trees, and what it delivers when it doesn't; a user's run never
// waits.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "fixture_catalog.h"
#include "loop_seams.h"
#include "state_hook.h"
#include "test_engine.h"

namespace pello {
namespace {

namespace fs = std::filesystem;
using testing::make_catalog;
using testing::make_listing;
using testing::make_release;
using testing::TempDir;
using Supply = std::map<std::string, std::string>;  // attribute file -> its text

// Makes the root even when there are no supplies, so a row without any gets an empty folder rather
// than a missing one. Each supply becomes a folder with one file per attribute, the text ending in
// a newline as in sysfs.
void lay_out(const fs::path& root, const std::map<std::string, Supply>& supplies) {
  fs::create_directories(root);
  for (const auto& [name, attributes] : supplies) {
    fs::create_directories(root / name);
    for (const auto& [attribute, text] : attributes) testing::write_text(root / name / attribute, text + "\n");
  }
}

// The products whose delivery ran: each reports its end with an event naming it.
std::set<std::string> delivered(const std::vector<PelloEvent>& events) {
  std::set<std::string> out;
  for (const PelloEvent& event : events) {
    // A failed delivery counts like a finced one, so the set tells which products were tried, not
    // whether their update worked.
    if (const auto* e = std::get_if<event::failed>(&event)) out.insert(e->productId);
    if (const auto* e = std::get_if<event::updated>(&event)) out.insert(e->productId);
    if (const auto* e = std::get_if<event::staged>(&event)) out.insert(e->productId);
  }
  return out;
}

// Each row gets its own engine and folder and goes through two runs: an automatic one, which must
// wait for the expected reason or deliver, then a user's run under the same conditions, which must
// deliver everything.
TEST(UpdateAll, DeferralOfAnAutomaticRun) {
  const Supply ac_online{{"type", "Mains"}, {"online", "1"}};
  const Supply ac_offline{{"type", "Mains"}, {"online", "0"}};
  auto battery = [](std::optional<int> percent, std::string scope = "System") {
    Supply s{{"type", "Battery"}, {"present", "1"}, {"status", "Discharging"}, {"scope", scope}};
    // Without a percentage the capacity file is left out altogether, rather than written empty.
    if (percent) s["capacity"] = std::to_string(*percent);
    return s;
  };
  struct Row {
    const char* what;
    SystemConditions conditions;
    std::map<std::string, Supply> sysfs;
    bool metered_allowed = false;
    bool battery_allowed = true;
    // Empty means the automatic run goes ahead.
    std::optional<Deferral> deferral;
  };
  // The rows pin down the limits and which reason wins. Metered is reported ahead of battery when
  // both apply. Low power makes the run wait even on mains with battery updates allowed. A
  // discharging battery at 19 % waits and one at 20 % doesn't, while an unknown charge is no
  // reason to wait. With battery updates off, 80 % waits too, but a battery of scope "Device"
  // doesn't count at all. In the last row the tree's 5 % would cause a wait if it were read.
  const Row rows[] = {
      {"metered", {true, std::nullopt, std::nullopt, std::nullopt}, {}, false, true, Deferral::metered},
      {"metered allowed", {true, std::nullopt, std::nullopt, std::nullopt}, {}, true, true, std::nullopt},
      {"metered on battery, both off", {true, true, std::nullopt, std::nullopt}, {}, false, false,
       Deferral::metered},
      {"low power on mains", {std::nullopt, std::nullopt, std::nullopt, true},
       {{"AC", ac_online}}, false, true, Deferral::battery},
      {"discharging at 19 %", {}, {{"AC", ac_offline}, {"BAT0", battery(19)}}, false, true,
       Deferral::battery},
      {"discharging at 20 %", {}, {{"AC", ac_offline}, {"BAT0", battery(20)}}, false, true,
       std::nullopt},
      {"discharging, no capacity file", {}, {{"AC", ac_offline}, {"BAT0", battery(std::nullopt)}},
       false, true, std::nullopt},
      {"discharging, battery updates off", {}, {{"BAT0", battery(80)}}, false, false, Deferral::battery},
      {"only a device's battery", {}, {{"hidpp_battery_0", battery(5, "Device")}}, false, false,
       std::nullopt},
      {"onBattery given without percent; sysfs not read", {std::nullopt, true, std::nullopt, std::nullopt},
       {{"BAT0", battery(5)}}, false, true, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    const fs::path data = dir.path() / "data";
    // Two installed apps with an update each; automatic updates are off for "maps".
    testing::write_cached_catalog(
        data, make_catalog({make_listing("maps", {make_release("2.0.0")}),
                            make_listing("notes", {make_release("2.0.0")})}));
    PelloConfig config = testing::test_config(data);
    config.trustedKeys = {UpdateKey{"maps", SignatureScheme::ed25519, "key"},
                          UpdateKey{"notes", SignatureScheme::ed25519, "key"}};
    // Declared before the engine, so it is destroyed after it.
    testing::TestServices fakes;
    auto e = testing::make_engine(config, fakes);
    lay_out(dir.path() / "power", row.sysfs);
    // Points the engine at this row's tree, so the power supplies of the machine running the test
    // don't decide the result.
    testing::set_power_root(*e, dir.path() / "power");
    // Puts both apps at 1.0.0 in the receipts and in the installations, with the same path in
    // each, against the catalog's 2.0.0.
    testing::set_state(*e, [](engine::State& state) {
      for (const char* id : {"maps", "notes"}) {
        library::Receipt r;
        r.productId = id;
        r.path = std::string("/opt/apps/") + id + ".AppImage";
        r.version = "1.0.0";
        state.library.receipts.emplace(id, r);
        state.installations.emplace(
            id, install::Installation{id, std::string("org.example.") + id, "1.0.0", r.path,
                                      std::nullopt, true, InstallSource::pello});
      }
    });
    // Changes a copy of the current settings, so the ones the row doesn't name keep their values.
    PelloSettings settings = e->settings();
    settings.updatesOnMeteredConnections = row.metered_allowed;
    settings.updatesOnBattery = row.battery_allowed;
    e->setSettings(settings);
    e->setAppSettings("maps", false, std::nullopt);
    e->setConditions(row.conditions);
    (void)testing::drain(*e);

    auto run = [&](bool user) {
      return testing::run_routine(*e, [user](const engine::Engine& engine) { return engine.update_all(user); });
    };
    auto deferral = [&] {
      std::optional<Deferral> out;
      // `set_state` serves as a reader here: the callback copies the field out and changes
      // nothing.
      testing::set_state(*e, [&](engine::State& state) { out = state.deferral; });
      return out;
    };

    auto results = run(false);
    std::vector<PelloEvent> events = testing::drain(*e);
    EXPECT_EQ(deferral(), row.deferral);
    if (row.deferral) {
      EXPECT_TRUE(results.empty());
      // Waiting shows as exactly one `changed` event, with no delivery started.
      EXPECT_EQ(events, std::vector<PelloEvent>{event::changed{}});
    } else {
      // ASSERT rather than EXPECT, because the next line reads the first result; a failure here
      // ends the whole test, not just this row.
      ASSERT_EQ(results.size(), 1u);
      EXPECT_EQ(results[0].first, "notes");
      EXPECT_EQ(delivered(events), std::set<std::string>{"notes"});
    }

    // The user's run delivers every offered update and leaves no reason to wait.
    results = run(true);
    // Both are expected even in rows whose automatic run already took "notes", so that run must
    // leave its update on offer. "maps" comes too, although its automatic updates are off.
    EXPECT_EQ(results.size(), 2u);
    EXPECT_EQ(delivered(testing::drain(*e)), (std::set<std::string>{"maps", "notes"}));
    // In the rows that waited, this shows that the user's run clears the reason the automatic run
    // left behind.
    EXPECT_EQ(deferral(), std::nullopt);
  }
}

}  // namespace
}  // namespace pello

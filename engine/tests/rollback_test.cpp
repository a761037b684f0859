// Rollback asked by the user: what it refuses, with which events, and what a successful
// one leaves in the receipt, the installations and the backups folder.

#include <gtest/gtest.h>

#include <functional>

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
using Events = std::vector<PelloEvent>;

// Each row prepares an installed 2.0.0 with a backup of 1.0.0, asks for a rollback and compares
// the result and the exact events. Refusals must leave the backup usable, while a success must use
// it up.
TEST(Rollback, RefusalsAndSuccess) {
  struct Row {
    const char* what;
    // Empty when the row keeps the usual state, which is why it is tested before the call.
    std::function<void(engine::State&)> change;  // on the receipt and installation below
    int rollbacks = 1;
    std::string result;  // the last rollback's error code, or "rolledBack"
    Events events;       // of the last rollback
    bool running = false;
    bool hold_claim = false;  // another operation holds the product
    // The bad versions expected after a success. Refused rows don't reach this comparison, so they
    // keep the default.
    std::vector<std::string> bad_versions{"0.9.0"};
    bool backup_taken_out_removed = true;
  };
  const event::failed nothing{"notes", "nothing_to_roll_back", "nothing to roll back to for notes", false};
  const event::failed busy{"notes", "busy", "notes is busy", false};
  // A refusal emits its failure first and then two changes. The refusal for a product held by
  // another operation is the exception and emits nothing.
  const Events refused{nothing, event::changed{}, event::changed{}};
  // The first change comes before the rollback is reported and two more follow. The false marks a
  // rollback that the user asked for.
  const Events rolled{event::changed{}, event::rolledBack{"notes", "1.0.0", false}, event::changed{},
                      event::changed{}};
  const Row rows[] = {
      {"no receipt", [](engine::State& s) { s.library.receipts.clear(); }, 1, "nothing_to_roll_back",
       refused},
      {"a second rollback", nullptr, 2, "nothing_to_roll_back", refused},
      {"the app runs", nullptr, 1, "busy", {busy, event::changed{}, event::changed{}}, true},
      {"another operation holds the product", nullptr, 1, "busy", {}, false, true},
      {"success", nullptr, 1, "rolledBack", rolled, false, false, {"0.9.0", "2.0.0"}},
      {"the replaced version is listed once", [](engine::State& s) {
         // The version being replaced is already on the list, so adding it again must not produce
         // a second entry.
         s.library.receipts.at("notes").badVersions = {"2.0.0"};
       }, 1, "rolledBack", rolled, false, false, {"2.0.0"}},
      {"a version that isn't one plain name", [](engine::State& s) {
         // Versions name folders under the product's backups, where "../x" would lead out of its
         // place. The rollback must fail before such a name is used.
         s.library.receipts.at("notes").version = "../x";
       }, 1, "verification",
       {event::failed{"notes", "verification", "verification failed: the catalog names an unsafe file name", false},
        event::changed{}, event::changed{}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    const fs::path data = dir.path() / "data";
    testing::write_cached_catalog(data, make_catalog({make_listing("notes", {make_release("2.0.0")})}));
    testing::TestServices fakes;
    auto e = testing::make_engine(testing::test_config(data), fakes);
    const fs::path app = dir.path() / "Notes.AppImage";
    // The receipt names this path, but no file is written there: the fake installer stands in for
    // restoring it.
    const fs::path kept = data / "backups" / "notes" / "1.0.0" / "Notes.AppImage";
    // Where the fake installer reports the taken-out copy: inside the backups folder.
    const fs::path taken_out = data / "backups" / "notes" / "2.0.0" / "Notes.AppImage";
    // This file does exist, so its absence after a success proves that the rollback removed it.
    fs::create_directories(taken_out.parent_path());
    testing::write_text(taken_out, "2.0.0");
    testing::set_state(*e, [&](engine::State& state) {
      library::Receipt r;
      r.productId = "notes";
      r.path = app;
      r.version = "2.0.0";
      r.installedAt = 5;
      r.installedByPello = true;
      r.badVersions = {"0.9.0"};
      r.previous = library::Backup{"1.0.0", kept, 4};
      // A newer update is waiting. A successful rollback has to drop it as well, or 2.1.0 would
      // still be staged over the version the user went back to.
      r.staged = library::StagedUpdate{make_release("2.1.0"), data / "staging" / "notes", 6};
      state.library.receipts.emplace("notes", r);
      state.installations.emplace("notes", install::Installation{"notes", "org.example.notes", "2.0.0",
                                                                  app, std::nullopt, true,
                                                                  InstallSource::pello});
      // Comes last, so that the row changes the finished state and nothing above overwrites it.
      if (row.change) row.change(state);
    });
    if (row.running) fakes.processes->set_running(app, {4242});
    // Holds the claim until the end of the row, so the product is still taken during the rollback.
    // Declared after the engine, it is released before the engine goes.
    std::optional<engine::Claim> held;
    if (row.hold_claim) held.emplace(*ffi::Access::engine(*e).inner().claim("notes"));

    events::EventQueue& queue = ffi::Access::engine(*e).inner().events;
    std::expected<engine::Outcome, PelloError> result;
    for (int i = 0; i < row.rollbacks; ++i) {
      // Every event of the last rollback in emit order, before the queue coalesces them.
      queue.record_emits(false);
      // Switching the recording off and on again starts an empty record. In the row with two
      // rollbacks the first one succeeds, and its events must not show up beside the refusal of
      // the second.
      queue.record_emits(true);
      result = testing::run_routine(*e, [](const engine::Engine& engine) {
        return engine.roll_back("notes", false);
      });
    }
    EXPECT_EQ(result ? "rolledBack" : std::string(result.error().code()), row.result);
    EXPECT_EQ(queue.recorded(), row.events);
    if (row.result != "rolledBack") {
      // A refusal changes nothing: the backup is still there for a later attempt.
      testing::set_state(*e, [&](engine::State& state) {
        auto receipt = state.library.receipts.find("notes");
        // Leaves the callback, not the loop. There is no receipt to look at in the first row, and
        // after two rollbacks the first has already used up the backup.
        if (receipt == state.library.receipts.end() || row.rollbacks > 1) return;
        EXPECT_TRUE(receipt->second.previous.has_value());
        EXPECT_TRUE(receipt->second.staged.has_value());
      });
      // The checks below describe a success and would fail for a refused row.
      continue;
    }
    EXPECT_EQ(*result, engine::Outcome(engine::outcome::rolledBack{"1.0.0"}));
    testing::set_state(*e, [&](engine::State& state) {
      const library::Receipt& receipt = state.library.receipts.at("notes");
      EXPECT_EQ(receipt.version, "1.0.0");
      EXPECT_EQ(receipt.badVersions, row.bad_versions);
      // With the backup gone there is nothing left to return to, which is why a second rollback is
      // refused.
      EXPECT_EQ(receipt.previous, std::nullopt);
      EXPECT_EQ(receipt.staged, std::nullopt);
      // The list of installed copies is updated by the rollback itself, without waiting for a new
      // detection.
      EXPECT_EQ(state.installations.at("notes").version, "1.0.0");
    });
    EXPECT_EQ(fs::exists(taken_out), !row.backup_taken_out_removed);
    // The restore is the last thing asked of the installer, with the backup's version and not the
    // replaced one.
    EXPECT_EQ(fakes.installer->calls().back(), "restore notes 1.0.0");
  }
}

// A taken-out copy the installer reports outside the data directory is never removed.
TEST(Rollback, RemovesOnlyWhatLiesUnderTheDataDirectory) {
  TempDir dir;
  const fs::path data = dir.path() / "data";
  testing::write_cached_catalog(data, make_catalog({make_listing("notes", {make_release("2.0.0")})}));
  testing::TestServices fakes;
  // Next to the data folder, not inside it, so a removal that trusts the reported path would
  // delete this file.
  const fs::path outside = dir.path() / "elsewhere" / "Notes.AppImage";
  fs::create_directories(outside.parent_path());
  testing::write_text(outside, "precious");
  // Makes the fake installer report this outside file as the copy it took out. The first path is
  // where the restored app now lies.
  fakes.installer->script_restore(install::Applied{dir.path() / "Notes.AppImage", outside});
  auto e = testing::make_engine(testing::test_config(data), fakes);
  testing::set_state(*e, [&](engine::State& state) {
    library::Receipt r;
    r.productId = "notes";
    r.path = dir.path() / "Notes.AppImage";
    r.version = "2.0.0";
    r.previous = library::Backup{"1.0.0", data / "backups" / "notes" / "1.0.0", 4};
    state.library.receipts.emplace("notes", r);
    state.installations.emplace("notes", install::Installation{"notes", "org.example.notes", "2.0.0",
                                                                r.path, std::nullopt, true,
                                                                InstallSource::pello});
  });
  auto result = testing::run_routine(*e, [](const engine::Engine& engine) {
    return engine.roll_back("notes", false);
  });
  // The rollback itself must succeed: leaving the file in place isn't a failure. The check is
  // fatal, since an early refusal would leave the file untouched as well and prove nothing.
  ASSERT_TRUE(result);
  // Reading the text back shows that the file is still there and that its content is unchanged.
  EXPECT_EQ(testing::read_text(outside), "precious");
}

}  // namespace
}  // namespace pello

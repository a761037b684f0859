// Reconciliation inside a check: receipts follow the copies the installer finds,
// hand-installed copies are adopted when the manager can look after them, and an app
// that keeps failing to report itself healthy is rolled back.

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <future>

#include "fixture_catalog.h"
#include "library/library.h"
#include "loop_seams.h"
#include "state_hook.h"
#include "test_engine.h"
#include "zembrot/handshake.h"
#include "support/artifact_server.h"
#include "support/clock_at.h"

namespace pello {
namespace {

using pello::testing::ClockAt;

namespace fs = std::filesystem;
// The time at which the checks run. It differs from kInstalledAt, so a receipt's installedAt tells
// whether the check wrote it anew or left the old time in place.
constexpr std::int64_t kReconcileNow = 1'800'000'000;
using testing::make_catalog;
using testing::make_listing;
using testing::make_release;
using testing::TempDir;

// When the receipts below were installed. A report counts towards a rollback if its launch is at
// this time or later: the row one second earlier leaves the receipt alone.
constexpr std::int64_t kInstalledAt = 1'700'000'000;

// A copy as the installer's detection reports it. The defaults, a direct source and a writable
// file, are what adoption asks for, so a row changes one of them to have the copy refused.
install::Installation copy(std::string path, std::string version,
                           InstallSource source = InstallSource::direct, bool writable = true) {
  return install::Installation{"notes", "org.example.notes", std::move(version), std::move(path),
                               std::nullopt, writable, source};
}

// A receipt for a copy installed by the manager. Without with_previous there is no backup, and so
// nothing that an automatic rollback could return to.
library::Receipt receipt(std::string version, bool with_previous = true) {
  library::Receipt r;
  r.productId = "notes";
  r.path = "/a/Notes.AppImage";
  r.version = std::move(version);
  r.installedAt = kInstalledAt;
  r.installedByPello = true;
  if (with_previous) r.previous = library::Backup{"1.0.0", "/data/backups/notes/1.0.0/Notes.AppImage", 1};
  return r;
}

// What the app writes about itself. Path and product match receipt() above, which leaves the
// version, the launch count and the launch time to decide whether the report counts.
zembrot::AppReport report(std::string version, std::uint32_t launches, std::int64_t launched_at) {
  zembrot::AppReport r;
  r.productId = "notes";
  r.version = std::move(version);
  r.path = "/a/Notes.AppImage";
  r.launchedAt = launched_at;
  r.launchesSinceHealthy = launches;
  r.updatedAt = launched_at;
  return r;
}

// Runs one check per row on a fresh engine and compares the receipt, the installations, the
// reports, the events and the saved files. A row without a receipt tests adoption, a row with one
// tests how it follows the detected copy, and the last rows add a report.
TEST(Reconcile, ReceiptsAdoptionAndAutomaticRollback) {
  struct Row {
    const char* what;
    std::optional<library::Receipt> before;
    std::optional<install::Installation> found;
    std::optional<library::Receipt> after;  // the receipt once the check has run
    // Separate from the receipt, because a copy can be known without being managed: one from the
    // store stays in installations and gets no receipt.
    bool found_kept = true;                 // the copy stays in installations
    std::optional<zembrot::AppReport> report;
    bool running = false;
    // Expected, not set up: whether the check emits the event of an automatic rollback.
    bool rolled_back = false;
    // Variations of the catalog and the machine.
    bool catalog = true;
    bool installable = true;  // the listing's platform build says so
    ArtifactFormat format = ArtifactFormat::appImage;
    bool detection_throws = false;
    // An expectation among the variations: whether the check turns the beta channel on for the
    // app. Adopting 3.1.0-beta.2 does so.
    bool beta_override = false;
  };
  // Takes the receipt by value, changes that copy and returns it, so a row spells out just what
  // differs from the usual receipt.
  auto with = [](library::Receipt r, auto change) {
    change(r);
    return r;
  };
  // The receipt that adoption creates: the found path and version, the time of the check, no
  // backup, and a mark that the manager didn't install the copy.
  auto adopted = [](std::string version) {
    library::Receipt r;
    r.productId = "notes";
    r.path = "/b/Notes.AppImage";
    r.version = std::move(version);
    r.installedAt = kReconcileNow;
    r.installedByPello = false;
    return r;
  };
  // Fields are filled by position and the ones left out keep their defaults. A row that needs a
  // late field, such as the format, therefore has to write out the ones before it, and a new field
  // in the middle of Row would shift these values.
  const Row rows[] = {
      {"copy moved, same version", receipt("2.0.0"), copy("/b/Notes.AppImage", "2.0.0"),
       with(receipt("2.0.0"), [](auto& r) { r.path = "/b/Notes.AppImage"; })},
      {"another non-empty version", receipt("2.0.0"), copy("/a/Notes.AppImage", "2.1.0"),
       with(receipt("2.1.0"), [](auto& r) { r.previous.reset(); })},
      {"an empty version", receipt("2.0.0"), copy("/a/Notes.AppImage", ""), receipt("2.0.0")},
      {"no copy", receipt("2.0.0"), std::nullopt, std::nullopt, false},
      {"a path that isn't UTF-8 is never written", receipt("2.0.0"),
       copy("/b/Not\xffs.AppImage", "2.0.0"), receipt("2.0.0")},
      {"direct, writable, 3.0.0, installable", std::nullopt, copy("/b/Notes.AppImage", "3.0.0"),
       adopted("3.0.0")},
      {"from the store", std::nullopt, copy("/b/Notes.AppImage", "3.0.0", InstallSource::store),
       std::nullopt},
      {"read-only", std::nullopt,
       copy("/b/Notes.AppImage", "3.0.0", InstallSource::direct, false), std::nullopt},
      {"empty version", std::nullopt, copy("/b/Notes.AppImage", ""), std::nullopt},
      {"not pelloInstallable", std::nullopt, copy("/b/Notes.AppImage", "3.0.0"), std::nullopt,
       true, std::nullopt, false, false, true, false},
      {"no installable release", std::nullopt, copy("/b/Notes.AppImage", "3.0.0"), std::nullopt,
       true, std::nullopt, false, false, true, true, ArtifactFormat::msix},
      {"a path that isn't UTF-8 is not adopted", std::nullopt, copy("/b/Not\xffs.AppImage", "3.0.0"),
       std::nullopt},
      {"adopted 3.1.0-beta.2, user on stable", std::nullopt,
       copy("/b/Notes.AppImage", "3.1.0-beta.2"), adopted("3.1.0-beta.2"), true, std::nullopt,
       false, false, true, true, ArtifactFormat::appImage, false, true},
      {"detection throws", receipt("2.0.0"), std::nullopt, receipt("2.0.0"), false, std::nullopt,
       false, false, true, true, ArtifactFormat::appImage, true},
      {"no catalog", receipt("2.0.0"), std::nullopt, receipt("2.0.0"), false, std::nullopt,
       false, false, false},
      {"report: 3 launches since installed, previous kept, not running", receipt("2.0.0"),
       copy("/a/Notes.AppImage", "2.0.0"),
       with(receipt("1.0.0", false),
            [](auto& r) {
              // The rollback counts as a new install at the time of the check. The backup is used
              // up, hence the receipt without a previous version, and 2.0.0 is noted as bad.
              r.installedAt = kReconcileNow;
              r.badVersions = {"2.0.0"};
            }),
       true, report("2.0.0", 3, kInstalledAt), false, true},
      {"report: 2 launches", receipt("2.0.0"), copy("/a/Notes.AppImage", "2.0.0"),
       receipt("2.0.0"), true, report("2.0.0", 2, kInstalledAt)},
      {"report: launched before the install", receipt("2.0.0"), copy("/a/Notes.AppImage", "2.0.0"),
       receipt("2.0.0"), true, report("2.0.0", 3, kInstalledAt - 1)},
      {"report: another version", receipt("2.0.0"), copy("/a/Notes.AppImage", "2.0.0"),
       receipt("2.0.0"), true, report("1.9.0", 3, kInstalledAt)},
      {"report: no previous", receipt("2.0.0", false), copy("/a/Notes.AppImage", "2.0.0"),
       receipt("2.0.0", false), true, report("2.0.0", 3, kInstalledAt)},
      {"report: the app runs", receipt("2.0.0"), copy("/a/Notes.AppImage", "2.0.0"),
       receipt("2.0.0"), true, report("2.0.0", 3, kInstalledAt), true},
  };
  ClockAt clock(kReconcileNow);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    const fs::path data = dir.path() / "data";
    const fs::path handshake = dir.path() / "handshake";
    // Without a catalog the check has no listing to detect copies for. The receipt must then stay,
    // because not having looked isn't the same as having found nothing.
    if (row.catalog) {
      catalog::Release release = make_release("3.0.0");
      release.artifact.format = row.format;
      catalog::Listing listing = make_listing("notes", {release});
      listing.platform.pelloInstallable = row.installable;
      testing::write_cached_catalog(data, make_catalog({listing}));
    }
    // Written before the engine exists, at the place where the check reads it: one file per
    // product under "apps" in the handshake folder.
    if (row.report) {
      ASSERT_TRUE(zembrot::write_json(handshake / "apps" / "notes.json", *row.report));
    }
    PelloConfig config = testing::test_config(data);
    config.handshakeDir = handshake.string();
    config.trustedKeys = {UpdateKey{"notes", SignatureScheme::ed25519, "key"}};
    testing::TestServices fakes;
    // Captures the row's copy by value and returns it whatever listing is asked for. The catalog
    // of this test holds the one product.
    fakes.installer->set_detect([found = row.found](const catalog::Listing&) { return found; });
    // A detection that fails says nothing about the copy, so the row expects its receipt
    // unchanged, unlike the row "no copy", where the receipt goes.
    if (row.detection_throws) fakes.installer->throw_on_calls("detection broke");
    // The process list is asked by path, so the fake needs the path of the detected copy. The
    // second condition also guards the dereference.
    if (row.running && row.found) fakes.processes->set_running(row.found->path, {4242});
    auto e = testing::make_engine(config, fakes);
    if (row.before)
      testing::set_state(*e, [&](engine::State& state) {
        state.library.receipts.insert_or_assign("notes", *row.before);
      });

    auto check = [&] {
      return testing::run_routine(*e, [](const engine::Engine& engine) { return engine.check(); });
    };
    (void)check();
    // Taken right after the first check, so that the events of the second one further down can't
    // mix with these.
    std::vector<PelloEvent> events = testing::drain(*e);

    std::optional<library::Receipt> after;
    bool found_kept = false;
    bool in_reports = false;
    // set_state is used for reading here. The values are copied out and compared after the call.
    testing::set_state(*e, [&](engine::State& state) {
      auto it = state.library.receipts.find("notes");
      if (it != state.library.receipts.end()) after = it->second;
      found_kept = state.installations.contains("notes");
      in_reports = state.reports.contains("notes");
    });
    EXPECT_EQ(after, row.after);
    EXPECT_EQ(found_kept, row.found_kept);
    // The report is still known after the rollback it caused, so its presence depends just on
    // whether one was written.
    EXPECT_EQ(in_reports, row.report.has_value());
    // What is in memory is what "library.json" holds.
    auto saved = library::read_library(testing::read_text(data / "library.json"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->receipts.contains("notes"), row.after.has_value());
    // Looks for the whole event: the product, the backup's version 1.0.0, and true for a rollback
    // the check started by itself. One asked for by the user carries false.
    const bool rolled =
        std::find(events.begin(), events.end(),
                  PelloEvent(event::rolledBack{"notes", "1.0.0", true})) != events.end();
    EXPECT_EQ(rolled, row.rolled_back);
    const PelloSettings settings = e->settings();
    const AppSettings* app = settings.app("notes");
    // No entry for the app means no override, so a null pointer counts as false.
    EXPECT_EQ(app != nullptr && app->betaChannel == true, row.beta_override);
    // The settings file doesn't exist at the start of a row. A check that changes no setting must
    // not create it.
    EXPECT_EQ(fs::exists(data / "settings.json"), row.beta_override);

    // A second check finds the adopted receipt and adopts nothing anew.
    if (row.after && !row.after->installedByPello) {
      // Moves time on so that a second adoption would show: it would stamp 1'800'000'100, while
      // the expected receipt holds 1'800'000'000.
      zembrot::set_test_clock(kReconcileNow + 100);
      (void)check();
      // The clock is shared by the rows, so it has to be set back before the next one.
      zembrot::set_test_clock(kReconcileNow);
      testing::set_state(*e, [&](engine::State& state) {
        EXPECT_EQ(state.library.receipts.at("notes"), *row.after);
      });
    }
  }
}

// An operation that ends while a check's detection runs has recorded what it put in
// place; the older detection must not undo it. Meanwhile the check still shows, and a
// product nobody touched is reconciled as usual.
TEST(Reconcile, LeavesAloneWhatAnOperationChangedWhileItDetected) {
  // Each row makes the detection report something that is out of date by the time it returns.
  // Believing it would drop the receipt of the new install, or turn the rolled-back 1.0.0 into
  // 2.0.0 again.
  struct Row {
    const char* what;
    std::optional<library::Receipt> before;
    std::optional<install::Installation> seen;  // what the detection reports for "notes"
    // The operation run while the detection waits, and the version it leaves.
    std::function<engine::Task<std::expected<engine::Outcome, PelloError>>(const engine::Engine&)> operation;
    std::string version_after;
  };
  const Row rows[] = {
      {"an install", std::nullopt, std::nullopt,
       [](const engine::Engine& e) { return e.deliver("notes", true); }, "3.0.0"},
      {"a rollback", receipt("2.0.0"), copy("/a/Notes.AppImage", "2.0.0"),
       [](const engine::Engine& e) { return e.roll_back("notes", false); }, "1.0.0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    const fs::path data = dir.path() / "data";
    test_support::ArtifactServer server(dir.path() / "keys");
    // The literal is split because a hex escape takes in as many hex digits as follow, and the E
    // of "ELF" is one of them.
    catalog::Listing notes = make_listing("notes", {server.release("3.0.0", "\x7f" "ELF notes")});
    notes.platform.identifier = "org.example.notes";
    // The second product has a receipt but no copy, and no operation touches it. It shows that the
    // check still applies the rest of its results.
    testing::write_cached_catalog(data, make_catalog({std::move(notes), make_listing("other")}));
    PelloConfig config = testing::test_config(data);
    config.apiUrl = server.url();
    config.trustedKeys = {server.trusted_key("notes")};
    testing::TestServices fakes;
    fakes.backend = server.backend();
    // entered tells the test that the detection has begun, and go lets it return. A promise
    // accepts one value, so this pair serves a single detection of "notes", and both are made anew
    // for each row.
    std::promise<void> entered;
    std::promise<void> go;
    // A shared_future can be copied into the lambda below, which a plain future can't.
    std::shared_future<void> going = go.get_future().share();
    fakes.installer->set_detect([&, going](const catalog::Listing& listing) -> std::optional<install::Installation> {
      if (listing.id != "notes") return std::nullopt;
      entered.set_value();
      // Blocks the thread that the detection runs on. The operation must be able to proceed on
      // another one, or the test would hang.
      going.wait();
      return row.seen;
    });
    auto e = testing::make_engine(config, fakes);
    // Sets up the state from before the operation, in agreement with what the detection will
    // report later.
    testing::set_state(*e, [&](engine::State& state) {
      if (row.before) state.library.receipts.insert_or_assign("notes", *row.before);
      if (row.seen) state.installations.insert_or_assign("notes", *row.seen);
      library::Receipt gone = receipt("1.0.0", false);
      gone.productId = "other";
      state.library.receipts.insert_or_assign("other", gone);
    });

    engine::Engine handle = ffi::Access::engine(*e);
    auto& executor = ffi::Access::runtime(*e);
    // Starts the check on the engine's own executor and returns at once with a future, so that
    // this thread can start the operation while the check is under way.
    auto checking = boost::asio::co_spawn(
        executor.executor(), [handle] { return handle.check(); }, boost::asio::use_future);
    // Without this wait the operation could finish before the detection starts, and the two
    // wouldn't overlap.
    entered.get_future().wait();
    EXPECT_TRUE(e->snapshot().updates.checking);
    auto operating = boost::asio::co_spawn(
        executor.executor(), [handle, &row] { return row.operation(handle); }, boost::asio::use_future);
    // Waits for the operation to end while the detection is still held. Releasing the detection
    // earlier would leave the order to chance.
    auto outcome = operating.get();
    EXPECT_TRUE(outcome.has_value()) << outcome.error().message();
    go.set_value();
    (void)checking.get();
    // Safe to expect now, because the check's future has been waited for.
    EXPECT_FALSE(e->snapshot().updates.checking);

    // Named rather than used as a temporary, since app points into its list of views.
    const Snapshot snapshot = e->snapshot();
    const AppView* app = nullptr;
    for (const AppView& view : snapshot.apps)
      if (view.id == "notes") app = &view;
    // Both parts are needed before the lines below follow the pointers: the product has a view,
    // and the view shows an installed copy.
    ASSERT_TRUE(app && app->installed);
    EXPECT_EQ(app->installed->version, row.version_after);
    EXPECT_TRUE(app->installed->managed);
    auto saved = library::read_library(testing::read_text(data / "library.json"));
    ASSERT_TRUE(saved);
    ASSERT_TRUE(saved->receipts.contains("notes"));
    // The file has to agree with the snapshot. A check that saved its older view would leave the
    // wrong version here for the next start.
    EXPECT_EQ(saved->receipts.at("notes").version, row.version_after);
    // The detection's view of a product no operation touched still counts.
    EXPECT_FALSE(saved->receipts.contains("other"));
  }
}

}  // namespace
}  // namespace pello

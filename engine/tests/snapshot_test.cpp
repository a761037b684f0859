// What the snapshot shows: the release evaluation of every app, which apps appear, the
// records of installed copies and of the manager, and the check schedule.

#include <gtest/gtest.h>

#include <algorithm>

#include "catalog/json.h"
#include "fixture_catalog.h"
#include "schedule/schedule.h"
#include "state_hook.h"
#include "test_engine.h"
#include "zembrot/handshake.h"

namespace pello {
namespace {

using catalog::Listing;
using catalog::Release;
using testing::make_listing;
using testing::make_release;

// Builds the record of an installed copy as state.installations holds it. The path follows from
// the id and matches the one installed_receipt gives for the same id, so "staged" yields
// /opt/apps/staged.AppImage in both.
install::Installation installation(const std::string& id, const std::string& version,
                                   InstallSource source = InstallSource::direct) {
  return install::Installation{id, "org.example." + id, version,
                               "/opt/apps/" + id + ".AppImage", std::nullopt, true, source};
}

// Fills in just what a plain installed copy needs. Tests that want a staged update, a kept
// previous version, bad versions or installedByPello set them on the result before they put it
// into the state.
library::Receipt installed_receipt(const std::string& id, const std::string& version) {
  library::Receipt r;
  r.productId = id;
  r.path = "/opt/apps/" + id + ".AppImage";
  r.version = version;
  r.installedAt = 1'600'000'000;
  return r;
}

// Returns a pointer into snapshot.apps, or nullptr when the app isn't shown. The pointer lives as
// long as the snapshot does: with find(e->snapshot(), ...) it must be used up within the same
// expression.
const AppView* find(const Snapshot& snapshot, std::string_view id) {
  auto it = std::find_if(snapshot.apps.begin(), snapshot.apps.end(),
                         [&](const AppView& app) { return app.id == id; });
  return it == snapshot.apps.end() ? nullptr : &*it;
}

// Each test gets a fixture object of its own, and with it a fresh folder and fresh fakes. The
// engine that engine_on returns is a local of the test body, so it is gone before the folder and
// the fakes are destroyed.
class SnapshotTest : public ::testing::Test {
 protected:
  // An engine on `catalog` (written as "catalog.json" before it is built), with a key
  // of each listed product for ed25519.
  std::unique_ptr<PelloEngine> engine_on(const std::optional<catalog::Catalog>& catalog,
                                         const nlohmann::ordered_json* json = nullptr) {
    PelloConfig config = testing::test_config(dir.path() / "data");
    config.handshakeDir = (dir.path() / "handshake").string();
    config.systemVersion = system_version;
    config.pelloVersion = "1.4.0";
    config.pelloPath = "/opt/pello/Pello.AppImage";
    // Without a catalog neither a key nor a cached file is written, so the engine starts as one
    // that has no catalog yet.
    if (catalog) {
      for (const auto& app : catalog->apps)
        config.trustedKeys.push_back(UpdateKey{app.id, SignatureScheme::ed25519, "key"});
      // The manager's listing is held apart from catalog->apps, so the loop above doesn't reach it
      // and its key is added here.
      if (catalog->pello)
        config.trustedKeys.push_back(UpdateKey{catalog->pello->id, SignatureScheme::ed25519, "key"});
      // When json is given it goes to disk in place of the catalog, while the keys above still
      // come from the catalog. A test can so put a value into the file that the catalog object
      // doesn't carry.
      if (json)
        testing::write_cached_catalog(config.dataDir, *json);
      else
        testing::write_cached_catalog(config.dataDir, *catalog);
    }
    return testing::make_engine(config, fakes);
  }

  // The system the releases' minimumOS is measured against. A minimum equal to it is met: in the
  // row "system", 2.0.0 asks for 14.5 and is offered, while 3.0.0 asks for 15.0 and is held back.
  std::string system_version = "14.5";
  testing::TempDir dir;
  testing::TestServices fakes;  // installs AppImages only
};

// One app per row; every row is evaluated in the same snapshot.
struct Row {
  // The rows below fill these fields by position, so a new field belongs at the end and needs a
  // default, or the existing rows shift.
  const char* id;
  std::vector<Release> releases;
  std::optional<std::string> installed;  // an installation of this version
  bool beta = false;                     // the app's own beta override
  std::optional<std::string> receipt;    // a receipt of this version
  std::vector<std::string> bad_versions;
  // Expected latestVersion: the newest release of the app's channel, even if this machine can't
  // take it. The row "flatpak" expects 3.0.0 here and 2.0.0 as available.
  std::optional<std::string> latest;
  // Expected offer; empty when the installed copy is already at the newest version, as in the row
  // "current".
  std::optional<std::string> available;
  // Expected reason why a newer release than the offered one was passed over. It stays empty for a
  // version marked bad.
  std::optional<HeldBack> held_back;
  // Expected to be false in the two rows whose newest release is unsupported, even though an older
  // one is still offered. A release held back by its minimum system leaves it true.
  bool installable = true;
};

// Takes the release by value, so the shared constants such as s300 stay as they are for the other
// rows.
Release with(Release r, std::string minimum_os) {
  r.minimumOS = std::move(minimum_os);
  return r;
}

// engine_on gives out keys for ed25519 alone, so a release changed this way has no key that fits
// and must show as unsupported.
Release minisign(Release r) {
  r.signature.scheme = SignatureScheme::minisign;
  return r;
}

TEST_F(SnapshotTest, EvaluatesEveryAppAsItsChannelAndTheMachineAllow) {
  // The rows "stable", "beta" and "current" share the same three releases, so a difference between
  // their results comes from the beta override or the installed version and nothing else.
  const Release s200 = make_release("2.0.0"), b210 = make_release("2.1.0-beta.1", Channel::beta),
                s190 = make_release("1.9.0"), s300 = make_release("3.0.0");
  // In "betaonly" the older beta is listed first and beta.2 is still expected, so the version
  // decides and not the place in the list. In "betaplusstable" the stable 1.5.0 wins over the
  // higher 2.0.0-beta.1, because the app has a stable release and its beta override is off.
  std::vector<Row> rows = {
      {"stable", {s200, b210, s190}, "1.9.0", false, {}, {}, "2.0.0", "2.0.0", {}},
      {"beta", {s200, b210, s190}, "1.9.0", true, {}, {}, "2.1.0-beta.1", "2.1.0-beta.1", {}},
      {"current", {s200, b210, s190}, "2.0.0", false, {}, {}, "2.0.0", {}, {}},
      {"system",
       {with(s300, "15.0"), with(s200, "14.5")},
       "1.0.0", false, {}, {}, "3.0.0", "2.0.0",
       held_back::needsNewerSystem{"3.0.0", "15.0"}},
      // A bad version is skipped without a reason.
      {"bad", {s300, s200}, "1.0.0", false, "1.0.0", {"3.0.0"}, "3.0.0", "2.0.0", {}},
      // The newest release's format is "flatpak" in the file (patched below).
      {"flatpak", {s300, s200}, "1.0.0", false, {}, {}, "3.0.0", "2.0.0",
       held_back::unsupported{"3.0.0"}, false},
      {"nokey", {minisign(s300), s200}, "1.0.0", false, {}, {}, "3.0.0", "2.0.0",
       held_back::unsupported{"3.0.0"}, false},
      // A minimum that isn't a number never holds a release back.
      {"nominimum", {with(s300, ""), with(s200, "n/a")}, "1.0.0", false, {}, {}, "3.0.0", "3.0.0", {}},
      {"betaonly",
       {make_release("2.0.0-beta.1", Channel::beta), make_release("2.0.0-beta.2", Channel::beta)},
       {}, false, {}, {}, "2.0.0-beta.2", "2.0.0-beta.2", {}},
      {"betaplusstable",
       {make_release("2.0.0-beta.1", Channel::beta), make_release("1.5.0")},
       {}, false, {}, {}, "1.5.0", "1.5.0", {}},
      // Alpha is switched on for everyone below, but nobody is signed in.
      {"alpha",
       {make_release("3.0.0-alpha.1", Channel::alpha), s200},
       "1.0.0", false, {}, {}, "2.0.0", "2.0.0", {}},
      // Without an installation the receipt's version is not compared against.
      {"receiptonly", {s300, s200}, {}, false, "3.0.0", {}, "3.0.0", "3.0.0", {}},
      // A version that is no version is older than every release.
      {"storelabel", {s200}, "build 77", false, {}, {}, "2.0.0", "2.0.0", {}},
  };

  std::vector<Listing> listings;
  // Listings go in row order; the checks below pair snapshot.apps[i] with rows[i] and depend on
  // it.
  for (const auto& row : rows) listings.push_back(make_listing(row.id, row.releases));
  auto catalog = testing::make_catalog(listings);
  // The format is changed in the serialized text and not in the catalog object, so the engine
  // meets the unknown value when it reads the file. Index 0 is 3.0.0, the first release the
  // "flatpak" row lists.
  nlohmann::ordered_json json = catalog::serialize(catalog);
  for (auto& app : json["apps"])
    if (app["id"] == "flatpak") app["releases"][0]["artifact"]["format"] = "flatpak";
  auto e = engine_on(catalog, &json);

  testing::set_state(*e, [&](engine::State& state) {
    state.settings.alphaChannel = true;
    for (const auto& row : rows) {
      if (row.installed) state.installations.emplace(row.id, installation(row.id, *row.installed));
      if (row.beta) state.settings.set_app(row.id, std::nullopt, true);
      // A row with bad versions needs a receipt to carry them, so one is made at 1.0.0 if the row
      // names no receipt version. "receiptonly" gets a receipt at 3.0.0 and no installation, and
      // 3.0.0 must still be offered.
      if (row.receipt || !row.bad_versions.empty()) {
        auto r = installed_receipt(row.id, row.receipt.value_or("1.0.0"));
        r.badVersions = row.bad_versions;
        state.library.receipts.emplace(row.id, r);
      }
    }
  });

  Snapshot snapshot = e->snapshot();
  // Has to stop the test on a mismatch, since the loop below indexes snapshot.apps by row number
  // and would read past the end of a shorter list.
  ASSERT_EQ(snapshot.apps.size(), rows.size());
  std::uint32_t counted = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    const AppView& app = snapshot.apps[i];
    SCOPED_TRACE(row.id);
    EXPECT_EQ(app.id, row.id);
    EXPECT_EQ(app.latestVersion, row.latest);
    EXPECT_EQ(app.available ? std::optional(app.available->version) : std::nullopt, row.available);
    EXPECT_EQ(app.heldBack, row.held_back);
    EXPECT_EQ(app.installable, row.installable);
    // Whether an app counts as installed follows the installation, not the receipt: "receiptonly"
    // expects no installed copy.
    EXPECT_EQ(app.installed.has_value(), row.installed.has_value());
    if (app.installed && app.available) ++counted;
  }
  EXPECT_EQ(snapshot.updates.available, counted);
  // Pins the number itself, since the count above is taken from the snapshot's own views and would
  // agree with it at 0 if the offers were lost. Ten rows have an installation, and "current" has
  // no offer, which leaves 9.
  EXPECT_EQ(counted, 9u);

  // With no beta override set, an app that has nothing but betas is shown on the beta channel, and
  // so is its offer.
  const AppView* beta_only = find(snapshot, "betaonly");
  EXPECT_EQ(beta_only->channel, Channel::beta);
  EXPECT_EQ(beta_only->available->channel, Channel::beta);
  EXPECT_EQ(find(snapshot, "betaplusstable")->channel, Channel::stable);
  const AppView* stable = find(snapshot, "stable");
  // The row gives just a version, so the other values of the view stem from what make_release
  // fills in.
  EXPECT_EQ(*stable->available, (ReleaseView{"2.0.0", Channel::stable, 1'700'000'000, 1000, {}}));
}

// Three apps have the same offer and differ in where their copy came from: a store, the engine
// itself, or no copy at all. The source decides who may replace the copy, not whether the update
// is shown.
TEST_F(SnapshotTest, StoreCopyShowsItsUpdateButCannotTakeIt) {
  auto e = engine_on(testing::make_catalog(
      {make_listing("store", {make_release("2.0.0")}), make_listing("mine", {make_release("2.0.0")}),
       make_listing("fresh", {make_release("2.0.0")})}));
  testing::set_state(*e, [](engine::State& state) {
    state.installations.emplace("store", installation("store", "1.0.0", InstallSource::store));
    // A copy the engine put in place shows as its own even if the installer reads it
    // otherwise.
    state.installations.emplace("mine", installation("mine", "1.0.0", InstallSource::packageManager));
    auto r = installed_receipt("mine", "1.0.0");
    // This flag makes the view report the source as pello, over the packageManager the
    // installation says. The receipt in InstalledCopyRecords doesn't set it, and there the source
    // stays direct.
    r.installedByPello = true;
    state.library.receipts.emplace("mine", r);
  });
  Snapshot snapshot = e->snapshot();
  const AppView* store = find(snapshot, "store");
  EXPECT_EQ(store->available->version, "2.0.0");
  EXPECT_FALSE(store->installable);
  EXPECT_EQ(store->installed->source, InstallSource::store);
  EXPECT_FALSE(store->installed->managed);
  const AppView* mine = find(snapshot, "mine");
  EXPECT_EQ(mine->installed->source, InstallSource::pello);
  EXPECT_TRUE(mine->installed->managed);
  EXPECT_TRUE(mine->installable);
  // A fresh app is installable and has an offer, but only installed apps count.
  EXPECT_TRUE(find(snapshot, "fresh")->installable);
  // "store" and "mine" make 2: a copy the engine can't update still counts as having an update.
  EXPECT_EQ(snapshot.updates.available, 2u);
}

TEST_F(SnapshotTest, ShowsListedAppsAndUnlistedOnesTheEngineKnows) {
  // Makes a listing with listed switched off. Without releases it has nothing to offer, which
  // matters for what a tester sees below.
  auto hidden = [](std::string id, std::vector<Release> releases = {}) {
    Listing l = make_listing(std::move(id), std::move(releases));
    l.listed = false;
    return l;
  };
  auto catalog = testing::make_catalog({make_listing("listed"), hidden("receipt"),
                                        hidden("found"), hidden("busy"), hidden("idle"),
                                        hidden("plain"), hidden("preview", {make_release("0.9.0")})});
  auto e = engine_on(catalog);
  testing::set_state(*e, [](engine::State& state) {
    state.library.receipts.emplace("receipt", installed_receipt("receipt", "1.0.0"));
    state.installations.emplace("found", installation("found", "1.0.0"));
    state.activities.emplace("busy", activity::downloading{10, 100});
    // An entry in activities isn't enough to show an unlisted app; an idle one must leave it
    // hidden, while the download of "busy" brings it up.
    state.activities.emplace("idle", activity::idle{});
  });

  auto ids = [](const Snapshot& s) {
    std::vector<std::pair<std::string, bool>> out;
    for (const auto& app : s.apps) out.emplace_back(app.id, app.listed);
    return out;
  };
  using Shown = std::vector<std::pair<std::string, bool>>;
  // "idle", "plain" and "preview" are missing here: the engine has no receipt, installation or
  // running operation for them.
  EXPECT_EQ(ids(e->snapshot()),
            (Shown{{"listed", true}, {"receipt", false}, {"found", false}, {"busy", false}}));
  EXPECT_EQ(find(e->snapshot(), "busy")->activity, Activity(activity::downloading{10, 100}));

  // A tester also sees unlisted apps that have releases, as listed.
  testing::set_state(*e, [](engine::State& state) {
    state.account_library = api::Library{Account{"acc_1", "Tess", "tess@example.invalid", true}};
  });
  Snapshot tester = e->snapshot();
  // "preview" appears because it has a release, while "idle" and "plain" have none and stay
  // hidden. The three that were already shown keep listed as false.
  EXPECT_EQ(ids(tester), (Shown{{"listed", true},
                                {"receipt", false},
                                {"found", false},
                                {"busy", false},
                                {"preview", true}}));
  EXPECT_EQ(tester.account, (AccountView{Account{"acc_1", "Tess", "tess@example.invalid", true}}));

  // Not for an account that isn't a tester.
  testing::set_state(*e, [](engine::State& state) { state.account_library->account.tester = false; });
  EXPECT_EQ(find(e->snapshot(), "preview"), nullptr);
}

// A product id names one app: a catalog that lists an id more than once shows it once,
// as the first of its listings, and counts its update once.
TEST_F(SnapshotTest, ARepeatedProductIdShowsOnceAsItsFirstListing) {
  auto named = [](std::string id, std::string name) {
    Listing l = make_listing(std::move(id), {make_release("2.0.0")});
    l.name = std::move(name);
    return l;
  };
  using Shown = std::vector<std::pair<std::string, std::string>>;
  struct Row {
    const char* what;
    std::vector<Listing> apps;
    Shown shown;  // id and name of each app, in order
  };
  const Row rows[] = {
      {"an id twice in a row", {named("a", "A first"), named("a", "A second"), named("b", "B")},
       {{"a", "A first"}, {"b", "B"}}},
      {"an id three times, others between",
       {named("a", "A first"), named("b", "B"), named("a", "A second"), named("c", "C"), named("a", "A third")},
       {{"a", "A first"}, {"b", "B"}, {"c", "C"}}},
      {"two ids, each twice",
       {named("b", "B first"), named("a", "A first"), named("a", "A second"), named("b", "B second")},
       {{"b", "B first"}, {"a", "A first"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The engine of one row is destroyed at the end of the loop body, before the next row writes
    // its catalog into the same data folder and starts an engine there.
    auto e = engine_on(testing::make_catalog(row.apps));
    // Both ids are installed at 1.0.0 in each row, so each has an update to 2.0.0. "c" isn't
    // installed and adds nothing. Counting per listing would give 4 in the second row, three for
    // "a" and one for "b", instead of 2.
    testing::set_state(*e, [](engine::State& state) {
      for (const char* id : {"a", "b"}) state.installations.emplace(id, installation(id, "1.0.0"));
    });
    Snapshot snapshot = e->snapshot();
    Shown shown;
    for (const AppView& app : snapshot.apps) shown.emplace_back(app.id, app.name);
    EXPECT_EQ(shown, row.shown);
    EXPECT_EQ(snapshot.updates.available, 2u) << "a and b, each once";
  }
}

TEST_F(SnapshotTest, InstalledCopyRecords) {
  auto e = engine_on(testing::make_catalog(
      {make_listing("staged", {make_release("2.0.0")}), make_listing("odd", {make_release("2.0.0")}),
       make_listing("failing", {make_release("2.0.0")})}));
  ErrorView error{"install", "install failed: disk full", true, 1'650'000'000};
  testing::set_state(*e, [&](engine::State& state) {
    auto r = installed_receipt("staged", "1.0.0");
    r.staged = library::StagedUpdate{make_release("2.0.0"), "/data/staging/staged/2.0.0", 1};
    r.previous = library::Backup{"0.9.0", "/data/backups/staged/0.9.0", 1};
    state.library.receipts.emplace("staged", r);
    state.installations.emplace("staged", installation("staged", ""));  // version unread
    // A staged update together with a running app is what makes the activity waitingForQuit below.
    state.running.insert("staged");
    auto odd = installation("odd", "1.0.0");
    // The literal is split because a hex escape takes in all hex digits that follow, and the "d"
    // of the file name is one. The byte 0xff can't occur in UTF-8, so the path isn't valid text.
    odd.path = std::string("/opt/apps/b\xff" "d.AppImage");
    state.installations.emplace("odd", odd);
    state.errors.emplace("failing", error);
  });

  Snapshot snapshot = e->snapshot();
  const AppView* staged = find(snapshot, "staged");
  // The receipt's version stands in for a copy whose version couldn't be read.
  EXPECT_EQ(*staged->installed, (InstalledView{"1.0.0", "/opt/apps/staged.AppImage",
                                               InstallSource::direct, true, true, "2.0.0", "0.9.0"}));
  EXPECT_EQ(staged->activity, Activity(activity::waitingForQuit{}));
  // The snapshot shows the invalid byte as U+FFFD, which is EF BF BD in UTF-8, and leaves the rest
  // of the path as it was.
  EXPECT_EQ(find(snapshot, "odd")->installed->path, "/opt/apps/b\xef\xbf\xbd" "d.AppImage");
  EXPECT_EQ(find(snapshot, "odd")->activity, Activity(activity::idle{}));
  // "failing" has neither a receipt nor an installation; an error is shown without a copy in
  // place, as after a first install that failed.
  EXPECT_EQ(find(snapshot, "failing")->lastError, error);

  // A running operation shows instead of the waiting update.
  testing::set_state(*e, [](engine::State& state) { state.activities["staged"] = activity::installing{}; });
  EXPECT_EQ(find(e->snapshot(), "staged")->activity, Activity(activity::installing{}));
}

// The state gets a receipt for the manager but no installation, so its installed copy has to be
// put together from the configuration and the receipt.
TEST_F(SnapshotTest, ManagerRecordIsTheRunningCopy) {
  Listing pello = make_listing("pello", {make_release("1.5.0"), make_release("1.4.0")});
  pello.platform.pelloInstallable = false;  // not asked of the manager itself
  auto e = engine_on(testing::make_catalog({make_listing("app", {make_release("1.0.0")})}, pello));
  testing::set_state(*e, [](engine::State& state) {
    auto r = installed_receipt("pello", "1.4.0");
    r.staged = library::StagedUpdate{make_release("1.5.0"), "/data/staging/pello/1.5.0", 1};
    state.library.receipts.emplace("pello", r);
    state.installations.emplace("app", installation("app", "0.5.0"));
  });

  Snapshot snapshot = e->snapshot();
  ASSERT_TRUE(snapshot.pello);
  EXPECT_EQ(snapshot.apps.size(), 1u);  // the manager isn't among the apps
  // The path is config.pelloPath, not the /opt/apps/pello.AppImage the receipt holds. The staged
  // 1.5.0 does come from the receipt.
  EXPECT_EQ(*snapshot.pello->installed,
            (InstalledView{"1.4.0", "/opt/pello/Pello.AppImage", InstallSource::direct, true, true,
                           "1.5.0", std::nullopt}));
  EXPECT_EQ(snapshot.pello->available->version, "1.5.0");
  EXPECT_TRUE(snapshot.pello->installable);
  // Its staged update waits for the application, not for a quit.
  EXPECT_EQ(snapshot.pello->activity, Activity(activity::idle{}));
  // Its own update never counts.
  EXPECT_EQ(snapshot.updates.available, 1u);
}

TEST_F(SnapshotTest, WithoutCatalogStillCarriesSettingsAndStatus) {
  auto e = engine_on(std::nullopt);
  ErrorView error{"offline", "offline: no route", false, 5};
  testing::set_state(*e, [&](engine::State& state) {
    // An installed copy alone doesn't make an app appear: with no catalog there is no listing to
    // show it under, and apps stays empty.
    state.installations.emplace("app", installation("app", "1.0.0"));
    state.settings.betaChannel = true;
    state.catalog_error = error;
    state.checking = true;
    state.deferral = Deferral::battery;
  });
  Snapshot snapshot = e->snapshot();
  EXPECT_TRUE(snapshot.apps.empty());
  EXPECT_FALSE(snapshot.pello);
  EXPECT_FALSE(snapshot.account);
  EXPECT_TRUE(snapshot.settings.betaChannel);
  EXPECT_EQ(snapshot.catalog, (CatalogStatus{std::nullopt, true, error}));
  EXPECT_TRUE(snapshot.updates.checking);
  EXPECT_EQ(snapshot.updates.deferral, Deferral::battery);

  testing::set_state(*e, [&](engine::State& state) {
    state.catalog_error.reset();
    state.catalog_fetched_at = 77;
  });
  // checking is still true in the state here, so the second value turns false because of the
  // cleared error and the fetch time, not because a check ended.
  EXPECT_EQ(e->snapshot().catalog, (CatalogStatus{77, false, std::nullopt}));
}

TEST_F(SnapshotTest, NextCheckFollowsTheSchedule) {
  const std::int64_t T = 1'800'000'000, L = 1'800'050'000;
  // The clock is fixed just while the engine is built and let go before the snapshot is taken. The
  // expected T + 45 therefore rests on a start time the engine took when it was built.
  zembrot::set_test_clock(T);
  auto e = engine_on(std::nullopt);
  zembrot::set_test_clock(std::nullopt);
  EXPECT_EQ(e->snapshot().updates.nextCheck, T + 45);
  EXPECT_EQ(e->snapshot().updates.lastCheck, std::nullopt);

  // Number of failures and the expected seconds from the last check to the next. After a failure
  // the wait starts at 300 and triples each time: 900, 2700, 8100. The fifth would be 24300 and is
  // cut to 21600, where it stays for 9 failures as well.
  const std::pair<std::uint32_t, std::int64_t> cases[] = {
      {0, 19800 + 1996}, {1, 300}, {2, 900}, {3, 2700}, {4, 8100}, {5, 21600}, {9, 21600}};
  for (auto [failures, delay] : cases) {
    std::int64_t under_lock = 0;
    // One engine serves all cases, so each case sets the three fields again and nothing from the
    // case before decides the result. next_check is called last, on the state as just changed.
    testing::set_state(*e, [&](engine::State& state) {
      state.library.installationId = "a";
      state.library.lastCheck = L;
      state.library.failures = failures;
      under_lock = schedule::next_check(state);
    });
    Snapshot snapshot = e->snapshot();
    // The fixed number guards the schedule itself; the comparison after it guards that the
    // snapshot and next_check agree, which alone would also hold if both were off.
    EXPECT_EQ(snapshot.updates.nextCheck, L + delay) << failures;
    EXPECT_EQ(snapshot.updates.nextCheck, under_lock) << failures;
    EXPECT_EQ(snapshot.updates.lastCheck, L);
  }
}

}  // namespace
}  // namespace pello

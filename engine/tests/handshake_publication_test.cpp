// "pello.json" as the engine publishes it when the settings change: which apps it
// manages, on which channel, whether automatically, and for how long.

#include <gtest/gtest.h>
#include <stdlib.h>

#include "fixture_catalog.h"
#include "state_hook.h"
#include "test_engine.h"
#include "zembrot/handshake.h"

namespace pello {
namespace {

namespace fs = std::filesystem;

// The install time is 1'600'000'000 plus the length of the id, so the expected values can be
// worked out by hand: "manual" gives 1'600'000'006 and "plain" 1'600'000'005.
library::Receipt receipt_at(const std::string& id, fs::path path = {}) {
  library::Receipt r;
  r.productId = id;
  r.path = path.empty() ? fs::path("/opt/apps/" + id + ".AppImage") : path;
  r.version = "1.0.0";
  r.installedAt = 1'600'000'000 + static_cast<int>(id.size());
  return r;
}

class HandshakeTest : public ::testing::Test {
 protected:
  // The variable names a sibling of `handshake`, so the place where "pello.json" turns up tells
  // which of the two settings chose the folder.
  void SetUp() override {
    // Whatever the machine says, tests never publish outside their folder.
    ::setenv("ZEMBROT_PELLO_DIR", (dir.path() / "from-env").c_str(), 1);
  }
  void TearDown() override { ::unsetenv("ZEMBROT_PELLO_DIR"); }

  PelloConfig config() {
    PelloConfig c = testing::test_config(dir.path() / "data");
    c.handshakeDir = handshake.string();
    c.pelloVersion = "2.1.0";
    c.pelloPath = "/opt/pello/Pello.AppImage";
    return c;
  }
  std::unique_ptr<PelloEngine> engine_on(PelloConfig c,
                                         std::optional<catalog::Catalog> catalog = std::nullopt) {
    // The catalog has to be on disk before the engine is made: the test that passes one neither
    // starts the engine nor asks it to reload.
    if (catalog) testing::write_cached_catalog(c.dataDir, *catalog);
    return testing::make_engine(c, fakes);
  }
  // A file that doesn't parse is a non-fatal failure, with an empty state returned, so the
  // caller's own comparisons still run and may fail as well.
  zembrot::PelloState published(const fs::path& folder) {
    auto parsed = zembrot::parse_pello_state(testing::read_text(folder / "pello.json"));
    EXPECT_TRUE(parsed) << (parsed ? "" : parsed.error());
    return parsed.value_or(zembrot::PelloState{});
  }
  static std::vector<std::string> ids(const zembrot::PelloState& state) {
    std::vector<std::string> out;
    for (const auto& [id, app] : state.apps) out.push_back(id);
    return out;
  }

  // Declared before `handshake`, whose initializer uses it; members are built in this order.
  testing::TempDir dir;
  fs::path handshake = dir.path() / "handshake";
  testing::TestServices fakes;
};

// The catalog's second argument makes "a" the manager's own listing, so only "b" is published.
// With no catalog nothing tells "a" apart, and both are.
TEST_F(HandshakeTest, ManagerReceiptIsLeftOutOnlyWhenTheCatalogNamesIt) {
  for (bool with_catalog : {true, false}) {
    SCOPED_TRACE(with_catalog);
    std::optional<catalog::Catalog> catalog;
    if (with_catalog) catalog = testing::make_catalog({testing::make_listing("b")}, testing::make_listing("a"));
    auto e = engine_on(config(), catalog);
    testing::set_state(*e, [](engine::State& state) {
      state.library.receipts.emplace("b", receipt_at("b"));
      state.library.receipts.emplace("a", receipt_at("a"));
    });
    // Saving unchanged settings still publishes, which is how the receipts put in above reach the
    // file.
    e->setSettings(e->settings());
    std::vector<std::string> expected = {"b"};
    if (!with_catalog) expected = {"a", "b"};
    EXPECT_EQ(ids(published(handshake)), expected);
    // The engine goes before its data folder does. A cached catalog left from the first round
    // would otherwise be there for the second, which needs none.
    e.reset();
    fs::remove_all(dir.path() / "data");
  }
}

TEST_F(HandshakeTest, WritesEachAppsChoicesAndTheLease) {
  const std::int64_t T = 1'750'000'000;
  auto e = engine_on(config());
  testing::set_state(*e, [](engine::State& state) {
    state.library.receipts.emplace("manual", receipt_at("manual"));
    state.library.receipts.emplace("plain", receipt_at("plain"));
    // The literal is split because "d" is a hex digit and would be read as part of the escape.
    state.library.receipts.emplace("odd", receipt_at("odd", std::string("/opt/apps/o\xff" "d")));
  });
  PelloSettings settings = e->settings();
  settings.automaticUpdates = true;
  // "manual" overrides both general choices and comes out as beta and not automatic; "plain" has
  // no override and follows them: stable and automatic.
  settings.set_app("manual", false, true);
  // The clock stands still only during the save, so the times are exact: written at T, with a
  // lease ending 604800 seconds (7 days) later, at 1'750'604'800.
  zembrot::set_test_clock(T);
  e->setSettings(settings);
  zembrot::set_test_clock(std::nullopt);

  zembrot::PelloState state = published(handshake);
  EXPECT_EQ(state.schema, 1u);
  EXPECT_EQ(state.pello, (zembrot::PelloInfo{"2.1.0", "/opt/pello/Pello.AppImage", T + 604800, T}));
  EXPECT_EQ(state.apps.at("manual"),
            (zembrot::ManagedApp{"/opt/apps/manual.AppImage", 1'600'000'006, "beta", false}));
  EXPECT_EQ(state.apps.at("plain"),
            (zembrot::ManagedApp{"/opt/apps/plain.AppImage", 1'600'000'005, "stable", true}));
  // A path that is not UTF-8 is written with a replacement character, not refused.
  EXPECT_EQ(state.apps.at("odd").path, "/opt/apps/o\xef\xbf\xbd" "d");
}

TEST_F(HandshakeTest, AlphaOnlyForASignedInTester) {
  auto e = engine_on(config());
  testing::set_state(*e, [](engine::State& state) {
    state.library.receipts.emplace("app", receipt_at("app"));
  });
  PelloSettings settings = e->settings();
  settings.alphaChannel = true;
  settings.betaChannel = true;
  e->setSettings(settings);
  // Both channels are switched on, but with no account signed in the alpha choice falls back to
  // beta.
  EXPECT_EQ(published(handshake).apps.at("app").channel, "beta");

  testing::set_state(*e, [](engine::State& state) {
    state.account_library = api::Library{Account{"acc", "T", "t@example.invalid", true}};
  });
  // Saving one app's override publishes too, so the file read next already reflects the account
  // set above.
  e->setAppSettings("app", std::nullopt, false);
  EXPECT_EQ(published(handshake).apps.at("app").channel, "alpha");
}

TEST_F(HandshakeTest, EmptyLibraryStillPublishes) {
  auto e = engine_on(config());
  // Neither building nor starting the engine publishes anything.
  e->start();
  EXPECT_FALSE(fs::exists(handshake / "pello.json"));
  e->setSettings(e->settings());
  // The raw text is read because a parsed state wouldn't show these two things: an empty library
  // is written as an empty object, not left out, and no newline ends the file.
  std::string text = testing::read_text(handshake / "pello.json");
  EXPECT_NE(text.find("\"apps\": {}"), std::string::npos) << text;
  EXPECT_NE(text.back(), '\n');
}

TEST_F(HandshakeTest, ConfiguredFolderWinsOverTheEnvironment) {
  auto e = engine_on(config());
  e->setSettings(e->settings());
  EXPECT_TRUE(fs::exists(handshake / "pello.json"));
  EXPECT_FALSE(fs::exists(dir.path() / "from-env" / "pello.json"));
  e.reset();

  PelloConfig c = config();
  // With no configured folder, the one SetUp put in the environment is used.
  c.handshakeDir.reset();
  auto env = engine_on(c);
  env->setSettings(env->settings());
  EXPECT_TRUE(fs::exists(dir.path() / "from-env" / "pello.json"));
}

TEST_F(HandshakeTest, UnwritableFolderDoesNotFailTheSettings) {
  testing::write_text(dir.path() / "blocker", "a file, not a folder");
  PelloConfig c = config();
  // No folder can be created below a regular file, so publishing fails here even for root.
  c.handshakeDir = (dir.path() / "blocker" / "handshake").string();
  auto e = engine_on(c);
  PelloSettings settings = e->settings();
  settings.betaChannel = true;
  EXPECT_NO_THROW(e->setSettings(settings));
  EXPECT_TRUE(e->settings().betaChannel);
  // Exactly one event: the failed publication adds none of its own to the settings change.
  EXPECT_EQ(testing::drain(*e), std::vector<PelloEvent>{event::changed{}});
}

}  // namespace
}  // namespace pello

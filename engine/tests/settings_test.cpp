// Settings: the file's exact form, what loads and what is moved aside, the interface
// operations, and the per-app override rules.

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "settings/settings_file.h"
#include "test_engine.h"

namespace pello {
namespace {

using testing::TempDir;
using Names = std::vector<std::string>;


// Compared byte for byte, so the key order, the two-space indent, the empty list on one line and
// the missing final newline are all part of the file format.
constexpr std::string_view kDefaultsFile = R"({
  "automaticUpdates": true,
  "betaChannel": false,
  "alphaChannel": false,
  "launchAtLogin": true,
  "installLocation": "automatic",
  "updatesOnMeteredConnections": false,
  "updatesOnBattery": true,
  "notifications": true,
  "apps": []
})";

// The folder and the fakes belong to the fixture and outlive each engine. Making a second engine
// therefore acts like a restart on the same files, while the installer's record of calls carries
// on.
class SettingsTest : public ::testing::Test {
 protected:
  std::unique_ptr<PelloEngine> engine() {
    return testing::make_engine(testing::test_config(dir.path()), fakes);
  }
  std::filesystem::path file() const { return dir.path() / "settings.json"; }
  std::filesystem::path corrupt() const { return dir.path() / "settings.json.corrupt"; }

  TempDir dir;
  testing::TestServices fakes;
};

TEST_F(SettingsTest, DefaultsAreWrittenInTheGoldenForm) {
  auto e = engine();
  EXPECT_FALSE(std::filesystem::exists(file()));  // nothing is written before a change
  e->setSettings(PelloSettings{});
  EXPECT_EQ(testing::read_text(file()), kDefaultsFile);
  EXPECT_EQ(testing::drain(*e), std::vector<PelloEvent>{event::changed{}});
  // Nothing but the file and the library saved at construction is left in the folder
  // (no temporary file).
  EXPECT_EQ(testing::names_in(dir.path()), (Names{"library.json", "settings.json"}));
}

TEST_F(SettingsTest, OverridesAreWrittenWithNullsAndReadBack) {
  PelloSettings s;
  s.betaChannel = true;
  s.installLocation = InstallLocation::currentUser;
  s.apps = {{"b", true, std::nullopt}, {"a", std::nullopt, false}};
  {
    // The inner scope ends this engine before another one reads the file, so the settings compared
    // at the end come from disk and not from memory.
    auto e = engine();
    e->setSettings(s);
  }
  std::string text = testing::read_text(file());
  EXPECT_NE(text.find(R"("installLocation": "currentUser")"), std::string::npos);
  // A switch the app doesn't override is written as null and not left out.
  EXPECT_NE(text.find(R"({
      "productId": "b",
      "automaticUpdates": true,
      "betaChannel": null
    })"),
            std::string::npos);
  // A list given whole is kept as given, unsorted.
  EXPECT_EQ(engine()->settings(), s);
}

TEST_F(SettingsTest, DamagedFilesAreMovedAsideAndDefaultsUsed) {
  // In order: an unknown location name, an empty file, only white space, null for a global switch,
  // text for a switch, a repeated key, a number for an app's switch, text after the object, and a
  // list at the top level. One bad value condemns the whole file; nothing is salvaged from the
  // rest.
  const char* damaged[] = {
      R"({"installLocation": "elsewhere"})",
      "",
      "   \n",
      R"({"betaChannel":null})",
      R"({"betaChannel":"yes"})",
      R"({"betaChannel":true,"betaChannel":true})",
      R"({"apps":[{"productId":"a","automaticUpdates":1}]})",
      R"({} x)",
      R"([])",
  };
  for (const char* text : damaged) {
    // Clears the copy left by the previous round, so that the one read below must come from this
    // round.
    std::filesystem::remove(corrupt());
    testing::write_text(file(), text);
    auto e = engine();
    EXPECT_EQ(e->settings(), PelloSettings{}) << text;
    // Defaults are used in memory only. No new file takes the damaged one's place until something
    // is saved, and the loading sends no event.
    EXPECT_FALSE(std::filesystem::exists(file())) << text;
    EXPECT_EQ(testing::read_text(corrupt()), text);
    EXPECT_EQ(e->nextEvent(0), std::nullopt);
  }
}

TEST_F(SettingsTest, LenientFilesLoad) {
  PelloSettings expected_extra;
  expected_extra.notifications = false;
  // The product "b" appears twice on purpose. Loading keeps both entries and their order instead
  // of merging them or calling the file damaged.
  expected_extra.apps = {{"b", std::nullopt, true}, {"a", true, std::nullopt}, {"b", false, std::nullopt}};
  struct Case {
    const char* text;
    PelloSettings expected;
  } cases[] = {
      {"{}", PelloSettings{}},
      {" \t\r\n{\"future\": {\"nested\": [1, {\"x\": null}]}}\n", PelloSettings{}},
      {R"({"notifications": false, "extra": 1, "apps": [
          {"productId": "b", "betaChannel": true, "more": []},
          {"productId": "a", "automaticUpdates": true},
          {"productId": "b", "automaticUpdates": false, "betaChannel": null}]})",
       expected_extra},
  };
  for (const Case& c : cases) {
    testing::write_text(file(), c.text);
    auto e = engine();
    EXPECT_EQ(e->settings(), c.expected) << c.text;
    EXPECT_FALSE(std::filesystem::exists(corrupt())) << c.text;
  }
  // Duplicates from the file stay; a lookup takes the first.
  EXPECT_EQ(expected_extra.app("b")->betaChannel, true);
  // The extra key is gone at the next save.
  engine()->setSettings(expected_extra);
  EXPECT_EQ(testing::read_text(file()).find("extra"), std::string::npos);
}

TEST_F(SettingsTest, AMissingAppProductIdReadsEmpty) {
  auto read = settings::parse(R"({"apps":[{"betaChannel":true}]})");
  ASSERT_TRUE(read.has_value());
  // An entry without an id is kept with an empty one, not rejected or dropped.
  EXPECT_EQ(read->apps, (std::vector<AppSettings>{{"", std::nullopt, true}}));
}

TEST_F(SettingsTest, AnUnwritableFileChangesNothing) {
  auto e = engine();
  // A directory in the file's place makes the save fail. It is created after the engine so that
  // loading isn't affected, and it is the "settings.json" found in the listing at the end.
  std::filesystem::create_directory(file());
  PelloSettings changed;
  changed.betaChannel = true;
  try {
    e->setSettings(changed);
    FAIL() << "setSettings should throw";
  } catch (const PelloError& error) {
    // The message is read through this pointer, so the test stops if the error is of another kind.
    ASSERT_NE(error.as<PelloError::Storage>(), nullptr);
    EXPECT_EQ(error.as<PelloError::Storage>()->message, "Is a directory (os error 21)");
  }
  EXPECT_THROW(e->setAppSettings("p", true, std::nullopt), PelloError);
  // A failed save must leave memory as it was, with no event and no call to the installer.
  // Otherwise the engine would act on settings that a restart loses.
  EXPECT_EQ(e->settings(), PelloSettings{});
  EXPECT_EQ(e->nextEvent(0), std::nullopt);
  EXPECT_TRUE(fakes.installer->calls().empty());
  // The temporary file went with the failure.
  EXPECT_EQ(testing::names_in(dir.path()), (Names{"library.json", "settings.json"}));
}

TEST_F(SettingsTest, InstallerHearsOfTheInstallLocationOnlyWhenItChanges) {
  auto e = engine();
  PelloSettings s;
  e->setSettings(s);  // unchanged location
  s.notifications = false;
  e->setSettings(s);
  // The default is automatic, so this is the first real change and is reported. Repeating it is
  // silent, and going back to automatic is reported again, which makes two reports from five
  // saves.
  s.installLocation = InstallLocation::allUsers;
  e->setSettings(s);
  e->setSettings(s);
  s.installLocation = InstallLocation::automatic;
  e->setSettings(s);
  EXPECT_EQ(fakes.installer->locations(),
            (std::vector<InstallLocation>{InstallLocation::allUsers, InstallLocation::automatic}));
}

TEST_F(SettingsTest, AnOutOfRangeInstallLocationIsRefusedBeforeAnyWork) {
  auto e = engine();
  // Zero is refused too, so a zeroed value doesn't pass as a location. The exception is
  // invalid_argument and not PelloError, which keeps a bad argument apart from a failed operation.
  for (int bad : {0, 4, 255}) {
    PelloSettings s;
    s.installLocation = static_cast<InstallLocation>(bad);
    EXPECT_THROW(e->setSettings(s), std::invalid_argument) << bad;
  }
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_TRUE(fakes.installer->calls().empty());
  EXPECT_EQ(e->nextEvent(0), std::nullopt);
}

// A product id that isn't UTF-8 is an unreadable argument, refused before the settings,
// the file or the installer are touched, and never reported as a storage failure.
TEST_F(SettingsTest, ProductIdsThatAreNotUTF8AreRefusedBeforeAnyWork) {
  auto e = engine();
  PelloSettings before = e->settings();
  struct Case {
    std::string_view name;
    std::string productId;
  } cases[] = {
      {"a lone continuation byte", "app\x80"},
      {"a truncated sequence", "\xC3"},
      {"an overlong slash", "\xC0\xAF"},
      {"a surrogate", "\xED\xA0\x80"},
      {"a byte that is never UTF-8", "\xFF"},
  };
  // Each id goes through both operations that take one, since either could let it into the file.
  for (const Case& c : cases) {
    EXPECT_THROW(e->setAppSettings(c.productId, true, std::nullopt), std::invalid_argument)
        << c.name;
    PelloSettings settings;
    // The bad id comes second, after a good one, so the whole list has to be checked before any of
    // it is applied.
    settings.apps = {AppSettings{"fine", true, std::nullopt},
                     AppSettings{c.productId, std::nullopt, true}};
    EXPECT_THROW(e->setSettings(settings), std::invalid_argument) << c.name;
  }
  EXPECT_EQ(e->settings(), before);
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_TRUE(fakes.installer->calls().empty());
  EXPECT_EQ(e->nextEvent(0), std::nullopt);
  // Text outside ASCII is fine.
  e->setAppSettings("caf\xC3\xA9", true, std::nullopt);
  EXPECT_NE(e->settings().app("caf\xC3\xA9"), nullptr);
}

TEST_F(SettingsTest, AppSettingsThroughTheInterface) {
  auto e = engine();
  e->setAppSettings("b", true, std::nullopt);
  e->setAppSettings("a", std::nullopt, true);
  e->setAppSettings("c", false, false);
  // Added as b, a, c but kept sorted by id, unlike a list passed whole to setSettings.
  EXPECT_EQ(e->settings().apps,
            (std::vector<AppSettings>{{"a", std::nullopt, true}, {"b", true, std::nullopt},
                                      {"c", false, false}}));
  e->setAppSettings("p", std::nullopt, false);
  e->setAppSettings("p", true, std::nullopt);  // replaced whole, not merged
  EXPECT_EQ(*e->settings().app("p"), (AppSettings{"p", true, std::nullopt}));
  // An entry that overrides nothing is removed, not stored with two empty switches.
  e->setAppSettings("a", std::nullopt, std::nullopt);  // back to the global switches
  EXPECT_EQ(e->settings().app("a"), nullptr);
  // With the file gone, its return proves that the next call saves, even though it changes no
  // setting.
  std::filesystem::remove(file());
  e->setAppSettings("nobody", std::nullopt, std::nullopt);  // still written and announced
  EXPECT_TRUE(std::filesystem::exists(file()));
  // Seven calls were made without reading events, yet only one is waiting: unread change events
  // are merged.
  EXPECT_EQ(testing::drain(*e), std::vector<PelloEvent>{event::changed{}});
  auto reread = settings::parse(testing::read_text(file()));
  ASSERT_TRUE(reread.has_value()) << reread.error().message;
  EXPECT_EQ(*reread, e->settings());
}

TEST(PelloSettingsRules, SetAppSortsByBytes) {
  PelloSettings s;
  // Capitals sort before small letters (Z is 0x5A, a is 0x61), and a prefix sorts before the
  // longer id. The accented letter starts with 0xC3 and comes last, which needs bytes compared as
  // unsigned; as signed values they would be negative and come first.
  for (const char* id : {"b", "a", "c", "Zeta", "ab", "\xc3\xa9"}) s.set_app(id, true, std::nullopt);
  std::vector<std::string> order;
  for (const AppSettings& app : s.apps) order.push_back(app.productId);
  EXPECT_EQ(order, (std::vector<std::string>{"Zeta", "a", "ab", "b", "c", "\xc3\xa9"}));
}

TEST(PelloSettingsRules, SetAppKeepsRepeatsOfOtherProductsInOrder) {
  PelloSettings s;
  s.apps = {{"b", true, std::nullopt}, {"a", false, std::nullopt}, {"b", false, std::nullopt}};
  // Sorting must be stable: the two "b" entries move behind "a" but keep their order, and since a
  // lookup takes the first, swapping them would change which one applies.
  s.set_app("c", true, std::nullopt);
  EXPECT_EQ(s.apps, (std::vector<AppSettings>{{"a", false, std::nullopt},
                                              {"b", true, std::nullopt},
                                              {"b", false, std::nullopt},
                                              {"c", true, std::nullopt}}));
  // Setting the repeated product itself replaces both of its entries with a single one.
  s.set_app("b", std::nullopt, true);
  EXPECT_EQ(s.apps, (std::vector<AppSettings>{{"a", false, std::nullopt},
                                              {"b", std::nullopt, true},
                                              {"c", true, std::nullopt}}));
}

TEST(PelloSettingsRules, FollowBeta) {
  struct Case {
    const char* what;
    PelloSettings before;
    bool tester;
    bool changed;
    std::optional<AppSettings> entry;
  };
  PelloSettings global_beta;
  global_beta.betaChannel = true;
  PelloSettings alpha;
  alpha.alphaChannel = true;
  PelloSettings explicit_false;
  explicit_false.betaChannel = true;
  // The app's own false wins over the global beta switch, so the app isn't following beta yet and
  // its entry has to change.
  explicit_false.apps = {{"p", false, false}};
  PelloSettings explicit_true;
  explicit_true.apps = {{"p", std::nullopt, true}};
  PelloSettings automatic_only;
  automatic_only.apps = {{"p", true, std::nullopt}};
  // Each row gives the settings before, whether the user is a tester, whether a change is
  // reported, and the app's entry afterwards. When a global switch already covers the app, no
  // entry is created.
  const Case cases[] = {
      {"stable app starts following beta", PelloSettings{}, false, true, AppSettings{"p", std::nullopt, true}},
      {"global beta already covers it", global_beta, false, false, std::nullopt},
      {"alpha for a tester includes beta", alpha, true, false, std::nullopt},
      {"alpha without a tester does not", alpha, false, true, AppSettings{"p", std::nullopt, true}},
      {"an explicit false is overridden, automatic kept", explicit_false, false, true, AppSettings{"p", false, true}},
      {"an explicit true needs nothing", explicit_true, false, false, AppSettings{"p", std::nullopt, true}},
      {"an automatic-only entry gains beta", automatic_only, false, true, AppSettings{"p", true, true}},
  };
  for (const Case& c : cases) {
    PelloSettings s = c.before;
    EXPECT_EQ(s.follow_beta("p", c.tester), c.changed) << c.what;
    const AppSettings* entry = s.app("p");
    // A missing entry is a null pointer, turned into an empty optional so that it can be compared
    // with the expected one.
    EXPECT_EQ(entry ? std::optional<AppSettings>(*entry) : std::nullopt, c.entry) << c.what;
    // A result of false means the settings are untouched as a whole, so a caller can use it to
    // skip the save.
    if (!c.changed) {
      EXPECT_EQ(s, c.before) << c.what;
    }
  }
}

}  // namespace
}  // namespace pello

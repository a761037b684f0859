// A family app's self-update plan: feed addresses, channels, preferences in user defaults,
// the plan, and ownership read from a real handshake file.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <fstream>

#include "zembrot/kit.h"

namespace zembrot::kit {
namespace {

namespace fs = std::filesystem;

TEST(UpdateFeed, FeedAddressesAndChannels) {
  // The rows pin how the address is put together. A slash at the end of the base isn't doubled, a
  // path in the base is kept, and a query in the base (old=1) is dropped. The product fills a
  // single path segment, so "a/b c" becomes "a%2Fb%20c" and its slash can't split the path.
  struct Case {
    std::string base, product, platform;
    UpdateChannel channel;
    // With std::nullopt the address has no bucket parameter at all.
    std::optional<std::string> deviceID;
    std::string expected;
  } cases[] = {
      {"https://api.example.com", "notes", "linux", UpdateChannel::stable, "",
       "https://api.example.com/v1/updates/notes/linux?channel=stable&bucket=88"},
      {"https://api.example.com/", "notes", "linux", UpdateChannel::stable, "",
       "https://api.example.com/v1/updates/notes/linux?channel=stable&bucket=88"},
      {"https://api.example.com/base/", "notes", "linux", UpdateChannel::beta, "abc",
       "https://api.example.com/base/v1/updates/notes/linux?channel=beta&bucket=36"},
      {"https://api.example.com/base?old=1", "notes", "linux", UpdateChannel::stable, std::nullopt,
       "https://api.example.com/base/v1/updates/notes/linux?channel=stable"},
      {"https://api.example.com", "a/b c", "linux", UpdateChannel::stable, std::nullopt,
       "https://api.example.com/v1/updates/a%2Fb%20c/linux?channel=stable"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UpdateFeed::feedURL(*URL::parse(c.base), c.product, c.platform, c.channel, c.deviceID)
                  .absoluteString(),
              c.expected)
        << c.base << " " << c.product;
  }
  // The same number as in the "abc" row above: the bucket depends on the device ID, not on product
  // or channel.
  EXPECT_EQ(UpdateFeed::rolloutBucket("abc"), 36);
  // Stable isn't listed by name: its set is empty, and beta's holds just "beta".
  EXPECT_EQ(UpdateFeed::allowedChannels(UpdateChannel::stable), std::set<std::string>{});
  EXPECT_EQ(UpdateFeed::allowedChannels(UpdateChannel::beta), std::set<std::string>{"beta"});
  EXPECT_EQ(updateChannel("beta"), UpdateChannel::beta);
  EXPECT_EQ(updateChannel("stable"), UpdateChannel::stable);
  // Unknown names give nothing rather than falling back to stable, and the match is
  // case-sensitive.
  EXPECT_EQ(updateChannel("alpha"), std::nullopt);
  EXPECT_EQ(updateChannel("Beta"), std::nullopt);
}

TEST(UpdatePreferences, WhatCountsAsStored) {
  using V = std::optional<DefaultsValue>;
  // An empty V means that the key isn't stored, which differs from a stored false. For each
  // setting the kit's key decides first, then the fallback key, then the default, true. A value
  // counts if it is a boolean or the number 0 or 1; others are passed over. In the third row the
  // text "NO" doesn't count, so the fallback's false decides; in the fourth, 2 has no fallback
  // behind it and the result is true.
  struct Case {
    std::string name;
    V checks, checksFallback, installs, installsFallback;
    UpdatePreferences expected;
  } cases[] = {
      {"nothing stored", {}, {}, {}, {}, {true, true}},
      {"kit key wins over the fallback", false, true, {}, false, {false, false}},
      {"kit key NO: the fallback decides", DefaultsValue("NO"), false, {}, {}, {false, true}},
      {"kit key 2: the default decides", 2.0, {}, DefaultsValue("false"), {}, {true, true}},
      {"0 and 1 are false and true", 0.0, {}, 1.0, false, {false, true}},
      {"fallback numbers", {}, 0.0, {}, 0.5, {false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InMemoryUserDefaults defaults;
    if (c.checks) defaults.set(*c.checks, UpdatePreferences::checksKey);
    if (c.checksFallback) defaults.set(*c.checksFallback, "SUEnableAutomaticChecks");
    if (c.installs) defaults.set(*c.installs, UpdatePreferences::installsKey);
    if (c.installsFallback) defaults.set(*c.installsFallback, "SUAutomaticallyUpdate");
    EXPECT_EQ(UpdatePreferences::load(defaults), c.expected);
  }

  char pattern[] = "/tmp/zembrot-defaults-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  // Just the outer directory exists at this point, so the first load meets a missing file and must
  // give the defaults, and the first write has to create "Preferences".
  fs::path file = fs::path(pattern) / "Preferences" / "notes.json";
  JSONFileUserDefaults stored(file);
  EXPECT_EQ(UpdatePreferences::load(stored), (UpdatePreferences{true, true}));
  // Seeds the fallback keys with the exact opposite of the first preferences saved below, {false,
  // true}, so the loads can come out right only if the kit's own keys were written and win.
  stored.set(true, "SUEnableAutomaticChecks");
  stored.set(false, "SUAutomaticallyUpdate");
  for (UpdatePreferences preferences : {UpdatePreferences{false, true}, UpdatePreferences{true, true},
                                        UpdatePreferences{false, false}}) {
    preferences.save(stored);
    EXPECT_EQ(UpdatePreferences::load(stored), preferences);
    // Another object over the same file: it's the file that holds them.
    JSONFileUserDefaults reopened(file);
    EXPECT_EQ(UpdatePreferences::load(reopened), preferences);
  }
  // Saving must leave the fallback keys as they were.
  EXPECT_EQ(stored.object("SUEnableAutomaticChecks"), V(true));
  EXPECT_EQ(stored.object("SUAutomaticallyUpdate"), V(false));
  // Numbers and texts stay apart from booleans in the file.
  stored.set(1.0, "n");
  stored.set(std::string("1"), "s");
  JSONFileUserDefaults reopened(file);
  // 1.0 has to come back as a number, not as true, and the text "1" as text, although a number 1
  // counts as true when preferences are loaded.
  EXPECT_EQ(reopened.object("n"), V(1.0));
  EXPECT_EQ(reopened.object("s"), V(std::string("1")));
  // A damaged file reads as empty and is replaced by the next save.
  std::ofstream(file, std::ios::trunc) << "{\"ZembrotUpdatesCheckAutomatically\": false,";
  // This object read the file before it was damaged, so the result shows that it looks at the file
  // again. Nothing is salvaged from the broken text: the false in it is ignored, and so are the
  // fallback values that were stored before.
  EXPECT_EQ(UpdatePreferences::load(reopened), (UpdatePreferences{true, true}));
  UpdatePreferences{false, true}.save(reopened);
  EXPECT_EQ(UpdatePreferences::load(reopened), (UpdatePreferences{false, true}));
  fs::remove_all(pattern);
}

TEST(UpdateFeed, PlansAndOwnership) {
  auto managed = UpdateOwnership::zembrot(fs::path("/opt/Pello"));
  auto own = UpdateOwnership::app();
  for (bool checks : {false, true}) {
    for (bool installs : {false, true}) {
      UpdatePreferences preferences{checks, installs};
      // Under Zembrot's management the plan is the same for all four combinations: the app's own
      // updater stays off, whatever the preferences say.
      EXPECT_EQ(UpdateFeed::plan(preferences, managed), (UpdaterPlan{false, false, false, managed}));
      // Installing depends on checking, so {checks false, installs true} gives {true, false,
      // false}.
      EXPECT_EQ(UpdateFeed::plan(preferences, own), (UpdaterPlan{true, checks, checks && installs, own}));
    }
  }
  EXPECT_TRUE(managed.isManagedByZembrot());
  EXPECT_EQ(managed.zembrotURL(), fs::path("/opt/Pello"));
  EXPECT_FALSE(own.isManagedByZembrot());
  EXPECT_EQ(own.zembrotURL(), std::nullopt);

  char pattern[] = "/tmp/zembrot-ownership-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  fs::path dir = pattern;
  fs::path app = dir / "Applications" / "Notes.AppImage";
  const char* saved = ::getenv("ZEMBROT_PELLO_DIR");
  // Copied into a string before setenv, which may invalidate the pointer that getenv returned.
  std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("ZEMBROT_PELLO_DIR", dir.c_str(), 1);
  // Writes a handshake file with a lease that ends an hour from now. The argument is pasted in as
  // raw JSON, so it brings its own leading comma, and an empty one leaves the path out.
  auto writeState = [&](std::string_view pello) {
    std::ofstream(dir / "pello.json", std::ios::trunc)
        << "{\"schema\": 1, \"pello\": {\"version\": \"1.0\"" << pello << ", \"leaseUntil\": "
        << std::time(nullptr) + 3600 << ", \"updatedAt\": 1}, \"apps\": {\"notes\": {\"path\": \""
        << app.string() << "\", \"since\": 5, \"channel\": \"beta\", \"automatic\": false}}}";
  };
  writeState(", \"path\": \"/opt/Pello\"");
  // Both the app's name and its path have to match the entry. The next two lines change one at a
  // time, and either change makes the app its own owner.
  EXPECT_EQ(UpdateFeed::ownership("notes", app), managed);
  EXPECT_EQ(UpdateFeed::ownership("notes", dir / "Other.AppImage"), own);
  EXPECT_EQ(UpdateFeed::ownership("photos", app), own);
  writeState("");
  // Without a recorded path the app is still managed; there is just no location to give.
  EXPECT_EQ(UpdateFeed::ownership("notes", app), UpdateOwnership::zembrot(std::nullopt));
  fs::remove(dir / "pello.json");
  EXPECT_EQ(UpdateFeed::ownership("notes", app), own);
  // Puts the variable back as it was; one that wasn't set is removed rather than left empty.
  if (previous) ::setenv("ZEMBROT_PELLO_DIR", previous->c_str(), 1);
  else ::unsetenv("ZEMBROT_PELLO_DIR");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace zembrot::kit

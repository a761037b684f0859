// The channel rules, the release walk's ordering and the choice of apps update all
// works on, on hand-made engine states.

#include <gtest/gtest.h>

#include "engine/state.h"
#include "fake_installer.h"
#include "fixture_catalog.h"
#include "policy/channel.h"
#include "policy/evaluate.h"
#include "policy/version_key.h"

namespace pello::policy {
namespace {

using testing::make_listing;
using testing::make_release;

// Gives the same path as installation() does for an id, so a receipt and an installation built
// from one id describe the same copy.
library::Receipt receipt(const std::string& id, const std::string& version) {
  library::Receipt r;
  r.productId = id;
  r.path = "/opt/apps/" + id;
  r.version = version;
  return r;
}

// Filled by position, so the order of Installation's members matters here. An empty version is
// allowed, and the installed-version test relies on it.
install::Installation installation(const std::string& id, const std::string& version) {
  return install::Installation{id, id, version, "/opt/apps/" + id, std::nullopt, true,
                               InstallSource::direct};
}

TEST(ChannelFor, FollowsAccountSettingsAndPrerelease) {
  struct Case {
    const char* name;
    bool tester;            // a signed-in tester (false: a non-tester is signed in)
    bool signed_in;
    bool alpha;
    bool global_beta;
    std::optional<bool> app_beta;
    bool prerelease;        // the manager runs a pre-release
    const char* product;    // "pello" is the manager's listing
    Channel expected;
  };
  // The first row also has the app's own beta override set to false and still expects alpha, so
  // alpha is decided before any beta setting. Where alpha is refused, the beta settings still
  // count: the third row falls back to beta because the global switch is on.
  const Case cases[] = {
      {"tester with alpha", true, true, true, false, false, false, "app", Channel::alpha},
      {"alpha needs a tester", false, true, true, false, {}, false, "app", Channel::stable},
      {"alpha needs an account", true, false, true, true, {}, false, "app", Channel::beta},
      {"override beats global on", false, false, false, true, false, false, "app", Channel::stable},
      {"override beats global off", false, false, false, false, true, false, "app", Channel::beta},
      {"global beta", false, false, false, true, {}, false, "app", Channel::beta},
      {"pre-release manager", false, false, false, false, {}, true, "pello", Channel::beta},
      {"pre-release manager, others", false, false, false, false, {}, true, "app", Channel::stable},
      {"release manager", false, false, false, false, {}, false, "pello", Channel::stable},
  };
  for (const auto& c : cases) {
    engine::State state;
    state.catalog = testing::make_catalog({make_listing("app")}, make_listing("pello"));
    // The tester flag reaches the state only through an account, so in "alpha needs an account"
    // its true is never stored.
    if (c.signed_in) state.account_library = api::Library{Account{"a", "n", "e", c.tester}};
    state.settings.alphaChannel = c.alpha;
    state.settings.betaChannel = c.global_beta;
    // An empty override is not the same as false: with the global beta on, {} gives beta while
    // false gives stable. Only a set value may therefore be written.
    if (c.app_beta) state.settings.set_app(c.product, std::nullopt, c.app_beta);
    state.pello_prerelease = c.prerelease;
    EXPECT_EQ(channel_for(state, c.product), c.expected) << c.name;
  }
}

TEST(ChannelOffered, BetaOnlyAppsAreOfferedOnBetaUntilInstalled) {
  engine::State state;
  // With default settings the user is on stable, where this listing would have nothing to show, so
  // beta is offered instead. Alpha-only listings get no such step up, and a single stable release,
  // even the older 0.9.0 in the mixed listing, keeps the offer on stable.
  auto beta_only = make_listing("b", {make_release("1.0.0-beta.1", Channel::beta)});
  auto alpha_only = make_listing("a", {make_release("1.0.0-alpha.1", Channel::alpha)});
  auto mixed = make_listing("m", {make_release("1.0.0-beta.1", Channel::beta), make_release("0.9.0")});
  EXPECT_EQ(channel_offered(state, beta_only), Channel::beta);
  EXPECT_EQ(channel_offered(state, alpha_only), Channel::stable);
  EXPECT_EQ(channel_offered(state, mixed), Channel::stable);
  state.installations.emplace("b", installation("b", "1.0.0-beta.1"));
  EXPECT_EQ(channel_offered(state, beta_only), Channel::stable);
  // The manager's listing follows the user's channel even though it isn't "installed".
  state.catalog = testing::make_catalog({}, make_listing("b"));
  // Without this the copy installed above would by itself give stable, and the check would say
  // nothing about the manager's listing.
  state.installations.clear();
  EXPECT_EQ(channel_offered(state, beta_only), Channel::stable);
}

TEST(VersionKey, OrdersExactlyAsCompareVersions) {
  const char* texts[] = {"1.0.0", "1.0", "v1.0.0", "1.0.0-rc.1", "1.0.0+2", "2", "10.0.0",
                         "nightly", "", "abc", "1.0.0-alpha.beta", " 1.0.0 ", "1.2.3.4"};
  // Each of the 13 texts meets all 13, itself included and in both orders, which makes 169
  // comparisons. No order is written down here: compare_versions is the reference, so a change to
  // it must be matched in VersionKey.
  for (const char* a : texts)
    for (const char* b : texts)
      EXPECT_EQ(compare(VersionKey<int>(a, 0), VersionKey<int>(b, 0)), version::compare_versions(a, b))
          << a << " vs " << b;
}

class EvaluateTest : public ::testing::Test {
 protected:
  // Members are built in the order declared, and the evaluator takes both the installer's address
  // and the keys, so it has to stay last.
  testing::FakeInstaller installer;  // AppImages only
  std::vector<UpdateKey> keys{{"app", SignatureScheme::ed25519, "k"},
                              {"pello", SignatureScheme::ed25519, "k"}};
  Evaluator evaluator{&installer, keys, "14.5"};
};

TEST_F(EvaluateTest, EqualVersionsKeepCatalogOrder) {
  engine::State state;
  // "2.0" and "2.0.0" compare as equal, so only the ids can tell which of the two was picked.
  auto first = make_release("2.0"), second = make_release("2.0.0");
  first.id = "first";
  second.id = "second";
  auto listing = make_listing("app", {make_release("1.0.0"), first, second});
  Evaluation e = evaluator.evaluate(state, listing, std::nullopt);
  EXPECT_EQ(e.latest->id, "first");
  EXPECT_EQ(e.offered->id, "first");
}

TEST_F(EvaluateTest, HeldBackNamesTheNewestWhileAnOlderIsOffered) {
  engine::State state;
  // Two different obstacles: 4.0.0 is a deb, which the installer doesn't take, and 3.0.0 needs
  // system 15 while the evaluator runs as 14.5. That leaves 2.0.0 as the newest usable release
  // above the installed 1.0.0. The reason reported belongs to 4.0.0, not to the nearer 3.0.0.
  auto newest = make_release("4.0.0");
  newest.artifact.format = ArtifactFormat::deb;
  auto middle = make_release("3.0.0");
  middle.minimumOS = "15";
  auto listing = make_listing("app", {middle, newest, make_release("2.0.0"), make_release("0.5.0")});
  Evaluation e = evaluator.evaluate(state, listing, std::string("1.0.0"));
  EXPECT_EQ(e.latest->version, "4.0.0");
  EXPECT_EQ(e.offered->version, "2.0.0");
  EXPECT_EQ(e.held_back, HeldBack(held_back::unsupported{"4.0.0"}));
  // Nothing at or below the installed version is offered.
  e = evaluator.evaluate(state, listing, std::string("2.0.0"));
  EXPECT_EQ(e.offered, std::nullopt);
  EXPECT_EQ(e.held_back, HeldBack(held_back::unsupported{"4.0.0"}));
  // No channel-admitted release: nothing at all.
  auto betas = make_listing("app", {make_release("9.0.0-beta.1", Channel::beta)});
  // The installed version passed as an argument isn't enough here: the channel choice looks at
  // state.installations, and without this entry a beta-only listing would be offered on beta.
  state.installations.emplace("app", installation("app", "1.0.0"));
  EXPECT_EQ(evaluator.evaluate(state, betas, std::string("1.0.0")), Evaluation{});
}

TEST_F(EvaluateTest, NoInstallerInstallsNothing) {
  // Same keys and same question as the line that expects true, so only the null installer can
  // explain the refusal.
  Evaluator none(nullptr, keys, "14.5");
  EXPECT_FALSE(none.can_install("app", ArtifactFormat::appImage, SignatureScheme::ed25519));
  EXPECT_TRUE(evaluator.can_install("app", ArtifactFormat::appImage, SignatureScheme::ed25519));
  // "other" has no key in the fixture, and "app" has one for ed25519 only; the product and the
  // scheme must both match a key.
  EXPECT_FALSE(evaluator.can_install("other", ArtifactFormat::appImage, SignatureScheme::ed25519));
  EXPECT_FALSE(evaluator.can_install("app", ArtifactFormat::appImage, SignatureScheme::minisign));
}

TEST_F(EvaluateTest, InstalledVersionComesFromTheCopyThenTheReceipt) {
  engine::State state;
  state.library.receipts.emplace("app", receipt("app", "1.5.0"));
  EXPECT_EQ(installed_version(state, "app"), std::nullopt);  // no copy found
  // A copy with an empty version falls back to the receipt's 1.5.0; once the copy states 1.6.0,
  // that wins over the receipt.
  state.installations.emplace("app", installation("app", ""));
  EXPECT_EQ(installed_version(state, "app"), "1.5.0");
  state.installations["app"].version = "1.6.0";
  EXPECT_EQ(installed_version(state, "app"), "1.6.0");
  // Neither source knows a version here, so the result is nullopt rather than an empty string.
  state.installations.emplace("lone", installation("lone", ""));
  EXPECT_EQ(installed_version(state, "lone"), std::nullopt);
}

TEST_F(EvaluateTest, UpdateCandidates) {
  engine::State state;
  std::vector<UpdateKey> all_keys;
  std::vector<catalog::Listing> apps;
  for (const char* id : {"auto", "manual", "current", "b-app"}) {
    apps.push_back(make_listing(id, {make_release("2.0.0")}));
    all_keys.push_back({id, SignatureScheme::ed25519, "k"});
  }
  all_keys.push_back({"pello", SignatureScheme::ed25519, "k"});
  Evaluator with_keys(&installer, all_keys, "14.5");
  // "gone" is installed but is never given a listing or a key, so it must not appear in any
  // result.
  for (const char* id : {"auto", "manual", "current", "b-app", "pello", "gone"}) {
    state.library.receipts.emplace(id, receipt(id, "1.0.0"));
    state.installations.emplace(id, installation(id, "1.0.0"));
  }
  // Level with the catalog's 2.0.0, so there is nothing newer to offer it.
  state.installations["current"].version = "2.0.0";
  state.settings.set_app("manual", false, std::nullopt);
  EXPECT_EQ(update_candidates(state, with_keys, true), std::vector<std::string>{});  // no catalog

  state.catalog = testing::make_catalog(apps, make_listing("pello", {make_release("2.0.0")}));
  // False leaves out apps whose automatic updates are off, here "manual"; true brings them back.
  // Results are expected in id order, not catalog order: "b-app" is listed after "manual" but
  // comes before it.
  EXPECT_EQ(update_candidates(state, with_keys, false),
            (std::vector<std::string>{"auto", "b-app", "pello"}));
  EXPECT_EQ(update_candidates(state, with_keys, true),
            (std::vector<std::string>{"auto", "b-app", "manual", "pello"}));
  state.settings.automaticUpdates = false;
  // The app's own setting beats the global switch, so "b-app" stays while "auto" and "pello",
  // which have none, drop out.
  state.settings.set_app("b-app", true, std::nullopt);
  EXPECT_EQ(update_candidates(state, with_keys, false), std::vector<std::string>{"b-app"});
}

}  // namespace
}  // namespace pello::policy

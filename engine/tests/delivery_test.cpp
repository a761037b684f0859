// Delivery decisions against the fake installer and a loopback backend serving artifacts
// signed by the real minisign: what is refused before anything is fetched, what is
// fetched, verified, staged and applied, and what each path leaves in the state.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "engine/engine.h"
#include "fixture_catalog.h"
#include "state_hook.h"
#include "support/api_backend.h"
#include "support/api_loopback_server.h"
#include "support/artifact_server.h"
#include "test_engine.h"

namespace pello {
namespace {

namespace fs = std::filesystem;
using engine::Outcome;
using Result = std::expected<Outcome, PelloError>;

// Answers every token request at once with its token, counting the requests.
class CountingProvider final : public AccountProvider {
 public:
  // A null token stands for an account that can't supply one; the request is still completed, so a
  // delivery that waits for the answer goes on.
  explicit CountingProvider(std::optional<std::string> token) : token_(std::move(token)) {}
  // Completes the request before returning, so the engine must cope with an answer that arrives
  // inside its own call. The count goes up first: by the time a delivery has its token, the call
  // is already counted.
  void accessToken(std::shared_ptr<TokenRequest> request) override {
    ++asked;
    request->complete(token_);
  }
  std::optional<std::string> deviceId() override { return std::nullopt; }
  // Atomic because deliveries run on the engine's runtime while the test thread reads the count.
  std::atomic<int> asked{0};

 private:
  std::optional<std::string> token_;
};

// One engine on the fakes, its catalog's releases served by a loopback backend.
struct World {
  // Members are built in this order and destroyed in reverse. The directory comes first because
  // the server's keys and the engine's data lie in it, and the engine comes last so that it is
  // gone before the fakes, the server and the folder it uses.
  testing::TempDir dir;
  test_support::ArtifactServer server{dir.path() / "keys"};
  testing::TestServices fakes;
  PelloConfig config = testing::test_config(dir.path() / "data");
  std::unique_ptr<PelloEngine> engine;

  // Builds everything but the engine, so that a test can still change `config`, `fakes` or the
  // releases. What it changes there has to be set before start(), which hands both to the engine.
  World() {
    fakes.backend = server.backend();
    config.apiUrl = server.url();
    // Only these two products have a trusted key. A test that delivers another product has to add
    // that product's key before start().
    config.trustedKeys = {server.trusted_key("app"), server.trusted_key("pello")};
  }
  fs::path data() const { return config.dataDir; }
  // Dereferences `engine`, which is null until start() has run; seed(), emitted(), receipt() and
  // set_account() calls all depend on that.
  engine::Inner& inner() const { return ffi::Access::engine(*engine).inner(); }

  // The content differs by version, so each version's artifact has bytes of its own. The literal
  // is split after \x7f because a hex escape takes in every hex digit that follows, and the E of
  // ELF would become part of it.
  catalog::Release release(std::string version, Channel channel = Channel::stable) {
    return server.release(version, "\x7f" "ELF artifact of " + version, channel);
  }
  // The engine, on a cached catalog that lists `app` (and the manager's own listing).
  void start(catalog::Listing app, std::optional<catalog::Listing> pello = std::nullopt) {
    std::vector<catalog::Listing> apps;
    apps.push_back(std::move(app));
    // Has to be on disk before the engine is made: the constructor is what loads the cached
    // catalog into the state.
    testing::write_cached_catalog(data(), testing::make_catalog(std::move(apps), std::move(pello)));
    engine = testing::make_engine(config, fakes);
    // Recording starts after construction, so emitted() holds what the test's own steps caused and
    // nothing from the engine's start.
    inner().events.record_emits(true);
  }
  // Changes the state in memory, so it works only after start(). The tests use it to present
  // installations, receipts and settings without going through a scan or an earlier delivery.
  void seed(const std::function<void(engine::State&)>& change) const { testing::set_state(inner(), change); }

  // Runs the coroutine on the engine's own executor and blocks the calling thread until it ends,
  // so it must be called from the test thread and not from work on that executor. An exception
  // that leaves the task is thrown again by get().
  Result run(engine::Task<Result> task) const {
    return boost::asio::co_spawn(ffi::Access::runtime(*engine).executor(), std::move(task),
                                 boost::asio::use_future)
        .get();
  }
  // `fresh` is true for an install the user asks for and false for an update of what is there; the
  // two are refused on different grounds.
  Result deliver(const std::string& id, bool fresh) const {
    return run(ffi::Access::engine(*engine).deliver(id, fresh));
  }
  std::vector<PelloEvent> emitted() const { return inner().events.recorded(); }
  // Returns a copy made under the lock, so the caller may look at it without holding anything. It
  // is a snapshot: after another delivery the receipt has to be fetched again.
  std::optional<library::Receipt> receipt(const std::string& id) const {
    std::lock_guard hold(inner().state_lock);
    auto found = inner().state.library.receipts.find(id);
    if (found == inner().state.library.receipts.end()) return std::nullopt;
    return found->second;
  }
};

// The defaults describe a copy that an update may replace: a direct install in a writable folder.
// Rows about refusals change just the source or the writable flag.
install::Installation copy_of(std::string version, InstallSource source = InstallSource::direct,
                              bool writable = true) {
  return install::Installation{"app", "org.example.app", std::move(version), "/opt/apps/App app",
                               std::nullopt, writable, source};
}

// Gives the bare reason for Unavailable and the full message for other errors. A success becomes a
// word of its own, so that a delivery that should have been refused shows up as a readable
// mismatch.
std::string reason_of(const Result& result) {
  if (result) return "succeeded";
  if (const auto* unavailable = result.error().as<PelloError::Unavailable>()) return unavailable->reason;
  return result.error().message();
}

// Calls are recorded as text such as "stage app 2.0.0", so the prefix "stage" asks about any
// product and version, while "apply app 2.0.0" asks about one.
bool has_call(const testing::FakeInstaller& installer, const std::string& prefix) {
  for (const std::string& call : installer.calls())
    if (call.starts_with(prefix)) return true;
  return false;
}

// The events after the last `changed` that the verifying step emits.
std::vector<PelloEvent> after_verifying(const std::vector<PelloEvent>& events) {
  // The second `changed` marks the verifying step. For changed, changed, failed, changed, changed
  // the result is the last three; with fewer than two `changed` events it is empty, which the
  // caller's size check catches.
  std::size_t changes = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    // The order of the two tests matters: `changes` may go up only for an event that is a
    // `changed`.
    if (std::holds_alternative<event::changed>(events[i]) && ++changes == 2)
      return {events.begin() + static_cast<std::ptrdiff_t>(i) + 1, events.end()};
  }
  return {};
}

// Each row gets a World of its own and calls start() itself, because many rows must adjust the
// config or the releases first. An ASSERT that fails inside a row returns from that row's lambda
// only, so the claims check and the later rows still run.
TEST(Delivery, DecisionsTable) {
  struct Case {
    std::string what;
    std::function<void(World&)> run_and_check;
  };
  const Case cases[] = {
      {"install of an installed app: up to date, nothing fetched, only the claim's changed",
       [](World& w) {
         w.start(testing::make_listing("app", {w.release("2.0.0")}));
         // An older copy is installed and 2.0.0 is on offer, yet a fresh install must not turn
         // into an update.
         w.seed([](engine::State& s) { s.installations["app"] = copy_of("1.0.0"); });
         EXPECT_EQ(w.deliver("app", true), Result(engine::outcome::upToDate{}));
         EXPECT_TRUE(w.server.targets().empty());
         EXPECT_EQ(w.emitted(), std::vector<PelloEvent>{event::changed{}});
       }},
      {"update of an app that isn't installed",
       [](World& w) {
         w.start(testing::make_listing("app", {w.release("2.0.0")}));
         EXPECT_EQ(reason_of(w.deliver("app", false)), "not installed");
         EXPECT_TRUE(w.server.targets().empty());
       }},
      {"update of the manager itself proceeds without an installation",
       [](World& w) {
         // The same call that the row above sees refused for an app. It ends at staged and not
         // updated, since the manager's new version isn't applied by the delivery.
         catalog::Listing pello = testing::make_listing("pello", {w.release("2.0.0")});
         w.start(testing::make_listing("app"), std::move(pello));
         EXPECT_EQ(w.deliver("pello", false), Result(engine::outcome::staged{"2.0.0"}));
       }},
      {"update of a store copy",
       [](World& w) {
         w.start(testing::make_listing("app", {w.release("2.0.0")}));
         // The folder stays writable here, so the store source alone must be enough for the
         // refusal.
         w.seed([](engine::State& s) { s.installations["app"] = copy_of("1.0.0", InstallSource::store); });
         EXPECT_EQ(reason_of(w.deliver("app", false)), "updated by Store");
       }},
      {"update of the manager's own copy in a folder it can't write",
       [](World& w) {
         w.start(testing::make_listing("app", {w.release("2.0.0")}));
         w.seed([](engine::State& s) { s.installations["app"] = copy_of("1.0.0", InstallSource::pello, false); });
         EXPECT_EQ(reason_of(w.deliver("app", false)), "updated by Pello");
       }},
      {"a listing the manager may not install here",
       [](World& w) {
         catalog::Listing app = testing::make_listing("app", {w.release("2.0.0")});
         // Changed before start(), which writes the listing into the cached catalog; a later
         // change to this object wouldn't reach the engine.
         app.platform.pelloInstallable = false;
         w.start(std::move(app));
         EXPECT_EQ(reason_of(w.deliver("app", true)), "not distributed through the Zembrot app on this system");
       }},
      {"install whose only release needs a newer system",
       [](World& w) {
         catalog::Release release = w.release("2.0.0");
         release.minimumOS = "99.0";
         w.start(testing::make_listing("app", {release}));
         // The reason names both the release and the system it needs, so a caller can tell this
         // refusal from there being no release at all.
         EXPECT_EQ(reason_of(w.deliver("app", true)), "NeedsNewerSystem { version: \"2.0.0\", minimum_os: \"99.0\" }");
         EXPECT_TRUE(w.server.targets().empty());
       }},
      {"2.0.0 staged and its folder present: applied without a download",
       [](World& w) {
         catalog::Release release = w.release("2.0.0");
         w.start(testing::make_listing("app", {release}));
         fs::path staged = w.data() / "staging" / "app" / "2.0.0" / "App app";
         // The folder must really exist: a receipt that names a staged copy isn't enough, as the
         // next row shows with a path that is never created.
         fs::create_directories(staged);
         w.seed([&](engine::State& s) {
           s.installations["app"] = copy_of("1.0.0");
           // The receipt is filled by position, with the staged update second to last and the
           // relaunch flag last. A field added in the middle of the type would shift what these
           // rows mean.
           s.library.receipts["app"] = library::Receipt{
               "app", "/opt/apps/App app", "1.0.0", 1, true, std::nullopt, {},
               library::StagedUpdate{release, staged, 2}, false};
         });
         EXPECT_EQ(w.deliver("app", false), Result(engine::outcome::updated{"1.0.0", "2.0.0"}));
         EXPECT_TRUE(w.server.targets().empty());
         // Together with the empty request list this shows that the staged copy itself was
         // applied, neither fetched nor staged a second time.
         EXPECT_FALSE(has_call(*w.fakes.installer, "stage"));
         EXPECT_TRUE(has_call(*w.fakes.installer, "apply app 2.0.0"));
       }},
      {"2.0.0 staged but its folder removed: downloaded anew",
       [](World& w) {
         catalog::Release release = w.release("2.0.0");
         w.start(testing::make_listing("app", {release}));
         w.seed([&](engine::State& s) {
           s.installations["app"] = copy_of("1.0.0");
           s.library.receipts["app"] = library::Receipt{
               "app", "/opt/apps/App app", "1.0.0", 1, true, std::nullopt, {},
               library::StagedUpdate{release, w.data() / "staging" / "app" / "2.0.0" / "gone", 2}, false};
         });
         EXPECT_EQ(w.deliver("app", false), Result(engine::outcome::updated{"1.0.0", "2.0.0"}));
         // Exactly one request, for the artifact of the release's id: the lost copy costs one
         // download and no more.
         EXPECT_EQ(w.server.targets(), std::vector<std::string>{"/artifacts/rel_2.0.0"});
         EXPECT_TRUE(has_call(*w.fakes.installer, "stage app 2.0.0"));
       }},
      {"alpha release: the provider is asked once; no token, no Authorization",
       [](World& w) {
         w.start(testing::make_listing("app", {w.release("2.0.0-alpha.1", Channel::alpha)}));
         auto provider = std::make_shared<CountingProvider>(std::nullopt);
         // Must come after start(), since the provider is set on the running engine.
         w.inner().set_account(provider);
         w.seed([](engine::State& s) {
           // The alpha setting and an account library are both put in place before the delivery,
           // while the provider has no token to give. The delivery has to go on without one.
           s.settings.alphaChannel = true;
           s.account_library = api::Library{Account{"acc", "T", "t@example.invalid", true}};
         });
         EXPECT_EQ(w.deliver("app", true), Result(engine::outcome::installed{"2.0.0-alpha.1"}));
         EXPECT_EQ(provider->asked.load(), 1);
         // One entry that holds nullopt means one request without the header. An empty list would
         // mean that no request was made.
         EXPECT_EQ(w.server.authorizations(), std::vector<std::optional<std::string>>{std::nullopt});
       }},
      {"stable release: the provider is never asked",
       [](World& w) {
         w.start(testing::make_listing("app", {w.release("2.0.0")}));
         // This provider does have a token, so a request without Authorization shows that the
         // token wasn't used, not that there was none.
         auto provider = std::make_shared<CountingProvider>("token");
         w.inner().set_account(provider);
         EXPECT_EQ(w.deliver("app", true), Result(engine::outcome::installed{"2.0.0"}));
         EXPECT_EQ(provider->asked.load(), 0);
         EXPECT_EQ(w.server.authorizations(), std::vector<std::optional<std::string>>{std::nullopt});
       }},
      {"bad signature: file removed; failed, changed, changed after verifying",
       [](World& w) {
         catalog::Release release = w.release("2.0.0");
         // Swaps the served bytes after the release was signed, so its signature belongs to other
         // content.
         w.server.put("/artifacts/rel_2.0.0", "\x7f" "ELF something else");
         // Keeps the size in step with the new bytes, 19 in place of 22. Otherwise a wrong length
         // could fail the delivery first, and the signature would go untested.
         release.artifact.size = std::string("\x7f" "ELF something else").size();
         w.start(testing::make_listing("app", {release}));
         Result result = w.deliver("app", true);
         ASSERT_FALSE(result);
         EXPECT_EQ(result.error().code(), "verification");
         EXPECT_FALSE(fs::exists(w.data() / "downloads" / "rel_2.0.0"));
         EXPECT_FALSE(has_call(*w.fakes.installer, "stage"));
         std::vector<PelloEvent> tail = after_verifying(w.emitted());
         ASSERT_EQ(tail.size(), 3u);
         EXPECT_TRUE(std::holds_alternative<event::failed>(tail[0]));
         EXPECT_EQ(std::get<event::failed>(tail[0]).code, "verification");
         EXPECT_EQ(tail[1], PelloEvent(event::changed{}));
         EXPECT_EQ(tail[2], PelloEvent(event::changed{}));
       }},
      {"second install during the first: Busy, no failed, the first untouched",
       [](World& w) {
         w.start(testing::make_listing("app", {w.release("2.0.0")}));
         // Holds the answers before the first delivery starts, so that it stays in its download
         // for as long as the test needs.
         w.server.hold_answers();
         // Spawned by hand because run() would block here until the first delivery ended, and the
         // second has to come in between.
         auto first = boost::asio::co_spawn(ffi::Access::runtime(*w.engine).executor(),
                                            ffi::Access::engine(*w.engine).deliver("app", true),
                                            boost::asio::use_future);
         // Waits up to 500 times 10 ms, about five seconds, for the first delivery to reach its
         // download. The lock is held in an inner block so that it is free during each sleep; the
         // engine needs it to move on.
         for (int i = 0; i < 500; ++i) {
           {
             std::lock_guard hold(w.inner().state_lock);
             auto found = w.inner().state.activities.find("app");
             if (found != w.inner().state.activities.end() &&
                 std::holds_alternative<activity::downloading>(found->second))
               break;
           }
           std::this_thread::sleep_for(std::chrono::milliseconds(10));
         }
         // Returns while the first is still held, so the refusal can't depend on the first one's
         // end.
         EXPECT_EQ(w.deliver("app", true), Result(std::unexpected(PelloError(PelloError::Busy{"app"}))));
         {
           std::lock_guard hold(w.inner().state_lock);
           EXPECT_TRUE(std::holds_alternative<activity::downloading>(w.inner().state.activities.at("app")));
           // An error stored under "app" would belong to the delivery that is still running, so
           // Busy is returned to the caller and leaves no trace in the state.
           EXPECT_FALSE(w.inner().state.errors.contains("app"));
         }
         // Has to precede first.get(), which would otherwise wait for an answer that is being held
         // back.
         w.server.release_answers();
         EXPECT_EQ(first.get(), Result(engine::outcome::installed{"2.0.0"}));
         for (const PelloEvent& e : w.emitted()) EXPECT_FALSE(std::holds_alternative<event::failed>(e));
       }},
      {"the manager's update without a receipt: receipt made, ready, nothing applied",
       [](World& w) {
         w.config.pelloPath = "/opt/pello/Pello.AppImage";
         w.start(testing::make_listing("app"), testing::make_listing("pello", {w.release("2.0.0")}));
         EXPECT_EQ(w.deliver("pello", false), Result(engine::outcome::staged{"2.0.0"}));
         std::optional<library::Receipt> receipt = w.receipt("pello");
         ASSERT_TRUE(receipt);
         // The receipt made here records a copy that the manager didn't install itself; its path
         // is the configured one.
         EXPECT_FALSE(receipt->installedByPello);
         EXPECT_EQ(receipt->path, "/opt/pello/Pello.AppImage");
         EXPECT_EQ(receipt->version, "1.0.0");
         ASSERT_TRUE(receipt->staged);
         EXPECT_EQ(receipt->staged->release.version, "2.0.0");
         std::vector<PelloEvent> events = w.emitted();
         EXPECT_NE(std::find(events.begin(), events.end(), PelloEvent(event::pelloUpdateReady{"2.0.0"})), events.end());
         // The staged version waits on the receipt, and pelloUpdateReady announces it.
         EXPECT_FALSE(has_call(*w.fakes.installer, "apply"));
       }},
      {"the manager's update without a configured path: receipt with an empty path",
       [](World& w) {
         w.config.pelloPath.reset();
         w.start(testing::make_listing("app"), testing::make_listing("pello", {w.release("2.0.0")}));
         EXPECT_EQ(w.deliver("pello", false), Result(engine::outcome::staged{"2.0.0"}));
         ASSERT_TRUE(w.receipt("pello"));
         EXPECT_EQ(w.receipt("pello")->path, "");
       }},
      {"fresh beta install for a user on stable: beta override on, settings.json saved",
       [](World& w) {
         w.start(testing::make_listing("app", {w.release("2.0.0-beta.1", Channel::beta)}));
         EXPECT_EQ(w.deliver("app", true), Result(engine::outcome::installed{"2.0.0-beta.1"}));
         PelloSettings settings = w.engine->settings();
         const AppSettings* app = settings.app("app");
         ASSERT_NE(app, nullptr);
         // Compared with an optional that holds true: an unset override would mean that the app
         // follows the general setting, and nothing in this row sets one beforehand.
         EXPECT_EQ(app->betaChannel, std::optional(true));
         // Looks for the saved text itself, so the change is known to be on disk and not just in
         // memory. The match depends on the space after the colon.
         EXPECT_NE(testing::read_text(w.data() / "settings.json").find("\"betaChannel\": true"), std::string::npos);
       }},
      {"an update to a beta release changes no settings",
       [](World& w) {
         catalog::Release beta = w.release("2.0.0-beta.1", Channel::beta);
         w.start(testing::make_listing("app", {beta}));
         w.seed([](engine::State& s) { s.installations["app"] = copy_of("1.0.0"); });
         engine::Engine& e = ffi::Access::engine(*w.engine);
         // Calls the last step directly, with a release of the test's choice: a user on stable
         // wouldn't get this beta through deliver(). The staged path "/s" needn't exist because
         // the installer is a fake.
         EXPECT_EQ(w.run(e.put_in_place(copy_of("1.0.0"), "app", testing::make_listing("app"), beta, "/s")),
                   Result(engine::outcome::updated{"1.0.0", "2.0.0-beta.1"}));
         PelloSettings settings = w.engine->settings();
         EXPECT_EQ(settings.app("app"), nullptr);
       }},
      {"relaunch asked and the launch fails: updated, relaunch cleared",
       [](World& w) {
         w.start(testing::make_listing("app", {w.release("2.0.0")}));
         w.fakes.installer->script_launch(std::unexpected(PelloError::install("couldn't start the app: no")));
         w.seed([](engine::State& s) {
           s.installations["app"] = copy_of("1.0.0");
           // The last value is the relaunch flag, set here as if a relaunch had been asked for
           // before the update.
           s.library.receipts["app"] = library::Receipt{"app", "/opt/apps/App app", "1.0.0", 1, true,
                                                        std::nullopt, {}, std::nullopt, true};
         });
         EXPECT_EQ(w.deliver("app", false), Result(engine::outcome::updated{"1.0.0", "2.0.0"}));
         EXPECT_TRUE(has_call(*w.fakes.installer, "launch app"));
         ASSERT_TRUE(w.receipt("app"));
         // The request is used up by the attempt, even one that fails, and the update still counts
         // as done. A flag left on the receipt would ask for a relaunch again later.
         EXPECT_FALSE(w.receipt("app")->relaunch);
       }},
      {"the running test throws: staged as if the app ran",
       [](World& w) {
         w.start(testing::make_listing("app", {w.release("2.0.0")}));
         // Set after start(), so the failure strikes the delivery and not the engine's
         // construction.
         w.fakes.processes->throw_on_calls("no process table");
         w.seed([](engine::State& s) { s.installations["app"] = copy_of("1.0.0"); });
         // When it can't be told whether the app runs, the delivery takes the careful side: the
         // new version is staged, and nothing is replaced under a program that may be open.
         EXPECT_EQ(w.deliver("app", false), Result(engine::outcome::staged{"2.0.0"}));
         EXPECT_FALSE(has_call(*w.fakes.installer, "apply"));
         std::lock_guard hold(w.inner().state_lock);
         EXPECT_TRUE(w.inner().state.running.contains("app"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World world;
    c.run_and_check(world);
    // Every delivery ends idle and unclaimed.
    std::lock_guard hold(world.inner().claims_lock);
    // A claim left behind would make the next delivery of that product end in Busy. The lock is
    // declared after `world`, so it is released before the engine that owns the mutex is
    // destroyed.
    EXPECT_TRUE(world.inner().claims.empty());
  }
}

// A connection that closes halfway through the artifact: the part that came is of no use
// to anyone and goes with the failure.
TEST(Delivery, ADownloadCutShortLeavesNoPartBehind) {
  World w;
  catalog::Release release = w.release("2.0.0");
  // The lambda refers to `release` and reads its size when a request comes, so the change of
  // address further down is no problem.
  api::testing::LoopbackServer cut([&](const api::testing::RecordedRequest&) {
    std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(release.artifact.size) + "\r\n\r\n";
    // The head promises the full size but the body holds half of it, 11 bytes for an artifact of
    // 22, and then the connection closes. The client can tell from the length that the body is
    // incomplete.
    return api::testing::Reply{.bytes = head + std::string(release.artifact.size / 2, 'x'), .close = true};
  });
  // Replaces the backend that World set up, which has to happen before start() gives the fakes to
  // the engine.
  w.fakes.backend = std::make_shared<api::HttpBackend>(api::testing::make_backend(cut.url()));
  w.config.apiUrl = cut.url();
  // The release carries the address of its artifact itself, so pointing the backend and the config
  // at this server isn't enough.
  release.artifact.url = cut.url() + "/artifacts/rel_2.0.0";
  w.start(testing::make_listing("app", {release}));
  Result result = w.deliver("app", true);
  ASSERT_FALSE(result);
  EXPECT_FALSE(fs::exists(w.data() / "downloads" / "rel_2.0.0"));
}

// Covers the three catalog values that could become part of a path. Each row spoils just one of
// them, so every check has to hold by itself.
TEST(Delivery, UnsafeCatalogNamesFailBeforeAnyPathIsFormed) {
  struct Case {
    std::string what;
    std::string product;
    std::function<void(catalog::Release&)> change;
  } cases[] = {
      {"release id", "app", [](catalog::Release& r) { r.id = "../../sentinel"; }},
      {"version", "app", [](catalog::Release& r) { r.version = "../x"; }},
      {"product id", "../sentinel", [](catalog::Release&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    // Without a key for this product the delivery could fail for that reason instead, and the name
    // check would go untested.
    w.config.trustedKeys.push_back(w.server.trusted_key(c.product));
    catalog::Release release = w.release("2.0.0");
    c.change(release);
    catalog::Listing listing = testing::make_listing(c.product, {release});
    w.start(std::move(listing));
    // From data/downloads, the id "../../sentinel" leads to exactly this file. Had the engine
    // formed that path and written to it or removed it, the text read back below would differ or
    // be missing.
    testing::write_text(w.dir.path() / "sentinel", "keep");
    Result result = w.deliver(c.product, true);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code(), "verification");
    EXPECT_EQ(result.error().message(), "verification failed: the catalog names an unsafe file name");
    EXPECT_EQ(testing::read_text(w.dir.path() / "sentinel"), "keep");
    EXPECT_TRUE(w.server.targets().empty());
    EXPECT_TRUE(w.fakes.installer->calls().empty() || !has_call(*w.fakes.installer, "stage"));
    std::vector<PelloEvent> events = w.emitted();
    ASSERT_FALSE(events.empty());
    // The failure is the very first event, with no `changed` before it: the names are checked
    // before the delivery shows any activity.
    EXPECT_EQ(events.front(), PelloEvent(event::failed{c.product, "verification",
                                                       "verification failed: the catalog names an unsafe file name",
                                                       false}));
  }
}

TEST(Delivery, ARolledBackApplyMarksTheVersionBadSoItIsNoLongerOffered) {
  World w;
  // The second argument makes the fake report that the old version was put back, which is what
  // rolledBack() returns below.
  w.fakes.installer->fail_apply("couldn't move the new version into place: no", true);
  w.start(testing::make_listing("app", {w.release("2.0.0")}));
  w.seed([](engine::State& s) {
    s.installations["app"] = copy_of("1.0.0");
    // The receipt is needed because the list of bad versions is kept on it.
    s.library.receipts["app"] =
        library::Receipt{"app", "/opt/apps/App app", "1.0.0", 1, true, std::nullopt, {}, std::nullopt, false};
  });
  Result failed = w.deliver("app", false);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().rolledBack());
  ASSERT_TRUE(w.receipt("app"));
  EXPECT_EQ(w.receipt("app")->badVersions, std::vector<std::string>{"2.0.0"});
  // The staged copy is dropped along with the mark; if it stayed, a later update could apply the
  // same bad version without a download.
  EXPECT_FALSE(w.receipt("app")->staged);
  // Checks the file as well, so the mark outlives this engine. The match includes the line break
  // and the eight spaces of the saved layout.
  EXPECT_NE(testing::read_text(w.data() / "library.json").find("\"badVersions\": [\n        \"2.0.0\""),
            std::string::npos);

  // 2.0.0 is the only release listed and is now marked bad, so nothing is left to offer and the
  // answer is upToDate, not an error. The one request counted next is from the first attempt.
  EXPECT_EQ(w.deliver("app", false), Result(engine::outcome::upToDate{}));
  EXPECT_EQ(w.server.targets().size(), 1u);
}

TEST(Delivery, OldBackupsGoOnlyFromInsideTheDataDirectory) {
  // The old receipt's backup is a path read from library.json: it goes after a new apply
  // kept its own copy, with its version folder, but never from outside the data folder.
  struct Case {
    std::string what;
    fs::path old_backup;  // relative to the temporary folder
    // Tells whether the old copy itself goes; the next field tells the same of the folder it lay
    // in, which stays if it is the product's folder or also holds the new backup.
    bool file_removed;
    bool folder_removed;
  } cases[] = {
      {"a version folder of its own", "data/backups/app/0.5.0/App app", true, true},
      {"beside the new backup", "data/backups/app/1.0.0/Other", true, false},
      {"in the product's folder", "data/backups/app/App app", true, false},
      {"outside the data folder", "outside/App app", false, false},
      {"climbing out by name", "data/backups/app/../../../outside/App app", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    w.start(testing::make_listing("app", {w.release("2.0.0")}));
    // Joined without normalising, so the last row keeps its ".." parts. That path begins with the
    // backups folder as text but leads to "outside", and a check of the prefix alone would let it
    // through.
    fs::path old = w.dir.path() / c.old_backup;
    fs::create_directories(old.parent_path());
    testing::write_text(old, "old copy");
    w.seed([&](engine::State& s) {
      s.installations["app"] = copy_of("1.0.0");
      // The old backup is given as version 0.5.0 whatever its path says, so the rows differ only
      // in where the file lies.
      s.library.receipts["app"] = library::Receipt{
          "app", "/opt/apps/App app", "1.0.0", 1, true, library::Backup{"0.5.0", old, 1}, {}, std::nullopt, false};
    });
    ASSERT_EQ(w.deliver("app", false), Result(engine::outcome::updated{"1.0.0", "2.0.0"}));
    EXPECT_EQ(fs::exists(old), !c.file_removed);
    // Normalised first, so that "data/backups/app/../../../outside" is looked up as "outside" and
    // the answer doesn't depend on whether data/backups/app still exists.
    EXPECT_EQ(fs::exists(old.lexically_normal().parent_path()), !c.folder_removed);
    ASSERT_TRUE(w.receipt("app") && w.receipt("app")->previous);
    // The new backup is filed under the version it holds, the replaced 1.0.0, and not under the
    // 2.0.0 that took its place.
    EXPECT_EQ(w.receipt("app")->previous->path, w.data() / "backups" / "app" / "1.0.0" / "App app");
  }
}

}  // namespace
}  // namespace pello

// The background loop over the test clock, its end when the engine object goes, and the
// operations on one installed app: restart to update (with a stub URL opener first on
// PATH) and open app.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "fixture_catalog.h"
#include "library/library.h"
#include "support/system_children.h"
#include "system/processes.h"
#include "loop_seams.h"
#include "state_hook.h"
#include "test_engine.h"
#include "zembrot/handshake.h"
#include "support/clock_at.h"

namespace pello {
namespace {

using pello::testing::ClockAt;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::make_catalog;
using testing::make_listing;
using testing::make_release;
using testing::TempDir;

constexpr std::int64_t kStart = 1'800'000'000;

// Polls `done` until it holds or `limit` has passed.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

std::optional<std::int64_t> last_check(PelloEngine& e) { return e.snapshot().updates.lastCheck; }

TEST(Loop, AFreshEngineChecksFirstOnThePassAtStartPlus45) {
  ClockAt clock(kStart);
  TempDir dir;
  testing::TestServices fakes;
  auto e = testing::make_engine(testing::test_config(dir.path()), fakes);
  testing::set_tick_interval(*e, 20ms);
  e->start();
  // Passes at once and then every tick; none of them is due yet.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(last_check(*e), std::nullopt);
  clock.set(kStart + 44);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(last_check(*e), std::nullopt);
  clock.set(kStart + 45);
  EXPECT_TRUE(eventually([&] { return last_check(*e) == kStart + 45; }));
}

TEST(Loop, ReleasingTheEngineEndsItsLoops) {
  TempDir dir;
  testing::TestServices fakes;
  auto e = testing::make_engine(testing::test_config(dir.path()), fakes);
  std::weak_ptr<engine::Inner> state = ffi::Access::engine(*e).shared();
  // Two loops, the second one asleep in a minute-long pause.
  testing::set_tick_interval(*e, 10ms);
  e->start();
  std::this_thread::sleep_for(50ms);
  testing::set_tick_interval(*e, 60s);
  e->start();
  std::this_thread::sleep_for(50ms);
  const auto before = std::chrono::steady_clock::now();
  e.reset();
  // The pause is cut short rather than waited out: well within a tenth of it.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 6s);
  EXPECT_TRUE(state.expired());
}

// A URL opener that records its arguments and its process id, then ends at once.
class StubOpener {
 public:
  StubOpener() {
    fs::create_directories(bin_.path());
    testing::write_text(bin_.path() / "xdg-open",
                        "#!/bin/sh\nprintf '%s\\n' \"$$\" \"$@\" > \"" + (bin_.path() / "log").string() + "\"\n");
    fs::permissions(bin_.path() / "xdg-open", fs::perms::owner_all);
    const char* path = ::getenv("PATH");
    previous_ = path ? path : "";
    ::setenv("PATH", (bin_.path().string() + ":" + previous_).c_str(), 1);
  }
  ~StubOpener() { ::setenv("PATH", previous_.c_str(), 1); }
  // The process id, then each argument; empty until it ran.
  std::vector<std::string> log() const {
    std::vector<std::string> lines;
    std::string text = testing::read_text(bin_.path() / "log");
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find('\n', at);
      lines.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return lines;
  }

 private:
  TempDir bin_;
  std::string previous_;
};

// "Z" when the process is a zombie; empty when it is gone.
std::string process_state(const std::string& pid) {
  std::string stat = testing::read_text("/proc/" + pid + "/stat");
  std::size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? "" : stat.substr(close + 2, 1);
}

TEST(RestartToUpdate, QuitURLOrQuitRequested) {
  struct Row {
    const char* what;
    std::optional<std::vector<std::string>> supports;  // none: no report
    bool sandbox = false;
    bool staged = true;
    std::string outcome;  // "url", "quitRequested" or an error code
  };
  const Row rows[] = {
      {"report lists quit-for-update", std::vector<std::string>{"quit-for-update"}, false, true, "url"},
      {"other letter case", std::vector<std::string>{"Quit-For-Update"}, false, true, "quitRequested"},
      {"no report", std::nullopt, false, true, "quitRequested"},
      {"inside a sandbox", std::vector<std::string>{"quit-for-update"}, true, true, "quitRequested"},
      {"nothing staged", std::vector<std::string>{"quit-for-update"}, false, false, "nothing_to_roll_back"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    StubOpener opener;
    PelloConfig config = testing::test_config(dir.path() / "data");
    if (row.sandbox) config.sandboxRoot = (dir.path() / "sandbox").string();
    testing::TestServices fakes;
    auto e = testing::make_engine(config, fakes);
    const fs::path installed = dir.path() / "Notes.AppImage";
    testing::set_state(*e, [&](engine::State& state) {
      library::Receipt r;
      r.productId = "notes";
      r.path = installed;
      r.version = "1.0.0";
      if (row.staged)
        r.staged = library::StagedUpdate{make_release("2.0.0"), dir.path() / "data" / "staging" / "notes", 1};
      state.library.receipts.emplace("notes", r);
      if (row.supports) {
        zembrot::AppReport report;
        report.productId = "notes";
        report.supports = *row.supports;
        state.reports.emplace("notes", report);
      }
    });
    const fs::path library = dir.path() / "data" / "library.json";
    const auto written = fs::last_write_time(library);
    const std::string before = testing::read_text(library);
    (void)testing::drain(*e);

    std::string outcome;
    try {
      e->restartToUpdate("notes");
    } catch (const PelloError& error) {
      outcome = error.code();
    }
    std::vector<PelloEvent> events = testing::drain(*e);
    if (outcome.empty()) outcome = events.empty() ? "url" : "quitRequested";
    EXPECT_EQ(outcome, row.outcome);
    if (outcome == "nothing_to_roll_back") {
      EXPECT_EQ(fs::last_write_time(library), written);
      EXPECT_EQ(testing::read_text(library), before);
      continue;
    }
    auto saved = library::read_library(testing::read_text(library));
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->receipts.at("notes").relaunch);
    if (outcome == "quitRequested") {
      // The app runs from its installed copy, not from the staged one.
      const std::vector<PelloEvent> expected{event::quitRequested{"notes", installed.string()}};
      EXPECT_EQ(events, expected);
      EXPECT_TRUE(opener.log().empty());
      continue;
    }
    ASSERT_TRUE(eventually([&] { return opener.log().size() == 2; }));
    EXPECT_EQ(opener.log()[1], "zembrot-notes://pello/quit-for-update");
    // The opener's end was waited for: it is gone, not left a zombie of ours.
    const std::string opener_pid = opener.log()[0];
    EXPECT_TRUE(eventually([&] { return process_state(opener_pid).empty(); }, 30s)) << process_state(opener_pid);
  }
}

TEST(RestartToUpdate, AnOpenerThatCantStartFallsBackToQuitRequested) {
  TempDir dir;
  const char* path = ::getenv("PATH");
  const std::string previous = path ? path : "";
  ::setenv("PATH", (dir.path() / "empty").c_str(), 1);
  testing::TestServices fakes;
  auto e = testing::make_engine(testing::test_config(dir.path() / "data"), fakes);
  testing::set_state(*e, [&](engine::State& state) {
    library::Receipt r;
    r.productId = "notes";
    r.path = "/opt/Notes.AppImage";
    r.staged = library::StagedUpdate{make_release("2.0.0"), "/x", 1};
    state.library.receipts.emplace("notes", r);
    zembrot::AppReport report;
    report.supports = {"quit-for-update"};
    state.reports.emplace("notes", report);
  });
  e->restartToUpdate("notes");
  ::setenv("PATH", previous.c_str(), 1);
  const std::vector<PelloEvent> expected{event::quitRequested{"notes", "/opt/Notes.AppImage"}};
  EXPECT_EQ(testing::drain(*e), expected);
}

TEST(OpenApp, NeedsTheCopyTheLastCheckFound) {
  TempDir dir;
  const fs::path data = dir.path() / "data";
  testing::write_cached_catalog(data, make_catalog({make_listing("notes", {make_release("1.0.0")})}));
  testing::TestServices fakes;
  fakes.installer->set_detect([](const catalog::Listing&) {
    return install::Installation{"notes", "org.example.notes", "1.0.0", "/opt/Notes.AppImage",
                                 std::nullopt, true, InstallSource::direct};
  });
  auto e = testing::make_engine(testing::test_config(data), fakes);
  testing::set_state(*e, [](engine::State& state) {
    library::Receipt r;
    r.productId = "notes";
    r.path = "/opt/Notes.AppImage";
    r.version = "1.0.0";
    state.library.receipts.emplace("notes", r);
  });
  // A receipt alone isn't a found copy.
  EXPECT_EQ(testing::thrown_by<PelloError::UnknownApp>([&] { e->openApp("notes"); }).productId, "notes");
  (void)testing::run_routine(*e, [](const engine::Engine& engine) { return engine.check(); });
  e->openApp("notes");
  auto calls = fakes.installer->calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "launch notes"), 1);
}

library::Receipt staged_receipt(const std::string& id, const fs::path& path, const fs::path& staging) {
  library::Receipt r;
  r.productId = id;
  r.path = path;
  r.version = "1.0.0";
  r.installedAt = 1;
  r.installedByPello = true;
  r.staged = library::StagedUpdate{make_release("2.0.0"), staging / id, 2};
  return r;
}

install::Installation found(const std::string& id, const fs::path& path) {
  return install::Installation{id, "org.example." + id, "1.0.0", path, std::nullopt, true,
                               InstallSource::pello};
}

// The system's process table, counting the looks at each app: every pass of the loop
// looks once at each installed app with a staged update, so passes can be counted.
class CountingProcesses final : public install::Processes {
 public:
  std::vector<std::uint32_t> running(const fs::path& app) override {
    {
      std::lock_guard hold(lock_);
      ++looks_[app];
    }
    return system_.running(app);
  }
  int looks(const fs::path& app) {
    std::lock_guard hold(lock_);
    return looks_[app];
  }

 private:
  install::SystemProcesses system_;
  std::mutex lock_;
  std::map<fs::path, int> looks_;
};

// A running copy holds its staged update; once it is gone the loop puts the update in,
// and only that one: not the manager's, not one of an app the last check didn't find,
// not one whose listing left the catalog.
TEST(Loop, AStagedUpdateGoesInOnceItsAppHasQuit) {
  TempDir dir;
  const fs::path data = dir.path() / "data";
  testing::write_cached_catalog(
      data, make_catalog({make_listing("notes", {make_release("2.0.0")}),
                          make_listing("paint", {make_release("2.0.0")})},
                         make_listing("pello", {make_release("2.0.0")})));
  // A copy of sleep in a folder of its own stands for the installed app.
  const fs::path app = dir.path() / "apps" / "Notes.AppImage";
  fs::create_directories(app.parent_path());
  fs::copy_file("/bin/sleep", app);
  std::optional<test_support::BackgroundChild> running;
  running.emplace(app, std::vector<std::string>{app.string(), "300"});

  auto installer = std::make_shared<testing::FakeInstaller>();
  auto processes = std::make_shared<CountingProcesses>();
  engine::Services services{testing::offline_backend(), installer, processes, std::make_shared<SignedOut>()};
  auto e = ffi::Access::with_services(testing::test_config(data), services);
  const fs::path staging = data / "staging";
  testing::set_state(*e, [&](engine::State& state) {
    for (const char* id : {"notes", "maps", "paint", "pello"})
      state.library.receipts.emplace(id, staged_receipt(id, dir.path() / "apps" / id, staging));
    state.library.receipts.at("notes").path = app;
    state.installations.emplace("notes", found("notes", app));
    state.installations.emplace("maps", found("maps", dir.path() / "apps" / "maps"));
    state.installations.emplace("pello", found("pello", dir.path() / "apps" / "pello"));
  });
  events::EventQueue& queue = ffi::Access::engine(*e).inner().events;
  testing::set_tick_interval(*e, 50ms);
  e->start();
  // A few passes find the app running.
  ASSERT_TRUE(eventually([&] { return processes->looks(app) >= 3; }, 30s));
  EXPECT_TRUE(installer->calls().empty()) << installer->calls().front();

  (void)testing::drain(*e);
  e->restartToUpdate("notes");
  const std::vector<PelloEvent> asked{event::quitRequested{"notes", app.string()}};
  EXPECT_EQ(testing::drain(*e), asked);
  auto saved = library::read_library(testing::read_text(data / "library.json"));
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->receipts.at("notes").relaunch);

  queue.record_emits(true);
  running.reset();  // the app quits
  auto staged = [&](const char* id) {
    bool out = false;
    testing::set_state(*e, [&](engine::State& state) { out = state.library.receipts.at(id).staged.has_value(); });
    return out;
  };
  ASSERT_TRUE(eventually([&] { return !staged("notes"); }, 30s));
  // The app starts again once its new copy is in place and the library is saved, which
  // takes a while on a busy disk; the passes after that change nothing more.
  ASSERT_TRUE(eventually([&] { return installer->calls().size() >= 2; }, 30s));
  const fs::path maps = dir.path() / "apps" / "maps";
  const int looked = processes->looks(maps);
  ASSERT_TRUE(eventually([&] { return processes->looks(maps) >= looked + 3; }, 30s));
  EXPECT_EQ(installer->calls(), (std::vector<std::string>{"apply notes 2.0.0", "launch notes"}));
  std::vector<PelloEvent> emitted = queue.recorded();
  EXPECT_EQ(std::count(emitted.begin(), emitted.end(), PelloEvent(event::updated{"notes", "1.0.0", "2.0.0"})), 1);
  testing::set_state(*e, [&](engine::State& state) {
    EXPECT_FALSE(state.library.receipts.at("notes").relaunch);
    EXPECT_EQ(state.activities.at("notes"), Activity(activity::idle{}));
  });
  for (const char* id : {"maps", "paint", "pello"}) EXPECT_TRUE(staged(id)) << id;
}

TEST(ApplyPelloUpdate, OutcomesByState) {
  struct Row {
    const char* what;
    bool catalog = true;
    bool pello_path = true;
    std::optional<std::string> staged;  // the staged version; none: nothing staged
    bool claimed = false;
    std::string result;  // an error code, or "path"
  };
  const Row rows[] = {
      {"no catalog", false, true, "2.0.0", false, "unknown_app"},
      {"no pelloPath", true, false, "2.0.0", false, "config"},
      {"nothing staged", true, true, std::nullopt, false, "nothing_to_roll_back"},
      {"the manager's id claimed", true, true, "2.0.0", true, "busy"},
      {"staged version equal to the running one", true, true, "1.0.0", false, "nothing_to_roll_back"},
      {"a newer version", true, true, "2.0.0", false, "path"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    const fs::path data = dir.path() / "data";
    if (row.catalog)
      testing::write_cached_catalog(data, make_catalog({}, make_listing("pello", {make_release("2.0.0")})));
    PelloConfig config = testing::test_config(data);  // the running manager is 1.0.0
    const fs::path running = dir.path() / "Zembrot.AppImage";
    if (row.pello_path) config.pelloPath = running.string();
    testing::TestServices fakes;
    auto e = testing::make_engine(config, fakes);
    const fs::path staged_copy = data / "staging" / "pello" / "Zembrot.AppImage";
    fs::create_directories(staged_copy.parent_path());
    testing::write_text(staged_copy, "new");
    testing::set_state(*e, [&](engine::State& state) {
      library::Receipt r;
      r.productId = "pello";
      r.path = running;
      r.version = "1.0.0";
      if (row.staged) r.staged = library::StagedUpdate{make_release(*row.staged), staged_copy, 2};
      state.library.receipts.emplace("pello", r);
    });
    std::optional<engine::Claim> held;
    if (row.claimed) held.emplace(*ffi::Access::engine(*e).inner().claim("pello"));
    (void)testing::drain(*e);
    events::EventQueue& queue = ffi::Access::engine(*e).inner().events;
    queue.record_emits(true);

    std::string result;
    try {
      result = e->applyPelloUpdate() == running.string() ? "path" : "another path";
    } catch (const PelloError& error) {
      result = error.code();
      EXPECT_TRUE(queue.recorded().empty()) << "a refusal emits nothing";
    }
    EXPECT_EQ(result, row.result);
    std::optional<library::StagedUpdate> left;
    testing::set_state(*e, [&](engine::State& state) { left = state.library.receipts.at("pello").staged; });
    if (row.staged == "1.0.0") {
      // Discarded from the receipt, its file and on disk.
      EXPECT_EQ(left, std::nullopt);
      EXPECT_FALSE(fs::exists(staged_copy));
      auto saved = library::read_library(testing::read_text(data / "library.json"));
      ASSERT_TRUE(saved);
      EXPECT_EQ(saved->receipts.at("pello").staged, std::nullopt);
    }
    if (row.result == "path") {
      const std::vector<PelloEvent> emitted = queue.recorded();
      ASSERT_GE(emitted.size(), 2u);
      EXPECT_NE(std::find(emitted.begin(), emitted.end(), PelloEvent(event::updated{"pello", "1.0.0", "2.0.0"})),
                emitted.end());
      EXPECT_EQ(fakes.installer->calls(), std::vector<std::string>{"apply pello 2.0.0"});
      EXPECT_EQ(left, std::nullopt);
    } else {
      EXPECT_TRUE(fakes.installer->calls().empty());
    }
  }
}

}  // namespace
}  // namespace pello

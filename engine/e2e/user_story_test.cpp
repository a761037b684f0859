// A user's whole story with a real engine, reached only through its public header,
// against the development backend: first check, install, an update that waits while the
// app runs, an update asked for, rollback, a bad version never offered again, and an
// automatic rollback after failing launches. Each step is seen through the engine's
// events and snapshot, the files on disk and the backend's log.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "pello/engine.h"
#include "support/story.h"
#include "zembrot/handshake.h"

namespace pello {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::app_view;
using e2e::file_lines;
using e2e::publish;
using e2e::quiet;
using e2e::read_file_text;
using e2e::TokenProvider;

// Counts the direct children of this process that have ended but that nobody has waited for, by
// reading the stat file of each process under /proc.
int zombie_children() {
  int zombies = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string name = entry.path().filename().string();
    // Only names made wholly of digits are processes; /proc holds other entries too.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = read_file_text(entry.path() / "stat");
    // The command name stands in parentheses and may hold spaces and parentheses itself, so the
    // fields are read from after the last one. "42 (a) b) Z 7" leaves "Z 7": state Z, parent 7.
    std::size_t close = stat.rfind(')');
    // A process that ended since the listing reads as empty text and is passed over.
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == ::getpid() && state == "Z") ++zombies;
  }
  return zombies;
}

// Gives failure messages a readable form of an event. A kind without a branch of its own prints
// its index in the variant, so `quitRequested` comes out as "event #5".
std::string describe(const PelloEvent& e) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, event::installed>) return "installed(" + v.productId + ", " + v.version + ")";
        else if constexpr (std::is_same_v<T, event::updated>)
          return "updated(" + v.productId + ", " + v.fromVersion + ", " + v.toVersion + ")";
        else if constexpr (std::is_same_v<T, event::staged>) return "staged(" + v.productId + ", " + v.version + ")";
        else if constexpr (std::is_same_v<T, event::rolledBack>)
          return "rolledBack(" + v.productId + ", " + v.version + ", " + (v.automatic ? "true" : "false") + ")";
        else if constexpr (std::is_same_v<T, event::failed>) return "failed(" + v.productId + ", " + v.message + ")";
        else return "event #" + std::to_string(PelloEvent(v).index());
      },
      e);
}

std::string describe(const std::vector<PelloEvent>& events) {
  std::string out;
  for (const PelloEvent& e : events) out += (out.empty() ? "" : ", ") + describe(e);
  return "[" + out + "]";
}

// The events of one step other than `changed` and `progress`: collected until `expected`
// of them came, the step's work has `begun`, the engine is quiet and nothing more arrives
// for a moment, or `limit`.
std::vector<PelloEvent> step_events(PelloEngine& engine, std::size_t expected, std::chrono::seconds limit,
                                    const std::function<bool()>& begun) {
  std::vector<PelloEvent> out;
  // Set by any event, the ones left out of the result included, so that a step expecting no events
  // doesn't end at the first empty wait, before the engine has reacted at all.
  bool heard = false;
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    std::optional<PelloEvent> next = engine.nextEvent(400);
    if (next) {
      heard = true;
      if (!std::holds_alternative<event::changed>(*next) && !std::holds_alternative<event::progress>(*next))
        out.push_back(std::move(*next));
      // As long as events keep coming the end conditions aren't looked at. They are tested only
      // after a whole wait brought nothing, which is how an event too many still gets collected
      // and fails the step.
      continue;
    }
    // `expected` is a minimum, not a place to stop. When the conditions never hold, the loop runs
    // into `limit` and returns what came, and the caller's comparison reports the difference.
    if (heard && out.size() >= expected && begun() && quiet(engine.snapshot())) break;
  }
  return out;
}

// One long test, because each step starts from what the one before left on disk, in the catalog
// and in the engine. The steps can't be reordered or run alone.
TEST(UserStory, FromFirstCheckToAutomaticRollback) {
  e2e::Story s;
  ASSERT_NO_THROW(s.make_demo());
  // First only the 1.0.0 releases are published.
  const std::string full_catalog = read_file_text(s.backend_dir / "catalog-linux-beta.json");
  // The ordered form keeps the keys as the file has them, so the trimmed catalog differs in
  // content only by its missing releases.
  nlohmann::ordered_json first = nlohmann::ordered_json::parse(full_catalog);
  for (auto& app : first["apps"]) {
    nlohmann::ordered_json kept = nlohmann::ordered_json::array();
    for (auto& release : app["releases"])
      if (release["version"] == "1.0.0") kept.push_back(release);
    app["releases"] = kept;
  }
  // The full text stays in memory and is published again once A runs, which is when 2.0.0 first
  // appears to the engine.
  publish(s.backend_dir / "catalog-linux-beta.json", first.dump(2));
  nlohmann::json full = nlohmann::json::parse(full_catalog);
  ASSERT_GE(full["apps"].size(), 2u);
  const std::string a = full["apps"][0]["id"], b = full["apps"][1]["id"];
  const std::string a_name = full["apps"][0]["name"], b_name = full["apps"][1]["name"];
  // The install step compares the managed ids with {a, b} in just this order.
  ASSERT_LT(a, b);
  auto artifact = [&](const std::string& name, const std::string& version) {
    return s.backend_dir / "artifacts" / (name + "-" + version + ".AppImage");
  };
  const fs::path a_file = s.app_file(a_name);
  const fs::path b_file = s.app_file(b_name);

  // The server comes first because the configuration needs its origin.
  auto server = s.serve();
  auto engine = std::make_unique<PelloEngine>(s.config(server->origin()));
  // A metered connection and battery power are the two reasons the engine can give for holding
  // automatic updates back; ruling both out keeps the machine's real state out of the story.
  engine->setConditions(SystemConditions{.metered = false, .onBattery = false});
  engine->setAccount(std::make_shared<TokenProvider>(s.token));

  auto library_json = [&] { return nlohmann::json::parse(read_file_text(s.data / "library.json")); };
  // Reads the log anew at each call and counts from the backend's start, so a step that wants only
  // its own requests has to compare two counts.
  auto log_count = [&](const std::string& prefix) {
    int n = 0;
    for (const std::string& line : file_lines(s.backend_log)) n += line.starts_with(prefix);
    return n;
  };
  // Taken once 2.0.0 of A is staged, and compared after the rollback to show that the bad version
  // isn't downloaded again.
  int a2_downloads = 0;

  // `events` is the exact outcome, in order unless `any_order` is set, and an empty list means
  // that none but `changed` and `progress` may come. `check` gets a snapshot taken after the
  // events have settled.
  struct Step {
    std::string name;
    std::function<void()> action;
    std::vector<PelloEvent> events;
    bool any_order;
    std::chrono::seconds limit;
    std::function<void(const Snapshot&)> check;
    // The step asks for a check: it is over once a check that began after the action has
    // ended, reconciliation included, and not merely while no check has started yet.
    bool checks = false;
  };
  const std::vector<Step> steps = {
      {"first check", [&] { engine->checkForUpdates(); }, {}, false, 30s,
       [&](const Snapshot& snap) {
         for (const std::string& id : {a, b}) {
           const AppView* app = app_view(snap, id);
           ASSERT_NE(app, nullptr) << id;
           EXPECT_TRUE(app->listed);
           ASSERT_TRUE(app->available) << id;
           EXPECT_EQ(app->available->version, "1.0.0");
           EXPECT_FALSE(app->installed);
         }
         ASSERT_TRUE(snap.account);
         EXPECT_EQ(snap.account->account.id, "acct_demo");
         EXPECT_FALSE(snap.account->account.tester);
         EXPECT_TRUE(snap.catalog.fetchedAt);
         ASSERT_TRUE(snap.updates.lastCheck && snap.updates.nextCheck);
         // The gap may be any of 3600 values, 19800 to 23399, so the test holds it to the range
         // and not to one number.
         std::int64_t gap = *snap.updates.nextCheck - *snap.updates.lastCheck;
         EXPECT_GE(gap, 19800);
         EXPECT_LE(gap, 23399);
         std::vector<std::string> log = file_lines(s.backend_log);
         int library = 0, catalog = 0;
         for (const std::string& line : log) {
           // The end of a log line tells whether the request carried authorization: the library
           // request must, the catalog request below must not.
           if (line.starts_with("GET /v1/pello/library")) {
             ++library;
             EXPECT_TRUE(line.ends_with(" authorization")) << line;
           }
           if (line.starts_with("GET /v1/pello/catalog?")) {
             ++catalog;
             EXPECT_NE(line.find("channel=beta"), std::string::npos) << line;
             EXPECT_TRUE(line.ends_with(" -")) << line;
           }
         }
         // Exact counts over the whole log work here because this is the first step and a single
         // check has run.
         EXPECT_EQ(library, 1);
         EXPECT_EQ(catalog, 1);
       },
       true},
      {"install", [&] { engine->install(a), engine->install(b); },
       {event::installed{a, "1.0.0"}, event::installed{b, "1.0.0"}}, true, 60s,
       [&](const Snapshot& snap) {
         // Either install may finish first, hence `any_order` above; the state checked here is the
         // same both ways.
         for (const auto& [id, file] : {std::pair{a, a_file}, std::pair{b, b_file}}) {
           const AppView* app = app_view(snap, id);
           ASSERT_TRUE(app && app->installed) << id;
           EXPECT_EQ(app->installed->source, InstallSource::pello);
           EXPECT_TRUE(app->installed->managed);
           EXPECT_EQ(app->installed->version, "1.0.0");
           EXPECT_EQ(app->installed->path, file.string());
           EXPECT_TRUE(fs::is_regular_file(file));
           std::string entry = read_file_text(s.xdg / "applications" / ("com.zembrot." + id + ".desktop"));
           EXPECT_NE(entry.find(file.string()), std::string::npos) << entry;
         }
         // Read with the parser from the handshake library, so this also shows that the file the
         // engine wrote is valid for it.
         auto state = zembrot::parse_pello_state(read_file_text(s.handshake / "pello.json"));
         ASSERT_TRUE(state) << state.error();
         std::vector<std::string> managed;
         for (const auto& [id, app] : state->apps) managed.push_back(id);
         EXPECT_EQ(managed, (std::vector<std::string>{a, b}));
       }},
      {"update while A runs",
       [&] {
         // With automatic updates off for B, the check below stages A alone, and B keeps 1.0.0
         // with 2.0.0 merely on offer.
         engine->setAppSettings(b, false, std::nullopt);
         engine->openApp(a);
         std::vector<std::string> started;
         // The app starts on its own time, so its log is polled until three lines are there or 30
         // seconds have passed.
         for (auto until = std::chrono::steady_clock::now() + 30s;
              started.size() < 3 && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(20ms))
           started = file_lines(s.stub_log);
         ASSERT_GE(started.size(), 3u) << "the app didn't start";
         // The third line is the app's process id. The quit step kills it, and the story's
         // destructor does so if the test stops earlier.
         s.sleepers.push_back(std::stoi(started[2]));
         // Published only now that A is known to run, so that the new version has to be staged and
         // can't be put in place at once.
         publish(s.backend_dir / "catalog-linux-beta.json", full_catalog);
         engine->checkForUpdates();
       },
       {event::staged{a, "2.0.0"}}, false, 60s,
       [&](const Snapshot& snap) {
         const AppView* app = app_view(snap, a);
         ASSERT_TRUE(app && app->installed);
         EXPECT_EQ(app->installed->version, "1.0.0");
         EXPECT_EQ(app->installed->stagedVersion, "2.0.0");
         EXPECT_TRUE(app->installed->running);
         EXPECT_TRUE(std::holds_alternative<activity::waitingForQuit>(app->activity));
         const AppView* other = app_view(snap, b);
         ASSERT_TRUE(other && other->installed && other->available);
         EXPECT_EQ(other->installed->version, "1.0.0");
         EXPECT_EQ(other->available->version, "2.0.0");
         // The downloads of this artifact so far, as the baseline for the bad version step.
         a2_downloads = log_count("GET /artifacts/" + a_name + "-2.0.0.AppImage");
       },
       true},
      {"update asked", [&] { engine->update(b); }, {event::updated{b, "1.0.0", "2.0.0"}}, false, 60s,
       [&](const Snapshot& snap) {
         // Asking for the update works although automatic updates are off for B since the step
         // before.
         const AppView* app = app_view(snap, b);
         ASSERT_TRUE(app && app->installed);
         EXPECT_EQ(app->installed->version, "2.0.0");
         EXPECT_EQ(app->installed->previousVersion, "1.0.0");
         EXPECT_EQ(read_file_text(b_file), read_file_text(artifact(b_name, "2.0.0")));
       }},
      {"quit",
       [&] {
         // No earlier step calls `start`. Nothing here asks for the update, so the started engine
         // has to notice by itself that A has ended and then put the staged version in place.
         engine->start();
         ASSERT_FALSE(s.sleepers.empty());
         ::kill(s.sleepers.back(), SIGKILL);
       },
       {event::updated{a, "1.0.0", "2.0.0"}}, false, 30s,
       [&](const Snapshot& snap) {
         const AppView* app = app_view(snap, a);
         ASSERT_TRUE(app && app->installed);
         EXPECT_EQ(app->installed->version, "2.0.0");
         EXPECT_EQ(app->installed->previousVersion, "1.0.0");
         EXPECT_FALSE(app->installed->running);
         EXPECT_TRUE(std::holds_alternative<activity::idle>(app->activity));
         EXPECT_EQ(read_file_text(a_file), read_file_text(artifact(a_name, "2.0.0")));
         EXPECT_TRUE(fs::is_regular_file(s.data / "backups" / a / "1.0.0" / (a_name + ".AppImage")));
       }},
      {"rollback", [&] { engine->rollback(a); }, {event::rolledBack{a, "1.0.0", false}}, false, 30s,
       [&](const Snapshot& snap) {
         const AppView* app = app_view(snap, a);
         ASSERT_TRUE(app && app->installed);
         EXPECT_EQ(app->installed->version, "1.0.0");
         // The rollback uses up the previous version: there is none left to go back to.
         EXPECT_FALSE(app->installed->previousVersion);
         EXPECT_EQ(read_file_text(a_file), read_file_text(artifact(a_name, "1.0.0")));
         // The version rolled back from is recorded as bad in the receipt, which the next step
         // relies on.
         EXPECT_EQ(library_json()["receipts"][a]["badVersions"], nlohmann::json::array({"2.0.0"}));
       }},
      {"bad version", [&] { engine->checkForUpdates(); }, {}, false, 30s,
       [&](const Snapshot& snap) {
         const AppView* app = app_view(snap, a);
         ASSERT_TRUE(app);
         // The catalog's newest version is still shown as the latest; it just isn't offered.
         EXPECT_EQ(app->latestVersion, "2.0.0");
         // The streamed version is evaluated only when the expectation fails, which is exactly
         // when `available` holds a value.
         EXPECT_FALSE(app->available) << app->available->version;
         // Zero for both apps: A's 2.0.0 is marked bad and B already has it.
         EXPECT_EQ(snap.updates.available, 0u);
         EXPECT_EQ(log_count("GET /artifacts/" + a_name + "-2.0.0.AppImage"), a2_downloads);
       },
       true},
      {"failing launches, two",
       [&] {
         // Launches are reported directly, without starting the app. Two of them must leave B at
         // 2.0.0 even after a check.
         for (int i = 0; i < 2; ++i)
           ASSERT_TRUE(zembrot::pello_report_launch(
               zembrot::AppLaunch{.productId = b, .version = "2.0.0", .path = b_file.string()}));
         engine->checkForUpdates();
       },
       {}, false, 30s,
       [&](const Snapshot& snap) {
         const AppView* app = app_view(snap, b);
         ASSERT_TRUE(app && app->installed);
         EXPECT_EQ(app->installed->version, "2.0.0");
       },
       true},
      {"failing launches, three",
       [&] {
         // The two reports from the step before still count, so this one makes three, and the
         // check after it is expected to roll B back.
         ASSERT_TRUE(zembrot::pello_report_launch(
             zembrot::AppLaunch{.productId = b, .version = "2.0.0", .path = b_file.string()}));
         engine->checkForUpdates();
       },
       {event::rolledBack{b, "1.0.0", true}}, false, 30s,
       [&](const Snapshot& snap) {
         const AppView* app = app_view(snap, b);
         ASSERT_TRUE(app && app->installed);
         EXPECT_EQ(app->installed->version, "1.0.0");
         EXPECT_EQ(read_file_text(b_file), read_file_text(artifact(b_name, "1.0.0")));
         // An automatic rollback marks the version as bad just as one asked for does.
         EXPECT_EQ(library_json()["receipts"][b]["badVersions"], nlohmann::json::array({"2.0.0"}));
       },
       true},
  };

  // Every check asks the backend for the catalog once.
  const std::string catalog_request = "GET /v1/pello/catalog?";
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Taken before the action, so that only a later catalog request lets the step end. With 1 in
    // the log now, `begun` holds from 2 on.
    const int catalogs_before = log_count(catalog_request);
    step.action();
    // A failed ASSERT in a step's lambda leaves only that lambda. Without this test the loop would
    // go on with steps whose starting state is missing.
    if (::testing::Test::HasFatalFailure()) break;
    auto begun = [&] { return !step.checks || log_count(catalog_request) > catalogs_before; };
    std::vector<PelloEvent> events = step_events(*engine, step.events.size(), step.limit, begun);
    // The sizes are compared first because this form of `is_permutation` reads as many elements
    // from the second list as the first one has.
    if (step.any_order)
      EXPECT_TRUE(events.size() == step.events.size() &&
                  std::is_permutation(events.begin(), events.end(), step.events.begin()))
          << describe(events) << " instead of " << describe(step.events);
    else
      EXPECT_TRUE(events == step.events) << describe(events) << " instead of " << describe(step.events);
    step.check(engine->snapshot());
    if (::testing::Test::HasFatalFailure()) break;
  }

  // The engine goes before the backend, so none of its tasks is left talking to a stopped server.
  engine.reset();
  server->stop();
  // The log may say that a request was authorized, but must not hold the token itself.
  EXPECT_EQ(read_file_text(s.backend_log).find(s.token), std::string::npos) << "the token is in the log";
  for (pid_t pid : s.sleepers) ::kill(pid, SIGKILL);
  // Gives the killed apps a moment to end and be collected. One that the engine started as a
  // direct child and never waited for would still show up as a zombie in the count below.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(zombie_children(), 0);
}

}  // namespace
}  // namespace pello

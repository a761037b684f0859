// The engine's own files are written outside the state lock: a snapshot, the settings and
// the conditions answer while any of them is being written; and an install, update or
// rollback whose library can't be saved fails without reporting success.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <vector>

#include "engine/engine.h"
#include "fixture_catalog.h"
#include "state_hook.h"
#include "support/artifact_server.h"
#include "test_engine.h"

namespace pello {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Result = std::expected<engine::Outcome, PelloError>;

// One engine on the fake installer, listing "notes" (release 2.0.0) from a loopback
// backend, with "notes" 1.0.0 installed by the manager and its 0.9.0 backup kept.
struct Rig {
  testing::TempDir dir;
  test_support::ArtifactServer server{dir.path() / "keys"};
  testing::TestServices fakes;
  PelloConfig config = testing::test_config(dir.path() / "data");
  std::unique_ptr<PelloEngine> engine;

  explicit Rig(bool installed) {
    fakes.backend = server.backend();
    config.apiUrl = server.url();
    config.handshakeDir = (dir.path() / "handshake").string();
    config.trustedKeys = {server.trusted_key("notes")};
    catalog::Listing notes = testing::make_listing("notes", {server.release("2.0.0", "\x7f" "ELF notes 2")});
    testing::write_cached_catalog(config.dataDir, testing::make_catalog({std::move(notes)}));
    engine = testing::make_engine(config, fakes);
    inner().events.record_emits(true);
    if (!installed) return;
    install::Installation copy{"notes", "org.example.notes", "1.0.0", "/opt/apps/App notes", std::nullopt, true,
                               InstallSource::pello};
    testing::set_state(*engine, [&](engine::State& state) {
      library::Receipt receipt;
      receipt.productId = "notes";
      receipt.path = copy.path;
      receipt.version = "1.0.0";
      receipt.installedAt = 1;
      receipt.installedByPello = true;
      receipt.previous = library::Backup{"0.9.0", dir.path() / "data/backups/notes/0.9.0/App notes", 1};
      state.library.receipts.insert_or_assign("notes", receipt);
      state.installations.insert_or_assign("notes", copy);
    });
  }
  engine::Inner& inner() const { return ffi::Access::engine(*engine).inner(); }
  const engine::Engine& handle() const { return ffi::Access::engine(*engine); }
  std::future<Result> run(std::function<engine::Task<Result>(const engine::Engine&)> make) const {
    return boost::asio::co_spawn(ffi::Access::runtime(*engine).executor(),
                                 [h = handle(), make = std::move(make)] { return make(h); },
                                 boost::asio::use_future);
  }
};

// The operations of the engine that write its files, each started on its own thread or
// task; `done` waits for its end.
struct Operation {
  const char* what;
  bool installed;  // whether "notes" is installed before it
  std::vector<const char*> files;  // what it writes
  std::function<std::function<void()>(Rig&)> start;  // returns `done`
};

std::vector<Operation> operations() {
  auto task = [](std::function<engine::Task<Result>(const engine::Engine&)> make) {
    return [make](Rig& rig) -> std::function<void()> {
      auto running = std::make_shared<std::future<Result>>(rig.run(make));
      return [running] { (void)running->get(); };
    };
  };
  auto call = [](std::function<void(PelloEngine&)> body) {
    return [body](Rig& rig) -> std::function<void()> {
      auto running = std::make_shared<std::future<void>>(
          std::async(std::launch::async, [&rig, body] { body(*rig.engine); }));
      return [running] { running->get(); };
    };
  };
  return {
      {"a settings change", false, {"settings.json", "pello.json"}, call([](PelloEngine& e) {
         PelloSettings settings = e.settings();
         settings.betaChannel = true;
         e.setSettings(settings);
       })},
      {"an app's override", false, {"settings.json", "pello.json"}, call([](PelloEngine& e) { e.setAppSettings("notes", false, std::nullopt); })},
      {"a check", true, {"library.json", "pello.json"}, task([](const engine::Engine& e) -> engine::Task<Result> {
         (void)co_await e.check();
         co_return engine::outcome::upToDate{};
       })},
      {"an install", false, {"library.json", "pello.json"}, task([](const engine::Engine& e) { return e.deliver("notes", true); })},
      {"an update", true, {"library.json", "pello.json"}, task([](const engine::Engine& e) { return e.deliver("notes", false); })},
      {"a rollback", true, {"library.json", "pello.json"}, task([](const engine::Engine& e) { return e.roll_back("notes", false); })},
  };
}

TEST(FileWrites, TheStateAnswersWhileAnyFileIsBeingWritten) {
  for (const Operation& op : operations()) {
    for (const char* file : op.files) {
      SCOPED_TRACE(std::string(op.what) + ", " + file);
      Rig rig(op.installed);
      std::promise<void> held;
      std::promise<void> go;
      std::shared_future<void> going = go.get_future().share();
      bool holding = false;
      rig.inner().before_write = [&, going](const fs::path& path) {
        if (holding || path.filename() != file) return;
        holding = true;
        held.set_value();
        going.wait();
      };
      std::function<void()> done = op.start(rig);
      std::future<void> heard = held.get_future();
      if (heard.wait_for(120s) != std::future_status::ready) {
        ADD_FAILURE() << "the file was never written";
        go.set_value();
        done();
        continue;
      }
      // Each call only needs the state lock; one held across the write would keep them
      // waiting until the write is let go, which only happens after the wait below.
      auto answers = std::async(std::launch::async, [&] {
        (void)rig.engine->snapshot();
        (void)rig.engine->settings();
        rig.engine->setConditions(SystemConditions{});
      });
      EXPECT_EQ(answers.wait_for(60s), std::future_status::ready) << "waited on the write";
      go.set_value();
      answers.get();
      done();
    }
  }
}

// Every library write from the moment the operation starts fails (a folder stands where
// its temporary file goes), as on a full disk.
TEST(FileWrites, AnOperationWhoseLibraryCantBeSavedReportsNoSuccess) {
  const struct {
    const char* what;
    bool installed;
    bool running;  // the update waits for the app to quit
    std::function<engine::Task<Result>(const engine::Engine&)> operation;
  } rows[] = {
      {"an install", false, false, [](const engine::Engine& e) { return e.deliver("notes", true); }},
      {"an update", true, false, [](const engine::Engine& e) { return e.deliver("notes", false); }},
      {"an update that waits for the app", true, true,
       [](const engine::Engine& e) { return e.deliver("notes", false); }},
      {"a rollback", true, false, [](const engine::Engine& e) { return e.roll_back("notes", false); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Rig rig(row.installed);
    if (row.running) rig.fakes.processes->set_running("/opt/apps/App notes", {4242});
    const fs::path blocker = fs::path(rig.config.dataDir) / ("library.json." + std::to_string(::getpid()) + ".tmp");
    rig.inner().before_write = [&](const fs::path& path) {
      if (path.filename() == "library.json") fs::create_directories(blocker);
    };
    Result result = rig.run(row.operation).get();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code(), "storage") << result.error().message();
    const std::vector<PelloEvent> events = rig.inner().events.recorded();
    for (const PelloEvent& e : events) {
      EXPECT_FALSE(std::holds_alternative<event::installed>(e));
      EXPECT_FALSE(std::holds_alternative<event::updated>(e));
      EXPECT_FALSE(std::holds_alternative<event::staged>(e));
      EXPECT_FALSE(std::holds_alternative<event::rolledBack>(e));
    }
    EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                            [](const PelloEvent& e) { return std::holds_alternative<event::failed>(e); }));
  }
}

}  // namespace
}  // namespace pello

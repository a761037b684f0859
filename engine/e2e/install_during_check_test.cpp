// An install that ends while a check looks at the machine keeps its receipt, and a check
// shows as running until it is done with the machine's copies: a real engine through
// its public header against the development backend.

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <set>

#include "pello/engine.h"
#include "support/story.h"

namespace pello {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads events until `done` holds for the snapshot taken after one, or `limit` passes.
bool wait_until(PelloEngine& engine, const std::function<bool(const Snapshot&)>& done,
                std::chrono::seconds limit, std::set<std::string>* installed = nullptr) {
  for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
    std::optional<PelloEvent> next = engine.nextEvent(200);
    if (next && installed)
      if (const auto* e = std::get_if<event::installed>(&*next)) installed->insert(e->productId);
    if (done(engine.snapshot())) return true;
  }
  return false;
}

TEST(InstallDuringCheck, TheReceiptStaysAndTheAppStaysManaged) {
  e2e::Story s;
  ASSERT_NO_THROW(s.make_demo());
  nlohmann::json catalog = nlohmann::json::parse(e2e::read_file_text(s.backend_dir / "catalog-linux-beta.json"));
  ASSERT_GE(catalog["apps"].size(), 2u);
  const std::string a = catalog["apps"][0]["id"], b = catalog["apps"][1]["id"];
  auto server = s.serve();
  auto engine = std::make_unique<PelloEngine>(s.config(server->origin()));
  engine->setConditions(SystemConditions{.metered = false, .onBattery = false});
  engine->setAccount(std::make_shared<e2e::TokenProvider>(s.token));

  // The first install starts the moment the first check no longer shows; the second
  // while a check runs, so that it may well end while that check detects.
  std::set<std::string> installed;
  engine->checkForUpdates();
  bool seen_checking = false;
  ASSERT_TRUE(wait_until(*engine, [&](const Snapshot& snap) {
    seen_checking |= snap.updates.checking;
    return seen_checking && !snap.updates.checking;
  }, 60s, &installed)) << "the check never ended";
  engine->install(a);
  engine->checkForUpdates();
  engine->install(b);
  auto settled = [&](const Snapshot& snap) { return installed.size() == 2 && e2e::quiet(snap); };
  ASSERT_TRUE(wait_until(*engine, settled, 120s, &installed)) << installed.size() << " installed";

  // And one more check: an app that lost its receipt would now stay unmanaged for good.
  for (const char* when : {"after settling", "after the next check"}) {
    SCOPED_TRACE(when);
    const Snapshot snap = engine->snapshot();
    nlohmann::json library = nlohmann::json::parse(e2e::read_file_text(s.data / "library.json"));
    for (const std::string& id : {a, b}) {
      SCOPED_TRACE(id);
      const AppView* app = e2e::app_view(snap, id);
      ASSERT_TRUE(app && app->installed);
      EXPECT_TRUE(app->installed->managed);
      EXPECT_EQ(app->installed->source, InstallSource::pello);
      ASSERT_TRUE(library["receipts"].contains(id)) << library.dump(2);
      EXPECT_EQ(library["receipts"][id]["version"], app->installed->version);
      EXPECT_EQ(library["receipts"][id]["installedByPello"], true);
      EXPECT_TRUE(fs::is_regular_file(std::string(library["receipts"][id]["path"])));
    }
    if (std::string(when) == "after settling") {
      engine->checkForUpdates();
      bool again = false;
      ASSERT_TRUE(wait_until(*engine, [&](const Snapshot& snap) {
        again |= snap.updates.checking;
        return again && e2e::quiet(snap);
      }, 60s));
    }
  }
  engine.reset();
  server->stop();
}

}  // namespace
}  // namespace pello

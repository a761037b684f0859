// The crash test's engine process: builds the engine of a story's folders, checks, runs
// one operation through the public header and reports its outcome; or quits in the
// middle of it. The test preloads a library into it that may kill it at any file change.
//
//   pello_crash_driver <root> <origin> check
//   pello_crash_driver <root> <origin> install|update|rollback <productId> [quit after µs]
//
// Prints the operation's final event ("installed 2.0.0", "failed <code>", …) and exits 0;
// exits 2 when no final event came within two minutes, 3 on a bad command line.

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "pello/engine.h"
#include "support/story.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The operation's final event for `productId`, as one line; none when it didn't come.
std::optional<std::string> final_event(pello::PelloEngine& engine, const std::string& productId) {
  for (auto until = Clock::now() + 120s; Clock::now() < until;) {
    std::optional<pello::PelloEvent> next = engine.nextEvent(500);
    if (!next) continue;
    if (const auto* e = std::get_if<pello::event::installed>(&*next); e && e->productId == productId)
      return "installed " + e->version;
    if (const auto* e = std::get_if<pello::event::updated>(&*next); e && e->productId == productId)
      return "updated " + e->toVersion;
    if (const auto* e = std::get_if<pello::event::staged>(&*next); e && e->productId == productId)
      return "staged " + e->version;
    if (const auto* e = std::get_if<pello::event::rolledBack>(&*next); e && e->productId == productId)
      return "rolledBack " + e->version;
    if (const auto* e = std::get_if<pello::event::failed>(&*next); e && e->productId == productId)
      return "failed " + e->code + " " + e->message;
  }
  return std::nullopt;
}

// A check without the automatic updates that follow `checkForUpdates`: the operation
// under test is the only one.
bool check(pello::PelloEngine& engine) {
  engine.accountChanged();
  bool seen = false;
  for (auto until = Clock::now() + 120s; Clock::now() < until;) {
    (void)engine.nextEvent(200);
    pello::Snapshot snap = engine.snapshot();
    seen |= snap.updates.checking;
    if (seen && pello::e2e::quiet(snap)) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 3;
  const std::string root = argv[1], origin = argv[2], operation = argv[3];
  auto engine = std::make_unique<pello::PelloEngine>(pello::e2e::story_config(root, origin));
  engine->setConditions(pello::SystemConditions{.metered = false, .onBattery = false});
  if (operation == "check") return check(*engine) ? 0 : 2;
  if (argc < 5) return 3;
  const std::string productId = argv[4];
  // A fresh engine knows the installed copies only from a check.
  if (!check(*engine)) return 2;
  if (operation == "install")
    engine->install(productId);
  else if (operation == "update")
    engine->update(productId);
  else if (operation == "rollback")
    engine->rollback(productId);
  else
    return 3;
  if (argc > 5) {
    std::this_thread::sleep_for(std::chrono::microseconds(std::stol(argv[5])));
    engine.reset();
    std::puts("quit");
    return 0;
  }
  std::optional<std::string> event = final_event(*engine, productId);
  if (!event) return 2;
  std::puts(event->c_str());
  return 0;
}

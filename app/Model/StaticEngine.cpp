/*
 * Answers the engine's calls from one snapshot held in memory. Commands go through record, which
 * appends a line under lock_, while the settings calls change the stored snapshot, so later reads
 * see the change. The same lock guards the events and the closed flag, and nextEvent sleeps on
 * wake_ until the time-out or closeEvents. record takes the lock itself, so it must not be called
 * with the lock held.
 */
#include "StaticEngine.h"

#include <algorithm>
#include <chrono>

StaticEngine::StaticEngine(pello::Snapshot current) : current_(std::move(current)) {}

void StaticEngine::record(std::string line) {
  std::lock_guard guard(lock_);
  commands_.push_back(std::move(line));
}

std::vector<std::string> StaticEngine::commands() const {
  std::lock_guard guard(lock_);
  return commands_;
}

void StaticEngine::accountChanged() { record("accountChanged"); }

std::string StaticEngine::applyPelloUpdate() {
  record("applyPelloUpdate");
  return {};
}

void StaticEngine::checkForUpdates() { record("checkForUpdates"); }

void StaticEngine::install(const std::string& productId) { record("install " + productId); }

void StaticEngine::closeEvents() {
  {
    std::lock_guard guard(lock_);
    // Set under the lock, so a reader between its check and its sleep can't miss the wake-up. The
    // flag is never cleared: later nextEvent calls don't wait.
    closed_ = true;
  }
  wake_.notify_all();
}

std::optional<pello::PelloEvent> StaticEngine::nextEvent(std::uint32_t timeoutMs) {
  std::unique_lock guard(lock_);
  // Nothing ever comes, so the reader sleeps through the whole wait: a shorter one would
  // only wake it for nothing.
  wake_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                 [&] { return !events_.empty() || closed_; });
  if (events_.empty()) return std::nullopt;
  pello::PelloEvent event = std::move(events_.front());
  events_.pop_front();
  return event;
}

void StaticEngine::openApp(const std::string& productId) { record("open " + productId); }

void StaticEngine::restartToUpdate(const std::string& productId) {
  record("restart " + productId);
}

void StaticEngine::rollback(const std::string& productId) { record("rollback " + productId); }

std::uint8_t StaticEngine::rolloutBucket() { return 0; }

void StaticEngine::setAccount(std::shared_ptr<pello::AccountProvider>) {}

void StaticEngine::setAppSettings(const std::string& productId,
                                  std::optional<bool> automaticUpdates,
                                  std::optional<bool> betaChannel) {
  // Recorded before the lock is taken, since std::mutex is not recursive and record would
  // deadlock.
  record("setAppSettings " + productId);
  std::lock_guard guard(lock_);
  auto& apps = current_.settings.apps;
  std::erase_if(apps, [&](const pello::AppSettings& app) { return app.productId == productId; });
  // An override of false is still an override; only two empty optionals leave the product without
  // an entry.
  if (automaticUpdates || betaChannel)
    apps.push_back(pello::AppSettings{productId, automaticUpdates, betaChannel});
}

void StaticEngine::setConditions(pello::SystemConditions) {}

void StaticEngine::setSettings(pello::PelloSettings settings) {
  record("setSettings");
  std::lock_guard guard(lock_);
  current_.settings = std::move(settings);
}

pello::PelloSettings StaticEngine::settings() {
  std::lock_guard guard(lock_);
  return current_.settings;
}

pello::Snapshot StaticEngine::snapshot() {
  std::lock_guard guard(lock_);
  // A copy, so the caller can read it while the settings change.
  return current_;
}

void StaticEngine::start() { record("start"); }

void StaticEngine::update(const std::string& productId) { record("update " + productId); }

void StaticEngine::updateAll() { record("updateAll"); }

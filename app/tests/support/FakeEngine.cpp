/*
 * Plays the engine's part with a snapshot, an event queue and a command log, guarded by one mutex.
 * Commands go through `record`, which tells the test's hook, logs the line and then throws the
 * error set for that operation, if there is one. The test works the other side: `push` and
 * `closeEvents` wake a thread blocked in `nextEvent`, and `setSnapshot` decides what the next
 * `snapshot` call returns. The log getters copy under the lock, so a test can read them while
 * another thread uses the engine.
 */
#include "FakeEngine.h"

#include <zembrot/atomic_file.h>

#include <stdexcept>

#include "SnapshotFixture.h"

void FakeEngine::setSnapshot(pello::Snapshot snapshot) {
  std::lock_guard guard(lock_);
  snapshot_ = std::move(snapshot);
}

void FakeEngine::setSnapshotFromFixture(const std::filesystem::path& path) {
  setSnapshot(readSnapshotFixture(path));
}

void FakeEngine::push(pello::PelloEvent event) {
  {
    std::lock_guard guard(lock_);
    events_.push_back(std::move(event));
  }
  // Notified once the lock is released, so the woken thread doesn't run straight into a mutex its
  // notifier still holds.
  queued_.notify_all();
}

// The error stays until `succeed` removes it, so each later call of the operation throws, and a
// second `failWith` replaces it. The key is the bare operation name: "install" fails for whichever
// product is asked for.
void FakeEngine::failWith(const std::string& operation, pello::PelloError error) {
  std::lock_guard guard(lock_);
  errors_.insert_or_assign(operation, std::move(error));
}

void FakeEngine::succeed(const std::string& operation) {
  std::lock_guard guard(lock_);
  errors_.erase(operation);
}

std::vector<std::string> FakeEngine::commands() const {
  std::lock_guard guard(lock_);
  return commands_;
}

int FakeEngine::snapshotCalls() const {
  std::lock_guard guard(lock_);
  return snapshotCalls_;
}

int FakeEngine::nextEventCalls() const {
  std::lock_guard guard(lock_);
  return nextEventCalls_;
}

std::vector<pello::AppSettings> FakeEngine::appSettingsCalls() const {
  std::lock_guard guard(lock_);
  return appSettingsCalls_;
}

std::shared_ptr<pello::AccountProvider> FakeEngine::account() const {
  std::lock_guard guard(lock_);
  return account_;
}

std::optional<pello::SystemConditions> FakeEngine::conditions() const {
  std::lock_guard guard(lock_);
  return conditions_;
}

void FakeEngine::record(const std::string& operation, std::string line) {
  // The hook runs before the lock is taken, so it may call the getters here; the mutex isn't
  // recursive, and they would deadlock under it.
  if (onCommand) onCommand(line);
  std::lock_guard guard(lock_);
  // Logged before the throw, so a command that fails still shows in `commands()`.
  commands_.push_back(std::move(line));
  if (auto found = errors_.find(operation); found != errors_.end()) throw found->second;
}

void FakeEngine::accountChanged() { record("accountChanged", "accountChanged"); }

std::string FakeEngine::applyPelloUpdate() {
  record("applyPelloUpdate", "applyPelloUpdate");
  return appliedPath;
}

void FakeEngine::checkForUpdates() { record("checkForUpdates", "checkForUpdates"); }

void FakeEngine::install(const std::string& productId) {
  record("install", "install " + productId);
}

void FakeEngine::closeEvents() {
  {
    std::lock_guard guard(lock_);
    closed_ = true;
  }
  queued_.notify_all();
}

std::vector<std::uint32_t> FakeEngine::waits() const {
  std::lock_guard guard(lock_);
  return waits_;
}

bool FakeEngine::eventsClosed() const {
  std::lock_guard guard(lock_);
  return closed_;
}

// Events queued before the close are still handed out: with two queued and the queue closed, two
// calls return them and the third returns nothing without waiting. The predicate also keeps a
// spurious wake-up from ending the wait early.
std::optional<pello::PelloEvent> FakeEngine::nextEvent(std::uint32_t timeoutMs) {
  std::unique_lock guard(lock_);
  ++nextEventCalls_;
  waits_.push_back(timeoutMs);
  queued_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                   [&] { return !events_.empty() || closed_; });
  if (events_.empty()) return std::nullopt;
  pello::PelloEvent event = std::move(events_.front());
  events_.pop_front();
  return event;
}

void FakeEngine::openApp(const std::string& productId) { record("openApp", "open " + productId); }

void FakeEngine::restartToUpdate(const std::string& productId) {
  record("restartToUpdate", "restart " + productId);
}

void FakeEngine::rollback(const std::string& productId) {
  record("rollback", "rollback " + productId);
}

std::uint8_t FakeEngine::rolloutBucket() { return bucket; }

void FakeEngine::setAccount(std::shared_ptr<pello::AccountProvider> account) {
  std::lock_guard guard(lock_);
  account_ = std::move(account);
}

void FakeEngine::setAppSettings(const std::string& productId,
                                std::optional<bool> automaticUpdates,
                                std::optional<bool> betaChannel) {
  {
    std::lock_guard guard(lock_);
    // The arguments are kept before `record` may throw, so a failing call is still listed here
    // while the snapshot stays as it was.
    appSettingsCalls_.push_back({productId, automaticUpdates, betaChannel});
  }
  // Called with the lock free, since `record` takes it itself.
  record("setAppSettings", "setAppSettings " + productId);
  std::lock_guard guard(lock_);
  auto& settings = snapshot_.settings;
  settings.set_app(productId, automaticUpdates, betaChannel);
  // The app's effective values follow, as the engine's would: the override, else the
  // global setting; a tester on alpha stays on alpha.
  for (auto& app : snapshot_.apps) {
    if (app.id != productId) continue;
    // With no override and the global setting true the app gets true; an override of false wins
    // over it.
    app.automaticUpdates = automaticUpdates.value_or(settings.automaticUpdates);
    const bool tester = snapshot_.account && snapshot_.account->account.tester;
    if (tester && settings.alphaChannel)
      app.channel = pello::Channel::alpha;
    else
      app.channel = betaChannel.value_or(settings.betaChannel) ? pello::Channel::beta
                                                               : pello::Channel::stable;
  }
}

void FakeEngine::setConditions(pello::SystemConditions conditions) {
  std::lock_guard guard(lock_);
  conditions_ = conditions;
}

void FakeEngine::setSettings(pello::PelloSettings settings) {
  // Comes first so that a failure leaves the old settings in place. The apps' effective values are
  // not worked out again here.
  record("setSettings", "setSettings");
  std::lock_guard guard(lock_);
  snapshot_.settings = std::move(settings);
}

pello::PelloSettings FakeEngine::settings() {
  std::lock_guard guard(lock_);
  return snapshot_.settings;
}

pello::Snapshot FakeEngine::snapshot() {
  std::lock_guard guard(lock_);
  ++snapshotCalls_;
  return snapshot_;
}

void FakeEngine::start() { record("start", "start"); }

void FakeEngine::update(const std::string& productId) { record("update", "update " + productId); }

void FakeEngine::updateAll() { record("updateAll", "updateAll"); }

#pragma once
// The engine interface for tests: a snapshot the test sets (also from fixture JSON), a
// blocking event queue, a call log in the fallback engine's line format, errors to throw
// per operation and a count of snapshot reads. Stored settings and per-app overrides show
// in the snapshot, the overrides also in the app's effective values.

#include <pello/engine.h>

#include <functional>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class FakeEngine final : public pello::PelloEngineProtocol {
 public:
  FakeEngine() = default;
  explicit FakeEngine(pello::Snapshot snapshot) : snapshot_(std::move(snapshot)) {}

  void setSnapshot(pello::Snapshot snapshot);
  // Reads the snapshot from a fixture file; throws std::runtime_error when it can't.
  void setSnapshotFromFixture(const std::filesystem::path& path);
  void push(pello::PelloEvent event);
  // From now on the operation (by its name: "openApp", "setSettings", …) throws `error`.
  void failWith(const std::string& operation, pello::PelloError error);
  void succeed(const std::string& operation);

  std::vector<std::string> commands() const;
  int snapshotCalls() const;
  int nextEventCalls() const;
  // The time-out of every nextEvent call, in order.
  std::vector<std::uint32_t> waits() const;
  bool eventsClosed() const;
  // The arguments of every setAppSettings call, in order.
  std::vector<pello::AppSettings> appSettingsCalls() const;

  void accountChanged() override;
  std::string applyPelloUpdate() override;
  void checkForUpdates() override;
  void closeEvents() override;
  void install(const std::string& productId) override;
  std::optional<pello::PelloEvent> nextEvent(std::uint32_t timeoutMs) override;
  void openApp(const std::string& productId) override;
  void restartToUpdate(const std::string& productId) override;
  void rollback(const std::string& productId) override;
  std::uint8_t rolloutBucket() override;
  void setAccount(std::shared_ptr<pello::AccountProvider> account) override;
  void setAppSettings(const std::string& productId, std::optional<bool> automaticUpdates,
                      std::optional<bool> betaChannel) override;
  void setConditions(pello::SystemConditions conditions) override;
  void setSettings(pello::PelloSettings settings) override;
  pello::PelloSettings settings() override;
  pello::Snapshot snapshot() override;
  void start() override;
  void update(const std::string& productId) override;
  void updateAll() override;

  std::shared_ptr<pello::AccountProvider> account() const;
  std::optional<pello::SystemConditions> conditions() const;
  std::string appliedPath = "/opt/zembrot-pello";
  // Called with each command's log line as it arrives, before it is logged.
  std::function<void(const std::string& line)> onCommand;
  std::uint8_t bucket = 0;

 private:
  void record(const std::string& operation, std::string line);

  mutable std::mutex lock_;
  std::condition_variable queued_;
  pello::Snapshot snapshot_;
  std::deque<pello::PelloEvent> events_;
  bool closed_ = false;
  std::vector<std::string> commands_;
  std::map<std::string, pello::PelloError> errors_;
  std::shared_ptr<pello::AccountProvider> account_;
  std::optional<pello::SystemConditions> conditions_;
  int snapshotCalls_ = 0;
  int nextEventCalls_ = 0;
  std::vector<std::uint32_t> waits_;
  std::vector<pello::AppSettings> appSettingsCalls_;
};

#pragma once
// The engine interface with nothing behind it, for a launch where the engine can't be
// built: it serves one snapshot saying why, keeps the settings it is given, records every
// command as a line of text and performs none of them.

#include <pello/engine.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

class StaticEngine final : public pello::PelloEngineProtocol {
 public:
  explicit StaticEngine(pello::Snapshot current);

  void accountChanged() override;
  std::string applyPelloUpdate() override;
  void checkForUpdates() override;
  void install(const std::string& productId) override;
  void closeEvents() override;
  // Hands out a queued event at once; otherwise waits out the time-out, or until the
  // events are closed, and answers none.
  std::optional<pello::PelloEvent> nextEvent(std::uint32_t timeoutMs) override;
  void openApp(const std::string& productId) override;
  void restartToUpdate(const std::string& productId) override;
  void rollback(const std::string& productId) override;
  std::uint8_t rolloutBucket() override;
  void setAccount(std::shared_ptr<pello::AccountProvider> account) override;
  // Drops the product's entry and appends a new one unless both overrides are none. The
  // list is not sorted, unlike the engine's.
  void setAppSettings(const std::string& productId, std::optional<bool> automaticUpdates,
                      std::optional<bool> betaChannel) override;
  void setConditions(pello::SystemConditions conditions) override;
  void setSettings(pello::PelloSettings settings) override;
  pello::PelloSettings settings() override;
  pello::Snapshot snapshot() override;
  void start() override;
  void update(const std::string& productId) override;
  void updateAll() override;

  // The recorded lines, in call order.
  std::vector<std::string> commands() const;

 private:
  void record(std::string line);

  mutable std::mutex lock_;
  std::condition_variable wake_;
  bool closed_ = false;
  pello::Snapshot current_;
  std::deque<pello::PelloEvent> events_;
  std::vector<std::string> commands_;
};

#pragma once
// `Engine`: a cheap shared handle on the engine state. The engine object holds one and
// every task it starts holds its own copy; the state is freed with the last copy.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/config.h"
#include "engine/inner.h"
#include "engine/services.h"
#include "pello/engine.h"

namespace pello::engine {

template <class T>
using Task = boost::asio::awaitable<T>;

class Engine {
 public:
  explicit Engine(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}

  // Builds the engine state from a checked configuration and the platform's services.
  // Fails only with `Storage` (the data directory can't be created). Starts nothing,
  // emits nothing, contacts nothing.
  static std::expected<Engine, PelloError> create(EngineConfig config, Services services);

  Inner& inner() const { return *inner_; }
  const std::shared_ptr<Inner>& shared() const { return inner_; }

  // --- Operations that run on the caller's thread.
  PelloSettings settings() const;
  // Saves, tells the installer of a new install location, replaces the settings and
  // republishes the handshake, all in one hold of the state lock so that the file and
  // memory never disagree; then emits `changed`. A failed save changes nothing.
  std::expected<void, PelloError> set_settings(PelloSettings settings) const;
  // Reads, changes and stores the settings in that same one hold.
  std::expected<void, PelloError> set_app_settings(std::string_view productId,
                                                   std::optional<bool> automaticUpdates,
                                                   std::optional<bool> betaChannel) const;
  void set_conditions(SystemConditions conditions) const;
  Snapshot snapshot() const;
  std::uint8_t rollout_bucket() const;

  // Records a failed operation as the product's last error, emits `failed` then
  // `changed`, and gives the error back.
  PelloError fail(std::string_view productId, PelloError error) const;

  // --- Routines, run as tasks on the runtime.
  Task<void> check() const;
  Task<void> check_and_update() const;
  Task<void> deliver(std::string productId, bool fresh_install) const;
  Task<void> roll_back(std::string productId, bool automatic) const;
  Task<void> update_all(bool user_initiated) const;
  Task<void> run() const;
  Task<std::expected<std::string, PelloError>> apply_pello_update() const;

 private:
  std::expected<void, PelloError> store_settings(State& state, PelloSettings settings) const;

  std::shared_ptr<Inner> inner_;
};

}  // namespace pello::engine

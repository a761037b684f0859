#pragma once
// `Engine`: a cheap shared handle on the engine state. The engine object holds one and
// every task it starts holds its own copy; the state is freed with the last copy.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog/catalog.h"
#include "engine/config.h"
#include "engine/inner.h"
#include "engine/services.h"
#include "pello/engine.h"

namespace pello::engine {

template <class T>
using Task = boost::asio::awaitable<T>;

// What update all did: each candidate's product id with its delivery's outcome, in the
// order of delivery.
using UpdateResults = std::vector<std::pair<std::string, std::expected<Outcome, PelloError>>>;

class Engine {
 public:
  explicit Engine(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}

  // Builds the engine state from a checked configuration and the platform's services.
  // Fails only with `Storage` (the data directory can't be created). Starts nothing,
  // emits nothing, contacts nothing.
  // `pool` is the runtime's pool for blocking work.
  static std::expected<Engine, PelloError> create(EngineConfig config, Services services,
                                                  std::optional<Pool> pool = std::nullopt);

  Inner& inner() const { return *inner_; }
  const std::shared_ptr<Inner>& shared() const { return inner_; }

  // --- Operations that run on the caller's thread.
  PelloSettings settings() const;
  // Saves, tells the installer of a new install location, replaces the settings and
  // republishes the handshake, then emits `changed`. A failed save changes nothing.
  std::expected<void, PelloError> set_settings(PelloSettings settings) const;
  // Reads, changes and stores the settings the same way.
  std::expected<void, PelloError> set_app_settings(std::string_view productId,
                                                   std::optional<bool> automaticUpdates,
                                                   std::optional<bool> betaChannel) const;
  void set_conditions(SystemConditions conditions) const;
  Snapshot snapshot() const;
  std::uint8_t rollout_bucket() const;

  // Records a failed operation as the product's last error, emits `failed` then
  // `changed`, and gives the error back.
  PelloError fail(std::string_view productId, PelloError error) const;

  // Marks the staged update for relaunch, then asks the app to quit: through its own
  // quit URL when its report says it understands one and the engine may open it, else
  // with `quitRequested`. `NothingToRollBack` when nothing is staged.
  std::expected<void, PelloError> restart_to_update(std::string_view productId) const;
  // Starts the installed copy the last check found; `UnknownApp` when there is none.
  std::expected<void, PelloError> open_app(std::string_view productId) const;

  // --- Routines, run as tasks on the runtime.
  // Fetches the library and the catalog, records the outcome, reconciles. The error is
  // the catalog fetch's; every other failure is absorbed where it happens.
  Task<std::expected<void, PelloError>> check() const;
  // A check, then (only after a successful fetch) the automatic update all and the
  // staging of the manager's own update.
  Task<std::expected<void, PelloError>> check_and_update() const;
  // Brings installations, running apps, reports and receipts in line with the machine,
  // adopts hand-installed copies and rolls back apps that keep failing to start.
  Task<void> reconcile() const;
  // Installs (`fresh_install`) or updates one product: claims it, clears its last error,
  // delivers, records a failure (`fail`) and releases the claim. `Busy` is returned as
  // it is, recorded nowhere.
  Task<std::expected<Outcome, PelloError>> deliver(std::string productId, bool fresh_install) const;
  // The delivery itself, with the product's claim held: the checks, the release, the
  // download, its verification, the staging and the hand-over to the apply step.
  Task<std::expected<Outcome, PelloError>> deliver_claimed(std::string productId,
                                                           bool fresh_install) const;
  // Applies a staged release at once, or leaves it staged (`staged`) while the app runs.
  // The caller holds the claim.
  Task<std::expected<Outcome, PelloError>> apply_or_wait(std::string productId,
                                                         catalog::Listing listing,
                                                         catalog::Release release,
                                                         std::filesystem::path staged) const;
  // Puts a staged release in place of `previous` (none: a first install), writes the new
  // receipt, state and files, relaunches when asked, and emits `installed` or `updated`
  // then `changed`. A failure emits nothing: the caller records it. The caller holds the
  // claim.
  Task<std::expected<Outcome, PelloError>> put_in_place(
      std::optional<install::Installation> previous, std::string productId,
      catalog::Listing listing, catalog::Release release, std::filesystem::path staged) const;
  Task<std::expected<Outcome, PelloError>> roll_back(std::string productId, bool automatic) const;
  Task<UpdateResults> update_all(bool user_initiated) const;
  Task<void> stage_pello_update() const;
  // The background loop: a pass at once, then one every tick until the engine object
  // is released.
  Task<void> run() const;
  Task<void> tick() const;
  // Puts in place the staged updates of apps that have quit.
  Task<void> apply_staged() const;
  Task<std::expected<std::string, PelloError>> apply_pello_update() const;

 private:
  // Saves the record `change` makes of the current settings, then puts it in place and
  // republishes the handshake; a failed save changes nothing.
  std::expected<void, PelloError> change_settings(
      const std::function<PelloSettings(const PelloSettings&)>& change) const;
  Task<std::expected<Outcome, PelloError>> roll_back_claimed(const std::string& productId,
                                                            bool automatic) const;

  std::shared_ptr<Inner> inner_;
};

}  // namespace pello::engine

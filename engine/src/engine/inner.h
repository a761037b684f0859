#pragma once
// The one shared engine state every routine works on.

#include <boost/asio/thread_pool.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog.h"
#include "engine/claims.h"
#include "engine/config.h"
#include "engine/data_dir_lock.h"
#include "engine/file_writes.h"
#include "engine/services.h"
#include "engine/state.h"
#include "events/event_queue.h"
#include "pello/engine.h"

namespace pello::engine {

using Pool = boost::asio::thread_pool::executor_type;

// Lock order: the writer lock, then the state lock, then the claims lock (a claim's
// release and the locked step of reconciliation hold both of the last two; claiming
// takes the claims lock alone); the event queue's lock is innermost, so events are
// emitted after the state lock is released. No file is written under the state lock.
// Made only through std::make_shared: claims keep it alive through shared_from_this.
class Inner : public std::enable_shared_from_this<Inner> {
 public:
  Inner(EngineConfig config, std::vector<UpdateKey> keys, Paths paths, Services services,
        State state, std::optional<Pool> pool = std::nullopt);

  const EngineConfig config;
  const std::vector<UpdateKey> keys;
  const Paths paths;
  const std::shared_ptr<api::Backend> backend;
  const std::shared_ptr<install::Installer> installer;
  const std::shared_ptr<install::Processes> processes;
  // The runtime's pool for blocking work; only an engine built without a runtime (a
  // benchmark of its views) has none. An executor of a pool doesn't count as work, so
  // frames destroyed after the pool never touch it.
  const std::optional<Pool> pool;
  // The pool, or std::logic_error when the engine has none.
  Pool blocking_pool() const;

  // Set first when the engine object goes: the background loop then ends after its
  // pass. Claims and callbacks hold handles too, so the handle count can't tell.
  std::atomic<bool> released{false};
  // The loop's pause between passes; tests shorten it.
  std::atomic<std::chrono::milliseconds> tick_interval{std::chrono::seconds(5)};
  // Where the kernel's power-supply tree is read; tests point it at a fake tree.
  // Guarded by the state lock.
  std::filesystem::path power_root = "/sys/class/power_supply";

  // The data directory, held for the engine's life (see lock_data_dir); the engine
  // object lets it go as it ends, whatever still holds the state then.
  std::shared_ptr<DataDirLock> data_lock;

  // The current provider, copied out so that it is called with no engine lock held.
  std::shared_ptr<AccountProvider> account() const;
  // Puts a new provider in place; the previous one is released.
  void set_account(std::shared_ptr<AccountProvider> provider);

  // Held from a change of what the engine's files hold until those files are written
  // (see FileWrites); taken before the state lock, never by a snapshot.
  std::mutex writer_lock;
  std::mutex state_lock;
  State state;

  std::mutex claims_lock;
  std::set<std::string, std::less<>> claims;

  events::EventQueue events;

  // Records a product's activity and emits `changed`. Takes the state lock.
  void set_activity(std::string_view productId, Activity activity);
  // The contents of each file as the state holds them now. The caller holds the state
  // lock (and the writer lock).
  void take_library(const State& state, FileWrites& writes) const;
  void take_settings(const State& state, FileWrites& writes) const;
  // Nothing when no handshake folder is known.
  void take_handshake(const State& state, FileWrites& writes) const;
  // Writes what was taken: the library, the settings, then the handshake file. The
  // result is the library's: the settings and the handshake are published for others,
  // and a failure there is mended by the next write. The caller holds the writer lock,
  // not the state lock.
  std::expected<void, PelloError> write(FileWrites writes) const;
  // For tests: called with the file's path before each write of the engine's own files,
  // so a test can hold a write in the middle or make it fail.
  std::function<void(const std::filesystem::path&)> before_write;
  // Where "pello.json" goes: the configured folder, else the family's default; none
  // when neither is known.
  std::optional<std::filesystem::path> handshake_dir() const;

  // Between an apply's or a rollback's change record and its last save: the engine
  // object, when it goes, lets these finish (for a while) before the runtime stops, so a
  // quit never drops their bookkeeping. `begin_apply` is false once the object is going.
  bool begin_apply();
  void end_apply();
  // Marks the engine as going and waits, up to `limit`, for the applies under way.
  // Whether they all finished.
  bool close_applies(std::chrono::milliseconds limit);

  // Marks the product busy until the claim is released; `Busy` when it already is.
  // Takes only the claims lock.
  std::expected<Claim, PelloError> claim(std::string_view productId);
  // A copy of the product's listing in the current catalog (its apps, then the
  // manager's own). Takes the state lock.
  std::optional<catalog::Listing> listing(std::string_view productId);
  // Everything the user interface shows, built under one hold of the state lock.
  Snapshot snapshot();

 private:
  std::mutex applies_lock_;
  std::condition_variable applies_done_;
  int applies_ = 0;
  bool closing_ = false;

  mutable std::shared_mutex account_lock_;
  std::shared_ptr<AccountProvider> account_;
};

}  // namespace pello::engine

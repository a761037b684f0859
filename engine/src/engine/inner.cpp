/*
 * Keeps the engine's shared state and moves it to disk in two steps. Under the state lock, the
 * state is turned into text held in a FileWrites; once that lock is dropped, the text is saved
 * while the writer lock still keeps other writers out. Separately, a count of applies lets
 * shutdown refuse new ones and wait for those begun.
 */
#include "engine/inner.h"

#include <stdexcept>

#include "catalog/save.h"
#include "library/library.h"
#include "zembrot/handshake.h"
#include "settings/settings_file.h"
#include "store/store.h"

namespace pello::engine {

Paths Paths::under(const std::filesystem::path& data_dir) {
  return Paths{data_dir / "settings.json", data_dir / "library.json", data_dir / "catalog.json",
               data_dir / "downloads",     data_dir / "staging",      data_dir / "backups"};
}

// Without an account service a SignedOut provider stands in, so account() has a provider to return
// from the start.
Inner::Inner(EngineConfig config, std::vector<UpdateKey> keys, Paths paths, Services services,
             State state, std::optional<Pool> pool)
    : config(std::move(config)),
      keys(std::move(keys)),
      paths(std::move(paths)),
      backend(std::move(services.backend)),
      installer(std::move(services.installer)),
      processes(std::move(services.processes)),
      pool(std::move(pool)),
      state(std::move(state)),
      account_(services.account ? std::move(services.account)
                                : std::make_shared<SignedOut>()) {}

Pool Inner::blocking_pool() const {
  if (!pool) throw std::logic_error("this engine has no pool for blocking work");
  return *pool;
}

std::shared_ptr<AccountProvider> Inner::account() const {
  std::shared_lock hold(account_lock_);
  return account_;
}

void Inner::set_account(std::shared_ptr<AccountProvider> provider) {
  std::unique_lock hold(account_lock_);
  // The previous provider is released here, still under the lock, so no caller can
  // copy it out afterwards.
  account_ = std::move(provider);
}

void Inner::set_activity(std::string_view productId, Activity activity) {
  {
    std::lock_guard hold(state_lock);
    state.activities.insert_or_assign(std::string(productId), std::move(activity));
  }
  events.emit(event::changed{});
}

bool Inner::begin_apply() {
  std::lock_guard hold(applies_lock_);
  // The flag is tested and the count raised under one lock, so once close_applies has set the flag
  // the count can only fall. Each true result needs exactly one end_apply; a false one needs none.
  if (closing_) return false;
  ++applies_;
  return true;
}

void Inner::end_apply() {
  {
    std::lock_guard hold(applies_lock_);
    --applies_;
  }
  applies_done_.notify_all();
}

bool Inner::close_applies(std::chrono::milliseconds limit) {
  std::unique_lock hold(applies_lock_);
  closing_ = true;
  // The wait lets go of the lock, so end_apply can lower the count meanwhile. With no apply under
  // way it returns true at once; after a timeout new applies stay refused.
  return applies_done_.wait_for(hold, limit, [&] { return applies_ == 0; });
}

void Inner::take_library(const State& state, FileWrites& writes) const {
  auto text = library::write_library(state.library);
  // A failure to produce the text is carried in its place, so that write can report it later.
  if (text)
    writes.library = std::move(*text);
  else
    writes.library = std::unexpected(PelloError::storage(text.error()));
}

void Inner::take_settings(const State& state, FileWrites& writes) const {
  // Settings that can't be written as JSON stay in memory only.
  if (auto text = store::pretty(settings::to_json(state.settings))) writes.settings = std::move(*text);
}

std::expected<void, PelloError> Inner::write(FileWrites writes) const {
  // Starts as success, which is also the result when no library was taken.
  std::expected<void, PelloError> library_written;
  if (writes.library) {
    if (before_write) before_write(paths.library);
    // The outer optional says whether the library is to be written, the inner expected whether its
    // text exists. Without text the file on disk is left alone, and the settings and handshake
    // below are still written.
    library_written = *writes.library ? catalog::save_document(paths.library, **writes.library)
                                      : std::unexpected(writes.library->error());
  }
  if (writes.settings) {
    if (before_write) before_write(paths.settings);
    // Memory stays authoritative; the next successful save writes it whole.
    (void)store::save_text(paths.settings, *writes.settings);
  }
  if (writes.handshake) {
    if (before_write) before_write(writes.handshake->path);
    // The previous file stays whole and the next write tries again.
    (void)zembrot::write_json(writes.handshake->path, writes.handshake->record);
  }
  return library_written;
}

}  // namespace pello::engine

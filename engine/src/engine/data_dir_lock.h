#pragma once
// One engine at a time on a data directory. Every engine reads the library once, when it
// is built, and writes it whole at each change; a second engine on the same folder would
// write its older view over the first one's receipts, and clean away the scratch the
// first is still working in. So an engine holds its folder exclusively for its whole
// life, and one built meanwhile waits for it to end.

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "pello/engine.h"

namespace pello::engine {

// How long an engine being built waits for its data directory while another engine holds
// it. An engine object that goes lets an apply under way finish for up to 20 s before its
// runtime stops (see ~PelloEngine); the wait outlasts that and the runtime's stop after
// it, so a copy of the application started while the previous one quits gets in.
inline constexpr std::chrono::seconds data_dir_wait{30};

// The exclusive lock on a data directory, on a descriptor of the folder that no child
// process inherits.
class DataDirLock {
 public:
  explicit DataDirLock(int fd) : fd_(fd) {}
  ~DataDirLock() { release(); }
  DataDirLock(const DataDirLock&) = delete;
  DataDirLock& operator=(const DataDirLock&) = delete;

  // Lets the folder go now, whoever else still holds this object; an engine object calls
  // it when it ends, so that an engine waiting for the folder needn't wait for the last
  // copy of the state to go. Releasing twice does nothing.
  void release();

 private:
  std::atomic<int> fd_;
};

// Takes the data directory (which exists) for this engine, waiting while another engine
// holds it. `Storage` "the data folder is in use by another engine" when it is still held
// after `data_dir_wait`; `Storage` "couldn't lock the data folder: <system text>" when the
// folder can't be opened or locked at all.
std::expected<std::shared_ptr<DataDirLock>, PelloError> lock_data_dir(
    const std::filesystem::path& data_dir);

// For tests: the longest wait for a held data directory in place of `data_dir_wait` (none:
// that again), and `hook`, run with the folder when an engine finds it held, before it
// waits (an empty one clears it).
void set_data_dir_wait(std::optional<std::chrono::milliseconds> bound);
void set_while_waiting(std::function<void(const std::filesystem::path&)> hook);

}  // namespace pello::engine

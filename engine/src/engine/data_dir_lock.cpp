#include "engine/data_dir_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <thread>

#include "zembrot/text.h"

namespace pello::engine {
namespace {

std::optional<std::chrono::milliseconds> wait_bound;
std::function<void(const std::filesystem::path&)> while_waiting_hook;

PelloError cannot_lock(int error_number) {
  return PelloError(PelloError::Storage{"couldn't lock the data folder: " +
                                        zembrot::os_error_text(error_number)});
}

}  // namespace

void DataDirLock::release() {
  const int fd = fd_.exchange(-1);
  if (fd < 0) return;
  // Unlocked explicitly: a child forked but not yet past its exec shares the open
  // description, and closing our descriptor alone would leave the folder locked for it.
  (void)::flock(fd, LOCK_UN);
  (void)::close(fd);
}

std::expected<std::shared_ptr<DataDirLock>, PelloError> lock_data_dir(
    const std::filesystem::path& data_dir) {
  const int fd = ::open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(cannot_lock(errno));
  auto lock = std::make_shared<DataDirLock>(fd);

  using Clock = std::chrono::steady_clock;
  const auto bound = wait_bound.value_or(data_dir_wait);
  const Clock::time_point until = Clock::now() + bound;
  bool waiting = false;
  // The kernel can't bound a wait for a lock, short of a signal; so the lock is tried
  // again at short pauses, and an engine that ends is followed within the last of them.
  std::chrono::milliseconds pause{5};
  while (true) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return lock;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return std::unexpected(cannot_lock(errno));
    if (!waiting) {
      waiting = true;
      if (while_waiting_hook) while_waiting_hook(data_dir);
    }
    const Clock::time_point now = Clock::now();
    if (now >= until)
      return std::unexpected(
          PelloError(PelloError::Storage{"the data folder is in use by another engine"}));
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, until - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(100));
  }
}

void set_data_dir_wait(std::optional<std::chrono::milliseconds> bound) { wait_bound = bound; }

void set_while_waiting(std::function<void(const std::filesystem::path&)> hook) {
  while_waiting_hook = std::move(hook);
}

}  // namespace pello::engine

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <limits>
#include <utility>

#include "zembrot/atomic_file.h"
#include "zembrot/handshake.h"
#include "zembrot/text.h"

namespace zembrot {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long a report waits for another writer of the same report. A writer holds the
// lock for one read and one small write; one that holds it longer has stopped or hangs,
// and an app reporting its launch at start must not hang with it.
constexpr milliseconds kLockWait = std::chrono::seconds(10);
// Tries again at least this often while waiting, for releases nobody tells of.
constexpr milliseconds kLockRetry{50};
std::atomic<milliseconds::rep> test_lock_wait{-1};

milliseconds lock_wait() {
  const auto wait = test_lock_wait.load();
  return wait >= 0 ? milliseconds(wait) : kLockWait;
}

// What opening the lock file says when something else stands at its path: a folder, a
// link, a socket, or a file this user may not open.
bool stands_in_the_way(int error) {
  return error == EISDIR || error == ELOOP || error == ENXIO || error == EACCES || error == EPERM;
}

// 0, EWOULDBLOCK while another holds the lock, or the failure.
int try_lock(int fd) {
  int locked;
  do locked = ::flock(fd, LOCK_EX | LOCK_NB);
  while (locked != 0 && errno == EINTR);
  return locked == 0 ? 0 : errno;
}

// Takes the lock on `fd` unless another holds it past `deadline` (ETIMEDOUT). A holder
// lets go by closing the file (or by ending), so the wait wakes at each close of the
// watched path and tries again; it also tries again every little while, for closes it
// isn't told of (another machine's on a network file system, or when it can't watch).
int lock_before(int fd, const std::filesystem::path& watched, Clock::time_point deadline) {
  if (int taken = try_lock(fd); taken != EWOULDBLOCK) return taken;
  int notify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (notify >= 0 && ::inotify_add_watch(notify, watched.c_str(), IN_CLOSE | IN_DONT_FOLLOW) < 0) {
    ::close(notify);
    notify = -1;
  }
  int result;
  for (;;) {
    // Looked at again after the watch is set: a close just before it isn't missed.
    result = try_lock(fd);
    if (result != EWOULDBLOCK) break;
    const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
    if (left <= milliseconds::zero()) {
      result = ETIMEDOUT;
      break;
    }
    pollfd closes{notify, POLLIN, 0};
    if (::poll(&closes, notify >= 0 ? 1 : 0, static_cast<int>(std::min(left, kLockRetry).count())) > 0) {
      alignas(inotify_event) char events[4096];
      while (::read(notify, events, sizeof events) > 0) {
      }
    }
  }
  if (notify >= 0) ::close(notify);
  return result;
}

// An exclusive advisory lock held while a report is read, changed and written back, so
// launches and healthy marks from any thread or process never overwrite one another.
// The report itself is replaced by a rename, which would leave a lock on it behind on
// the old file; the lock is on "<report>.lock" beside it. The lock is tied to this open
// file description (flock), so it excludes other threads of this process too, and it
// goes when the descriptor is closed, even by a crash. The lock file stays: removing it
// could let two writers lock two different files.
//
// Something other than a regular file of this user at the lock file's path (a folder, a
// link, a file of another user or one that can't be opened) is left as it is, and the
// report's folder is locked instead: whatever stands there stands there for every writer,
// so they all meet on the folder, and launches are still counted one at a time.
class ReportLock {
 public:
  // ENOENT when the report's folder doesn't exist; ETIMEDOUT when another writer held
  // the lock for the whole wait.
  static std::expected<ReportLock, int> take(const std::filesystem::path& report) {
    const auto deadline = Clock::now() + lock_wait();
    std::filesystem::path lock_path = report;
    lock_path += ".lock";
    // O_NONBLOCK: something other than a file in its place must not stall the opening.
    // Reading is all a lock needs, so a file of ours made read-only still serves.
    std::filesystem::path watched = lock_path;
    int fd = ::open(lock_path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd < 0 && !stands_in_the_way(errno)) return std::unexpected(errno);
    struct stat info;
    if (fd >= 0 && !(::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid())) {
      ::close(fd);
      fd = -1;
    }
    if (fd < 0) {
      watched = report.parent_path();
      fd = ::open(watched.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) return std::unexpected(errno);
    }
    ReportLock lock(fd);
    if (int failed = lock_before(fd, watched, deadline)) return std::unexpected(failed);
    return lock;
  }

  ReportLock(ReportLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ReportLock(const ReportLock&) = delete;
  ReportLock& operator=(const ReportLock&) = delete;
  ReportLock& operator=(ReportLock&&) = delete;
  ~ReportLock() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  explicit ReportLock(int fd) : fd_(fd) {}
  int fd_;
};

HandshakeError lock_error(const std::filesystem::path& report, int error) {
  if (error == ETIMEDOUT)
    return HandshakeError::io(lossy_path(report), "another writer held the report's lock for the whole wait");
  return HandshakeError::io(lossy_path(report), os_error_text(error));
}

}  // namespace

std::expected<void, HandshakeError> pello_report_launch(const AppLaunch& launch) {
  auto dir = handshake_dir();
  if (!dir) return std::unexpected(HandshakeError::no_directory());
  const std::int64_t t = now();
  auto path = report_path(*dir, launch.productId);
  if (!path) return std::unexpected(path.error());
  if (auto made = zembrot::create_directories(path->parent_path()); !made)
    return std::unexpected(HandshakeError::io(lossy_path(*path), made.error().message));
  auto lock = ReportLock::take(*path);
  if (!lock) return std::unexpected(lock_error(*path, lock.error()));

  // Launches of one version that never came up healthy are what marks an update as
  // failed; any other history starts the count afresh.
  std::uint32_t count = 1;
  auto previous = read_app_report(*dir, launch.productId);
  if (previous && previous->version == launch.version && !previous->healthyAt) {
    std::uint32_t before = previous->launchesSinceHealthy;
    count = before == std::numeric_limits<std::uint32_t>::max() ? before : before + 1;
  }

  AppReport report;
  report.schema = 1;
  report.productId = launch.productId;
  report.version = launch.version;
  report.build = launch.build;
  report.path = launch.path;
  report.pid = launch.pid;
  report.launchedAt = t;
  report.healthyAt = std::nullopt;
  report.launchesSinceHealthy = count;
  report.supports = launch.supports;
  report.updatedAt = t;
  return write_json(*path, report);
}

std::expected<void, HandshakeError> pello_report_healthy(std::string_view productId) {
  auto dir = handshake_dir();
  if (!dir) return std::unexpected(HandshakeError::no_directory());
  const std::int64_t t = now();
  auto path = report_path(*dir, productId);
  if (!path) return std::unexpected(path.error());
  // Without the folder there is no report to mark, and nothing is created for it.
  auto lock = ReportLock::take(*path);
  if (!lock && lock.error() != ENOENT) return std::unexpected(lock_error(*path, lock.error()));
  auto report = lock ? read_app_report(*dir, productId) : std::nullopt;
  if (!report)
    return std::unexpected(HandshakeError::io(lossy_path(*path), "no launch has been reported"));
  report->healthyAt = t;
  report->launchesSinceHealthy = 0;
  report->updatedAt = t;
  return write_json(*path, *report);
}

void set_test_report_lock_wait(std::optional<std::chrono::milliseconds> wait) {
  test_lock_wait.store(wait ? std::max<milliseconds::rep>(0, wait->count()) : -1);
}

}  // namespace zembrot

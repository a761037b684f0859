#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <utility>

#include "zembrot/atomic_file.h"
#include "zembrot/handshake.h"
#include "zembrot/text.h"

namespace zembrot {
namespace {

// An exclusive advisory lock on "<report>.lock" beside the report, held while the report
// is read, changed and written back, so launches and healthy marks from any thread or
// process never overwrite one another. The report itself is replaced by a rename, which
// would leave a lock on it behind on the old file. The lock is tied to this open file
// description (flock), so it excludes other threads of this process too, and it goes
// when the descriptor is closed, even by a crash. The lock file stays: removing it could
// let two writers lock two different files.
class ReportLock {
 public:
  // ENOENT when the report's folder doesn't exist.
  static std::expected<ReportLock, int> take(const std::filesystem::path& report) {
    std::filesystem::path lock_path = report;
    lock_path += ".lock";
    // O_NONBLOCK: something other than a file in its place must not stall the opening.
    int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd < 0) return std::unexpected(errno);
    int locked;
    do locked = ::flock(fd, LOCK_EX);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      int error = errno;
      ::close(fd);
      return std::unexpected(error);
    }
    return ReportLock(fd);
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
  if (!lock) return std::unexpected(HandshakeError::io(lossy_path(*path), os_error_text(lock.error())));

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
  if (!lock && lock.error() != ENOENT)
    return std::unexpected(HandshakeError::io(lossy_path(*path), os_error_text(lock.error())));
  auto report = lock ? read_app_report(*dir, productId) : std::nullopt;
  if (!report)
    return std::unexpected(HandshakeError::io(lossy_path(*path), "no launch has been reported"));
  report->healthyAt = t;
  report->launchesSinceHealthy = 0;
  report->updatedAt = t;
  return write_json(*path, *report);
}

}  // namespace zembrot

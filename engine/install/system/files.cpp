#include "system/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <atomic>
#include <charconv>
#include <optional>
#include <cerrno>
#include <mutex>
#include <vector>

#include "store/store.h"
#include "system/os.h"
#include "zembrot/atomic_file.h"
#include "zembrot/file_copy.h"
#include "zembrot/text.h"

namespace pello::install {
namespace {

namespace fs = std::filesystem;

std::error_code copy_regular_file(const fs::path& from, const fs::path& to, mode_t mode) {
  // The entry was a regular file when we looked; O_NONBLOCK and O_NOFOLLOW make sure a
  // FIFO or link swapped in since can't block or redirect the copy.
  UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (in.get() < 0) return os_error(errno);
  struct stat st;
  if (::fstat(in.get(), &st) != 0) return os_error(errno);
  if (!S_ISREG(st.st_mode)) return os_error(EOPNOTSUPP);

  UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (out.get() < 0) return os_error(errno);
  if (int copied = zembrot::copy_contents(in.get(), out.get())) return os_error(copied);
  if (::fchmod(out.get(), mode & 07777) != 0) return os_error(errno);
  // The copy keeps the original's modification time, as a move would: the engine knows
  // its copies by size and time.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(out.get(), times) != 0) return os_error(errno);
  // On disk before anything is renamed over with it: a power cut must not leave an
  // empty file where an app was.
  if (::fsync(out.get()) != 0) return os_error(errno);
  int fd = out.release();
  if (::close(fd) != 0) return os_error(errno);
  return {};
}

// Flushes a folder's entries (a new name, a rename into it).
std::error_code sync_folder(const fs::path& folder) {
  UniqueFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return os_error(errno);
  if (::fsync(dir.get()) != 0) return os_error(errno);
  return {};
}

std::error_code copy_folder(const fs::path& from, const fs::path& to, mode_t mode) {
  if (auto made = zembrot::create_directories(to); !made) return os_error(made.error().error_number);
  std::error_code ec;
  fs::directory_iterator entries(from, ec);
  if (ec) return ec;
  for (; entries != fs::directory_iterator(); entries.increment(ec)) {
    if (ec) return ec;
    fs::path name = entries->path().filename();
    if (auto failed = copy_recursively(from / name, to / name)) return failed;
  }
  if (ec) return ec;
  if (auto synced = sync_folder(to)) return synced;
  // Only now: a read-only source folder would otherwise refuse its own entries.
  if (::chmod(to.c_str(), mode & 07777) != 0) return os_error(errno);
  return {};
}

std::error_code copy_link(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::path target = fs::read_symlink(from, ec);
  if (ec) return ec;
  if (::symlink(target.c_str(), to.c_str()) != 0) return os_error(errno);
  return {};
}

constexpr std::string_view kSiblingPrefix = ".zembrot-move-";

fs::path folder_of(const fs::path& to) { return to.has_filename() ? to.parent_path() : to.parent_path().parent_path(); }

// A name beside `to` that nothing uses yet, for the copy that is renamed over `to`:
// ".zembrot-move-<pid>-<n>", so that what a process left behind can be told by its pid.
fs::path free_sibling(const fs::path& to) {
  static std::atomic<unsigned> counter{0};
  fs::path folder = folder_of(to);
  for (;;) {
    fs::path candidate = folder / (std::string(kSiblingPrefix) + std::to_string(::getpid()) + "-" +
                                   std::to_string(counter.fetch_add(1)));
    struct stat st;
    if (::lstat(candidate.c_str(), &st) != 0 && errno == ENOENT) return candidate;
  }
}

// Removes our own partial copy, read-only folders included.
void discard(const fs::path& path) {
  std::error_code ec;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    ::chmod(path.c_str(), 0700);
    for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
  }
  (void)store::remove_all(path);
}

}  // namespace

std::error_code copy_recursively(const fs::path& from, const fs::path& to) {
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0) return os_error(errno);
  if (S_ISDIR(st.st_mode)) return copy_folder(from, to, st.st_mode);
  if (S_ISLNK(st.st_mode)) return copy_link(from, to);
  // Opening a FIFO waits for a writer and a device may have effects of its own: neither
  // belongs in an app's tree.
  if (!S_ISREG(st.st_mode)) return os_error(EOPNOTSUPP);
  return copy_regular_file(from, to, st.st_mode);
}

namespace {

// Puts a complete copy of `from` in a free sibling of `to` (a hard link when `link` and
// the file system allow), then renames it over `to`.
std::error_code copy_over(const fs::path& from, const fs::path& to, bool link) {
  fs::path sibling = free_sibling(to);
  bool linked = link && ::link(from.c_str(), sibling.c_str()) == 0;
  if (!linked) {
    if (auto failed = copy_recursively(from, sibling)) {
      discard(sibling);
      return failed;
    }
  }
  if (::rename(sibling.c_str(), to.c_str()) != 0) {
    int error = errno;
    discard(sibling);
    return os_error(error);
  }
  return {};
}

}  // namespace

std::error_code move_path(const fs::path& from, const fs::path& to) {
  fs::path parent = to.parent_path();
  if (!parent.empty()) {
    if (auto made = zembrot::create_directories(parent); !made) return os_error(made.error().error_number);
  }
  // Once the rename is done, so is the move: `to` is the new copy whatever follows, and
  // a caller told otherwise would act on a disk that isn't there (drop the only other
  // copy of what `to` held). A folder flush that fails then only weakens what a power cut
  // leaves, as for any of our writes.
  if (::rename(from.c_str(), to.c_str()) == 0) {
    (void)sync_folder(folder_of(to));
    return {};
  }
  if (errno != EXDEV) return os_error(errno);

  // Across file systems: the copy is complete (and on disk) before it takes `to`'s name
  // in one rename, so `to` is never half-written and a program running from the old `to`
  // keeps its file. After that rename, as above, the move is done; a source that can't
  // be removed is only left over.
  if (auto failed = copy_over(from, to, false)) return failed;
  (void)sync_folder(folder_of(to));
  (void)store::remove_all(from);
  return {};
}

std::error_code keep_copy(const fs::path& from, const fs::path& to) {
  if (fs::path parent = to.parent_path(); !parent.empty()) {
    if (auto made = zembrot::create_directories(parent); !made) return os_error(made.error().error_number);
  }
  // A regular file is kept as a second name of the same file where the file system
  // allows: nothing to copy or flush, and the replaced copy is never half there. The
  // caller only ever renames a new file over `from`, never writes into it.
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0) return os_error(errno);
  if (auto failed = copy_over(from, to, S_ISREG(st.st_mode))) return failed;
  return sync_folder(folder_of(to));
}

std::error_code flush_file(const fs::path& path) {
  // Read-only suffices for the flush; O_NONBLOCK and O_NOFOLLOW keep a FIFO or a link
  // swapped in from blocking or redirecting it.
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (file.get() < 0) return os_error(errno);
  struct stat st;
  if (::fstat(file.get(), &st) != 0) return os_error(errno);
  if (!S_ISREG(st.st_mode)) return os_error(EOPNOTSUPP);
  // fsync, not fdatasync: the file's mode, set just before, must reach the disk too.
  if (::fsync(file.get()) != 0) return os_error(errno);
  return {};
}

void remove_stale_siblings(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator entry(folder, ec), end; !ec && entry != end; entry.increment(ec)) {
    std::string name = entry->path().filename().string();
    if (!name.starts_with(kSiblingPrefix)) continue;
    std::string_view rest = std::string_view(name).substr(kSiblingPrefix.size());
    std::optional<pid_t> pid = pid_in_name(rest.substr(0, rest.find('-')));
    if (!pid || *pid == ::getpid() || !process_gone(*pid)) continue;
    discard(entry->path());
  }
}

std::optional<pid_t> pid_in_name(std::string_view digits) {
  if (digits.empty() || digits.front() == '0' || digits.find_first_not_of("0123456789") != digits.npos)
    return std::nullopt;
  pid_t pid = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (error != std::errc() || end != digits.data() + digits.size() || pid <= 0) return std::nullopt;
  return pid;
}

// Only "no such process" counts as gone: a process we may not signal still runs.
bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

std::string file_name(std::string_view name) {
  // Control characters (a line break, ESC, BEL) would reach terminals, file managers and
  // desktop entries raw: each becomes a space, which the trimming then treats as such.
  std::string kept;
  for (char c : name)
    if (c != '/' && c != ':' && c != '\\' && c != '\0') kept.push_back(c);
  kept = zembrot::without_controls(kept);
  std::string trimmed = zembrot::trim_white_space(kept);
  std::size_t dots = trimmed.find_first_not_of('.');
  if (dots == std::string::npos) return "App";
  return trimmed.substr(dots);
}

bool is_plain_name(std::string_view name) {
  return !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

bool lies_within(const fs::path& path, const fs::path& folder) {
  fs::path inner = path.lexically_normal();
  fs::path outer = folder.lexically_normal();
  if (inner.is_absolute() != outer.is_absolute()) return false;
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    // A trailing separator of the folder is an empty last component.
    if (o->empty() && std::next(o) == outer.end()) break;
    if (i == inner.end() || *i != *o) return false;
  }
  for (; i != inner.end(); ++i)
    if (!i->empty() && *i != "..") return true;
  return false;
}

constexpr std::string_view kProbePrefix = ".zembrot-write-test-";

void remove_stale_probes(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator entry(folder, ec), end; !ec && entry != end; entry.increment(ec)) {
    const std::string name = entry->path().filename().string();
    if (!name.starts_with(kProbePrefix)) continue;
    std::optional<pid_t> pid = pid_in_name(std::string_view(name).substr(kProbePrefix.size()));
    // Only the empty folder a probe makes: rmdir leaves anything else alone.
    if (pid && *pid != ::getpid() && process_gone(*pid)) (void)::rmdir(entry->path().c_str());
  }
}

bool dir_is_writable(const fs::path& dir) {
  // One probe name per process: concurrent probes from two threads would otherwise see
  // each other's folder and answer "not writable".
  static std::mutex probing;
  std::lock_guard lock(probing);
  fs::path probe = dir / (std::string(kProbePrefix) + std::to_string(::getpid()));
  if (::mkdir(probe.c_str(), 0777) != 0) return false;
  return ::rmdir(probe.c_str()) == 0;
}

}  // namespace pello::install

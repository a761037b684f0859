// A preloaded library for the crash test: it counts the calls by which a process changes
// files under one folder (opens for writing, writes, renames, removals, new folders and
// links, mode changes, flushes) and, as the test asks, kills the process just before call
// K or fails every call from K on with "no space left on device". Optionally it logs each
// counted call, so that the test can choose which K to try.
//
// Environment: PELLO_CRASH_ROOT (the folder; nothing outside it counts), PELLO_CRASH_KILL_AT,
// PELLO_CRASH_FULL_AT (1-based call numbers), PELLO_CRASH_LOG (a file for "<n> <call> <path>"
// lines), PELLO_CRASH_KILL_NAMING (kill before the first counted call whose path holds
// this text), PELLO_CRASH_FLUSH_FAILS (a path: every flush of it reports EIO after
// flushing, as a disk whose write-back failed would).

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

// Fixed tables keep the bookkeeping free of allocation inside the wrapped calls: 4096 entries of
// 512 bytes, 2 MiB of static storage. Descriptors from 4096 up are never tracked, so calls on them
// pass through uncounted.
constexpr int kMaxFd = 4096;
// Includes the closing NUL. A path whose absolute form takes more than 511 characters fails in
// `absolute`, and its call goes through uncounted.
constexpr std::size_t kPathMax = 512;

char g_root[PATH_MAX];
// Stays 0 when no usable root is given, and then `under_root` refuses every path and the library
// only forwards calls.
std::size_t g_root_len = 0;
// For both numbers 0 means off.
long g_kill_at = 0;
long g_full_at = 0;
char g_kill_naming[PATH_MAX];
// Compared whole with the path recorded when the descriptor was opened, so it takes effect only as
// an absolute path under the root, spelled the way `absolute` builds it.
char g_flush_fails[PATH_MAX];
int g_log = -1;
std::atomic<long> g_calls{0};
std::atomic<bool> g_tracked[kMaxFd];
// An entry means something only while the same index in `g_tracked` is set; `close` clears the
// flag and leaves the old text behind.
char g_paths[kMaxFd][kPathMax];

// RTLD_NEXT looks past this library to the next definition of the name, normally the C library's.
// A plain lookup could find the wrapper itself and recurse without end.
template <class F>
F next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

long number_from(const char* name) {
  const char* value = ::getenv(name);
  return value ? ::strtol(value, nullptr, 10) : 0;
}

// Runs when the library is loaded, before `main`. The settings are read once, so changing the
// environment later has no effect in this process. A path setting too long for its buffer is
// ignored and that feature stays off.
__attribute__((constructor)) void start() {
  const char* root = ::getenv("PELLO_CRASH_ROOT");
  if (root && ::strlen(root) < sizeof g_root) {
    ::strcpy(g_root, root);
    // Trailing slashes go because `under_root` expects the separator right after the root's text:
    // "/t/story//" is kept as "/t/story".
    g_root_len = ::strlen(g_root);
    while (g_root_len > 1 && g_root[g_root_len - 1] == '/') g_root[--g_root_len] = '\0';
  }
  g_kill_at = number_from("PELLO_CRASH_KILL_AT");
  g_full_at = number_from("PELLO_CRASH_FULL_AT");
  if (const char* naming = ::getenv("PELLO_CRASH_KILL_NAMING"); naming && ::strlen(naming) < sizeof g_kill_naming)
    ::strcpy(g_kill_naming, naming);
  if (const char* fails = ::getenv("PELLO_CRASH_FLUSH_FAILS"); fails && ::strlen(fails) < sizeof g_flush_fails)
    ::strcpy(g_flush_fails, fails);
  // Opened by a raw system call, as `counted` also writes it, so the log never passes through the
  // wrappers below and can't use up call numbers itself.
  if (const char* log = ::getenv("PELLO_CRASH_LOG"))
    g_log = static_cast<int>(::syscall(SYS_open, log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
}

// The absolute form of `path`, relative paths taken from `dirfd` (or the working folder).
bool absolute(int dirfd, const char* path, char* out, std::size_t size) {
  if (!path) return false;
  if (path[0] == '/') {
    if (::strlen(path) >= size) return false;
    ::strcpy(out, path);
    return true;
  }
  // The result is a plain joining of texts: "..", "." and symbolic links in `path` are left as
  // they are, and `under_root` judges that text.
  char base[PATH_MAX];
  ssize_t n = 0;
  if (dirfd == AT_FDCWD) {
    if (!::getcwd(base, sizeof base)) return false;
    n = static_cast<ssize_t>(::strlen(base));
  } else {
    char link[64];
    ::snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
    // `readlink` adds no NUL, so one byte is held back for it.
    n = ::readlink(link, base, sizeof base - 1);
    if (n < 0) return false;
    base[n] = '\0';
  }
  // `snprintf` returns the length it needed, so a result equal to `size` was already cut short and
  // is refused. "/w" and "a/b" give "/w/a/b", 6 characters, which needs a size of at least 7.
  return ::snprintf(out, size, "%s/%s", base, path) < static_cast<int>(size);
}

bool under_root(const char* path) {
  if (g_root_len == 0 || !path) return false;
  // The character after the prefix must end the path or a folder name: with root "/t/pello",
  // "/t/pello" and "/t/pello/x" count but "/t/pello2" doesn't.
  return ::strncmp(path, g_root, g_root_len) == 0 && (path[g_root_len] == '/' || path[g_root_len] == '\0');
}

// Leaves the absolute path in `out`, which the callers then log and match against the naming text.
// Calls with two paths, such as renames and links, pass the new name here, so the destination
// alone decides whether they count.
bool path_counts(int dirfd, const char* path, char* out) {
  return absolute(dirfd, path, out, kPathMax) && under_root(out);
}

bool fd_counts(int fd) { return fd >= 0 && fd < kMaxFd && g_tracked[fd].load(std::memory_order_relaxed); }

void track(int fd, const char* path) {
  if (fd < 0 || fd >= kMaxFd) return;
  ::strncpy(g_paths[fd], path, kPathMax - 1);
  g_paths[fd][kPathMax - 1] = '\0';
  g_tracked[fd].store(true);
}

// One counted call. Returns whether it must fail with ENOSPC (`can_fill`: the call is of
// a kind a full disk refuses).
bool counted(const char* call, const char* path, bool can_fill) {
  // `fetch_add` returns the value before the addition, so the first call is number 1, and calls
  // racing on several threads still get different numbers.
  long n = g_calls.fetch_add(1) + 1;
  if (g_log >= 0) {
    // Room for the longest line: 511 characters of path, up to 20 of number, 15 of call name
    // ("copy_file_range"), two spaces and the newline.
    char line[kPathMax + 64];
    int len = ::snprintf(line, sizeof line, "%ld %s %s\n", n, call, path ? path : "");
    if (len > 0) ::syscall(SYS_write, g_log, line, static_cast<std::size_t>(len));
  }
  // The log line is written first, so the last line names the call that was cut off. SIGKILL can't
  // be caught: no handler, destructor or buffer flush runs, and with K = 5 the first four calls
  // were let through and the fifth was not.
  if (g_kill_at > 0 && n >= g_kill_at) ::syscall(SYS_kill, ::getpid(), SIGKILL);
  if (g_kill_naming[0] != '\0' && path && ::strstr(path, g_kill_naming)) ::syscall(SYS_kill, ::getpid(), SIGKILL);
  // Calls a full disk still allows, such as `unlink`, take a number too but go ahead. With the
  // limit at 5, a removal that is call 6 works and a write that is call 7 fails.
  return can_fill && g_full_at > 0 && n >= g_full_at;
}

// O_RDONLY is 0 and has no bit to test, so an open counts when it asks for write access, creation
// or truncation.
bool writes(int flags) { return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0; }

int opened(int dirfd, const char* path, int flags, mode_t mode, int (*real)(int, const char*, int, ...)) {
  char full[kPathMax];
  bool ours = path_counts(dirfd, path, full);
  // Counting comes before the real open, so a kill here leaves the file neither created nor
  // truncated. Read-only opens stop at `writes` and take no number, and only an open that may
  // create a file can be refused for lack of space.
  if (ours && writes(flags) && counted("open", full, (flags & O_CREAT) != 0)) {
    errno = ENOSPC;
    return -1;
  }
  int fd = real(dirfd, path, flags, mode);
  // Read-only opens are tracked as well, so that flushing a folder opened for reading is counted.
  // The path stays the one used at opening, even if the file is renamed while open.
  if (ours && fd >= 0) track(fd, full);
  return fd;
}

// Reading a variadic argument the caller never passed is undefined, hence the test of the flags
// first.
mode_t mode_of(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

using OpenAt = int (*)(int, const char*, int, ...);

// A bare comma would split the macro's argument in two; this one turns into a comma only after the
// arguments of PELLO_OPEN have been separated.
#define PELLO_COMMA ,

}  // namespace

extern "C" {

// open, open64, openat, openat64: the mode comes only with O_CREAT or O_TMPFILE.
#define PELLO_OPEN(name, real_name, dirfd_param, dirfd)         \
  int name(dirfd_param const char* path, int flags, ...) {     \
    va_list args;                                              \
    va_start(args, flags);                                     \
    mode_t mode = mode_of(flags, args);                        \
    va_end(args);                                              \
    static auto real = next<OpenAt>(real_name);                \
    return opened(dirfd, path, flags, mode, real);             \
  }

PELLO_OPEN(open, "openat", , AT_FDCWD)
PELLO_OPEN(open64, "openat64", , AT_FDCWD)
PELLO_OPEN(openat, "openat", int dirfd_arg PELLO_COMMA, dirfd_arg)
PELLO_OPEN(openat64, "openat64", int dirfd_arg PELLO_COMMA, dirfd_arg)
int __open_2(const char* path, int flags) { return open(path, flags); }
// The C library's fortified headers can turn an open into one of these `_2` names. Each forwards
// to the wrapper above, so such an open is counted once, like the others.
int __open64_2(const char* path, int flags) { return open64(path, flags); }
int __openat_2(int dirfd, const char* path, int flags) { return openat(dirfd, path, flags); }
int __openat64_2(int dirfd, const char* path, int flags) { return openat64(dirfd, path, flags); }
// Goes through `open`, so it takes one number and appears in the log as "open".
int creat(const char* path, mode_t mode) { return open(path, O_WRONLY | O_CREAT | O_TRUNC, mode); }
int creat64(const char* path, mode_t mode) { return open64(path, O_WRONLY | O_CREAT | O_TRUNC, mode); }

int close(int fd) {
  static auto real = next<int (*)(int)>("close");
  // Cleared before the real close: once that returns, another thread may be given the same number
  // for a new file, and clearing it afterwards would drop the new file's tracking.
  if (fd >= 0 && fd < kMaxFd) g_tracked[fd].store(false);
  return real(fd);
}

// `fd` names the parameter whose file is changed; for `copy_file_range` that is the output, so
// copying from the root to elsewhere doesn't count. `#name` serves both as the symbol to look up
// and as the name in the log.
#define PELLO_FD_CALL(ret, name, params, args, fd, can_fill)          \
  ret name params {                                                   \
    static auto real = next<ret(*) params>(#name);                    \
    if (fd_counts(fd) && counted(#name, g_paths[fd], can_fill)) {     \
      errno = ENOSPC;                                                 \
      return -1;                                                      \
    }                                                                 \
    return real args;                                                 \
  }

PELLO_FD_CALL(ssize_t, write, (int fd, const void* buf, size_t n), (fd, buf, n), fd, true)
PELLO_FD_CALL(ssize_t, pwrite, (int fd, const void* buf, size_t n, off_t at), (fd, buf, n, at), fd, true)
PELLO_FD_CALL(ssize_t, pwrite64, (int fd, const void* buf, size_t n, off64_t at), (fd, buf, n, at), fd, true)
PELLO_FD_CALL(ssize_t, writev, (int fd, const struct iovec* v, int n), (fd, v, n), fd, true)
// A flush of the path named to fail flushes and then reports EIO.
#define PELLO_FLUSH_CALL(name)                                                        \
  int name(int fd) {                                                                  \
    static auto real = next<int (*)(int)>(#name);                                     \
    if (!fd_counts(fd)) return real(fd);                                              \
    if (counted(#name, g_paths[fd], true)) {                                          \
      errno = ENOSPC;                                                                 \
      return -1;                                                                      \
    }                                                                                 \
    int result = real(fd);                                                            \
    if (result == 0 && g_flush_fails[0] != '\0' && ::strcmp(g_paths[fd], g_flush_fails) == 0) { \
      errno = EIO;                                                                    \
      return -1;                                                                      \
    }                                                                                 \
    return result;                                                                    \
  }

PELLO_FLUSH_CALL(fsync)
PELLO_FLUSH_CALL(fdatasync)
PELLO_FD_CALL(int, ftruncate, (int fd, off_t size), (fd, size), fd, false)
PELLO_FD_CALL(int, fchmod, (int fd, mode_t mode), (fd, mode), fd, false)
PELLO_FD_CALL(int, fallocate, (int fd, int mode, off_t at, off_t size), (fd, mode, at, size), fd, true)
PELLO_FD_CALL(ssize_t, copy_file_range, (int in, loff_t* in_at, int fd, loff_t* out_at, size_t n, unsigned f),
              (in, in_at, fd, out_at, n, f), fd, true)

#define PELLO_PATH_CALL(ret, name, params, args, dirfd, path, can_fill) \
  ret name params {                                                     \
    static auto real = next<ret(*) params>(#name);                      \
    char full[kPathMax];                                                \
    if (path_counts(dirfd, path, full) && counted(#name, full, can_fill)) { \
      errno = ENOSPC;                                                   \
      return -1;                                                        \
    }                                                                   \
    return real args;                                                   \
  }

PELLO_PATH_CALL(int, unlink, (const char* p), (p), AT_FDCWD, p, false)
PELLO_PATH_CALL(int, unlinkat, (int d, const char* p, int f), (d, p, f), d, p, false)
PELLO_PATH_CALL(int, remove, (const char* p), (p), AT_FDCWD, p, false)
PELLO_PATH_CALL(int, rmdir, (const char* p), (p), AT_FDCWD, p, false)
PELLO_PATH_CALL(int, mkdir, (const char* p, mode_t m), (p, m), AT_FDCWD, p, true)
PELLO_PATH_CALL(int, mkdirat, (int d, const char* p, mode_t m), (d, p, m), d, p, true)
PELLO_PATH_CALL(int, chmod, (const char* p, mode_t m), (p, m), AT_FDCWD, p, false)
PELLO_PATH_CALL(int, fchmodat, (int d, const char* p, mode_t m, int f), (d, p, m, f), d, p, false)
PELLO_PATH_CALL(int, rename, (const char* a, const char* b), (a, b), AT_FDCWD, b, true)
PELLO_PATH_CALL(int, renameat, (int da, const char* a, int db, const char* b), (da, a, db, b), db, b, true)
PELLO_PATH_CALL(int, renameat2, (int da, const char* a, int db, const char* b, unsigned f), (da, a, db, b, f), db,
                b, true)
PELLO_PATH_CALL(int, link, (const char* a, const char* b), (a, b), AT_FDCWD, b, true)
PELLO_PATH_CALL(int, linkat, (int da, const char* a, int db, const char* b, int f), (da, a, db, b, f), db, b, true)
PELLO_PATH_CALL(int, symlink, (const char* a, const char* b), (a, b), AT_FDCWD, b, true)
PELLO_PATH_CALL(int, symlinkat, (const char* a, int d, const char* b), (a, d, b), d, b, true)

}  // extern "C"

// The whole file for the checks that read it whole (Ed25519, legacy Minisign) or hash
// it (prehashed Minisign), read front to back through one buffer. It is read, not
// mapped: the copies checked include files the user owns (the installed app, its
// backups), which an app's own updater or a `cp` may shorten while they are read, and a
// mapping touched past the new end raises SIGBUS, which ends the whole process. A read
// sees the same thing as an early end. A file whose size, times or identity moved while
// it was read is reported as changed instead of being judged on bytes of two versions.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <utility>

#include "verify/signature.h"
#include "verify/verify.h"
#include "zembrot/text.h"

namespace pello::verify {
namespace {

// Large enough that a read costs little next to hashing the block, small enough to stay
// in the processor's cache between the read and the hash.
constexpr std::size_t kReadBlock = 65536;

std::function<void(const std::filesystem::path&)> after_first_block_hook;

bool same_times(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The same file, unchanged as far as the system tells: a write moves the modification
// time, and anything else (a `touch` back to the old time, a rename over it) the change
// time.
bool unchanged(const struct stat& before, const struct stat& after) {
  return before.st_dev == after.st_dev && before.st_ino == after.st_ino && before.st_size == after.st_size &&
         same_times(before.st_mtim, after.st_mtim) && same_times(before.st_ctim, after.st_ctim);
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::unexpected<VerifyError> changed_while_read() {
  return failure(VerifyError::Case::ReadFailed, "the file changed while it was read");
}

}  // namespace

void set_after_first_block(std::function<void(const std::filesystem::path&)> hook) {
  after_first_block_hook = std::move(hook);
}

std::expected<void, VerifyError> read_file(const std::filesystem::path& path,
                                           const std::function<void(std::string_view)>& consume) {
  // Without O_NONBLOCK, opening a FIFO in the file's place would wait for a writer.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) return failure(VerifyError::Case::ReadFailed, zembrot::os_error_text(errno));
  struct stat before {};
  if (::fstat(file.get(), &before) != 0)
    return failure(VerifyError::Case::ReadFailed, zembrot::os_error_text(errno));
  if (!S_ISREG(before.st_mode)) {
    // Devices and FIFOs have no end to sign.
    return failure(VerifyError::Case::ReadFailed,
                   S_ISDIR(before.st_mode) ? zembrot::os_error_text(EISDIR) : "not a regular file");
  }
  // Read once, front to back: the kernel reads further ahead.
  (void)::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

  const auto size = static_cast<std::uint64_t>(before.st_size);
  const auto buffer_size = static_cast<std::size_t>(std::min<std::uint64_t>(size, kReadBlock));
  auto buffer = std::make_unique_for_overwrite<char[]>(std::max<std::size_t>(buffer_size, 1));
  std::uint64_t offset = 0;
  while (offset < size) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size - offset, buffer_size));
    const ssize_t got = ::pread(file.get(), buffer.get(), wanted, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return failure(VerifyError::Case::ReadFailed, zembrot::os_error_text(errno));
    if (got == 0) return changed_while_read();  // shortened since it was opened
    consume(std::string_view(buffer.get(), static_cast<std::size_t>(got)));
    if (offset == 0 && after_first_block_hook) after_first_block_hook(path);
    offset += static_cast<std::uint64_t>(got);
  }
  struct stat after {};
  if (::fstat(file.get(), &after) != 0) return failure(VerifyError::Case::ReadFailed, zembrot::os_error_text(errno));
  if (!unchanged(before, after)) return changed_while_read();
  return {};
}

}  // namespace pello::verify

// The whole file for the checks that read it whole (Ed25519, legacy Minisign) or hash
// it (prehashed Minisign), read front to back in blocks. It is read, not mapped: the
// copies checked include files the user owns (the installed app, its backups), which an
// app's own updater or a `cp` may shorten while they are read, and a mapping touched past
// the new end raises SIGBUS, which ends the whole process. A read sees the same thing as
// an early end. A file whose size, times or identity moved while it was read is reported
// as changed instead of being judged on bytes of two versions.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "verify/signature.h"
#include "verify/verify.h"
#include "zembrot/text.h"

namespace pello::verify {
namespace {

// The one buffer of a read on the caller's thread.
constexpr std::size_t kReadBlock = 65536;
// Reading ahead: blocks large enough that handing one over costs nothing next to reading
// and hashing it, and few enough that a check holds 3 MiB whatever the file's size.
constexpr std::size_t kAheadBlock = std::size_t{1} << 20;
constexpr std::size_t kAheadBuffers = 3;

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

VerifyError changed_while_read() { return {VerifyError::Case::ReadFailed, "the file changed while it was read"}; }

// One block at `offset`: its length, or what ended the read (a file shortened since it
// was opened reads as its end).
std::expected<std::size_t, VerifyError> read_block(int fd, char* buffer, std::size_t wanted, std::uint64_t offset) {
  for (;;) {
    const ssize_t got = ::pread(fd, buffer, wanted, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(VerifyError{VerifyError::Case::ReadFailed, zembrot::os_error_text(errno)});
    if (got == 0) return std::unexpected(changed_while_read());
    return static_cast<std::size_t>(got);
  }
}

// Hands `consume` the file's blocks through one buffer, on the calling thread.
std::expected<void, VerifyError> read_here(int fd, std::uint64_t size, const std::filesystem::path& path,
                                           const std::function<void(std::string_view)>& consume) {
  const auto buffer_size = static_cast<std::size_t>(std::min<std::uint64_t>(size, kReadBlock));
  auto buffer = std::make_unique_for_overwrite<char[]>(std::max<std::size_t>(buffer_size, 1));
  for (std::uint64_t offset = 0; offset < size;) {
    auto got = read_block(fd, buffer.get(), static_cast<std::size_t>(std::min<std::uint64_t>(size - offset, buffer_size)),
                          offset);
    if (!got) return std::unexpected(got.error());
    consume(std::string_view(buffer.get(), *got));
    if (offset == 0 && after_first_block_hook) after_first_block_hook(path);
    offset += *got;
  }
  return {};
}

// Blocks read on a thread of their own, a few ahead of the caller: copying the file out
// of the page cache then overlaps the caller's hashing instead of adding to it.
class ReadAhead {
 public:
  ReadAhead(int fd, std::uint64_t size) : fd_(fd), size_(size) {
    for (std::size_t i = 0; i < kAheadBuffers; ++i) {
      buffers_[i] = std::make_unique_for_overwrite<char[]>(kAheadBlock);
      free_.push_back(i);
    }
  }

  ~ReadAhead() {
    {
      std::lock_guard hold(lock_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // False when no thread could be had.
  bool start() {
    try {
      thread_ = std::thread([this] { run(); });
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }

  std::expected<void, VerifyError> hand_on(const std::filesystem::path& path,
                                           const std::function<void(std::string_view)>& consume) {
    for (bool first = true;; first = false) {
      Filled block;
      {
        std::unique_lock hold(lock_);
        changed_.wait(hold, [this] { return ended_ || !filled_.empty(); });
        if (filled_.empty()) return failed_ ? std::unexpected(*failed_) : std::expected<void, VerifyError>();
        block = filled_.front();
        filled_.pop_front();
      }
      consume(std::string_view(buffers_[block.buffer].get(), block.length));
      if (first && after_first_block_hook) after_first_block_hook(path);
      {
        std::lock_guard hold(lock_);
        free_.push_back(block.buffer);
      }
      changed_.notify_all();
    }
  }

 private:
  struct Filled {
    std::size_t buffer = 0;
    std::size_t length = 0;
  };

  void run() {
    std::optional<VerifyError> failed;
    for (std::uint64_t offset = 0; offset < size_;) {
      std::size_t buffer = 0;
      {
        std::unique_lock hold(lock_);
        changed_.wait(hold, [this] { return stopping_ || !free_.empty(); });
        if (stopping_) return;
        buffer = free_.back();
        free_.pop_back();
      }
      auto got = read_block(fd_, buffers_[buffer].get(),
                            static_cast<std::size_t>(std::min<std::uint64_t>(size_ - offset, kAheadBlock)), offset);
      if (!got) {
        failed = std::move(got.error());
        break;
      }
      {
        std::lock_guard hold(lock_);
        filled_.push_back({buffer, *got});
      }
      changed_.notify_all();
      offset += *got;
    }
    {
      std::lock_guard hold(lock_);
      failed_ = std::move(failed);
      ended_ = true;
    }
    changed_.notify_all();
  }

  const int fd_;
  const std::uint64_t size_;
  std::array<std::unique_ptr<char[]>, kAheadBuffers> buffers_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::size_t> free_;  // buffers the thread may read into
  std::deque<Filled> filled_;      // read, in file order, for the caller
  std::optional<VerifyError> failed_;
  bool ended_ = false;     // the thread reads no more: the file's end or `failed_`
  bool stopping_ = false;  // the caller is done, early or not
  std::thread thread_;
};

}  // namespace

void set_after_first_block(std::function<void(const std::filesystem::path&)> hook) {
  after_first_block_hook = std::move(hook);
}

std::expected<void, VerifyError> read_file(const std::filesystem::path& path,
                                           const std::function<void(std::string_view)>& consume, Reading reading) {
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
  std::expected<void, VerifyError> read;
  std::optional<ReadAhead> ahead;
  // A file of one block has nothing to read ahead of; without a thread to spare, the
  // caller's thread reads.
  if (reading == Reading::ahead && size > kAheadBlock && ahead.emplace(file.get(), size).start()) {
    read = ahead->hand_on(path, consume);
  } else {
    read = read_here(file.get(), size, path, consume);
  }
  ahead.reset();  // its thread no longer reads the descriptor
  if (!read) return read;
  struct stat after {};
  if (::fstat(file.get(), &after) != 0) return failure(VerifyError::Case::ReadFailed, zembrot::os_error_text(errno));
  if (!unchanged(before, after)) return std::unexpected(changed_while_read());
  return {};
}

}  // namespace pello::verify

#include "StagedCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zembrot/text.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // close() reports the last write-back errors of some file systems.
  int close() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

std::string failure(const std::string& what, const fs::path& path, int error) {
  return what + " " + path.string() + ": " + zembrot::os_error_text(error);
}

// Copies at most `length` bytes by reading and writing, for file systems that can't copy
// between themselves in the kernel. The count copied (0 at the end), or -1 with errno.
ssize_t copyByHand(int in, int out, std::size_t length) {
  static thread_local std::vector<char> buffer(std::size_t{1} << 20);
  const ssize_t got = ::read(in, buffer.data(), std::min(length, buffer.size()));
  if (got <= 0) return got;
  for (ssize_t written = 0; written < got;) {
    const ssize_t put = ::write(out, buffer.data() + written, std::size_t(got - written));
    if (put < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    written += put;
  }
  return got;
}

}  // namespace

StagedCopy::StagedCopy(fs::path temporary, fs::path target)
    : temporary_(std::move(temporary)), target_(std::move(target)) {}

StagedCopy::StagedCopy(StagedCopy&& other) noexcept
    : temporary_(std::exchange(other.temporary_, {})), target_(std::move(other.target_)) {}

StagedCopy::~StagedCopy() {
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

std::expected<StagedCopy, std::string> StagedCopy::make(const fs::path& source,
                                                        const fs::path& target, fs::perms mode,
                                                        const KeepGoing& keepGoing) {
  Descriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (in.get() < 0) return std::unexpected(failure("couldn't open", source, errno));
  struct stat facts {};
  if (::fstat(in.get(), &facts) != 0)
    return std::unexpected(failure("couldn't read", source, errno));
  // Anything else (a pipe, a device) could hold the copy forever or never end.
  if (!S_ISREG(facts.st_mode)) return std::unexpected(failure("couldn't copy", source, EINVAL));
  ::fcntl(in.get(), F_SETFL, ::fcntl(in.get(), F_GETFL) & ~O_NONBLOCK);

  // Hidden, and unique among writers of the same folder.
  std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX"));
  Descriptor out(::mkostemp(pattern.data(), O_CLOEXEC));
  if (out.get() < 0) return std::unexpected(failure("couldn't copy to", target, errno));
  StagedCopy staged(pattern, target);

  bool byHand = false;
  while (true) {
    if (keepGoing && !keepGoing())
      return std::unexpected("the copy to " + target.string() + " was given up");
    ssize_t copied = -1;
    if (!byHand) {
      copied = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, chunkSize, 0);
      if (copied < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                         errno == EOPNOTSUPP || errno == EPERM)) {
        byHand = true;
        continue;
      }
    } else {
      copied = copyByHand(in.get(), out.get(), chunkSize);
    }
    if (copied < 0 && errno == EINTR) continue;
    if (copied < 0) return std::unexpected(failure("couldn't copy to", target, errno));
    if (copied == 0) break;
  }
  if (::fchmod(out.get(), static_cast<mode_t>(mode)) != 0 || ::fsync(out.get()) != 0 ||
      out.close() != 0)
    return std::unexpected(failure("couldn't copy to", target, errno));
  return staged;
}

std::expected<void, std::string> StagedCopy::commit() {
  if (::rename(temporary_.c_str(), target_.c_str()) != 0)
    return std::unexpected(failure("couldn't copy to", target_, errno));
  temporary_.clear();
  Descriptor folder(::open(target_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) ::fsync(folder.get());
  return {};
}

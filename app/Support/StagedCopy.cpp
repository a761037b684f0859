#include "StagedCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zembrot/file_copy.h>
#include <zembrot/text.h>

#include <cerrno>
#include <utility>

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

  if (const int error = zembrot::copy_contents(in.get(), out.get(), chunkSize, keepGoing)) {
    if (error == ECANCELED) return std::unexpected("the copy to " + target.string() + " was given up");
    return std::unexpected(failure("couldn't copy to", target, error));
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

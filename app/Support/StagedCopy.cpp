#include "StagedCopy.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zembrot/file_copy.h>
#include <zembrot/text.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>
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
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // close() reports the last write-back errors of some file systems.
  int close() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

std::string failure(const std::string& what, const fs::path& path, int error) {
  return what + " " + path.string() + ": " + zembrot::os_error_text(error);
}

// What only our temporaries carry in their names: "." + the target's name + "." + this
// word + "." + what mkostemp puts in place of "XXXXXX".
constexpr std::string_view marker = "pello-staged";

std::string temporaryStem(const std::string& targetName) {
  return "." + targetName + "." + std::string(marker) + ".";
}

bool isTemporaryOf(const std::string& name, const std::string& targetName) {
  const std::string stem = temporaryStem(targetName);
  if (name.size() != stem.size() + 6 || !name.starts_with(stem)) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(stem.size()), name.end(),
                     [](char c) {
                       return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                              (c >= '0' && c <= '9');
                     });
}

struct FileId {
  dev_t device;
  ino_t inode;
  auto operator<=>(const FileId&) const = default;
};

std::optional<FileId> idAt(const fs::path& path) {
  struct stat facts {};
  if (::lstat(path.c_str(), &facts) != 0) return std::nullopt;
  return FileId{facts.st_dev, facts.st_ino};
}

// Some tries at a temporary that a sweep at another start doesn't take away between its
// making and its lock: it would have to happen each time.
constexpr int makeTries = 3;

}  // namespace

StagedCopy::StagedCopy(fs::path temporary, fs::path target, int lock)
    : temporary_(std::move(temporary)), target_(std::move(target)), lock_(lock) {}

StagedCopy::StagedCopy(StagedCopy&& other) noexcept
    : temporary_(std::exchange(other.temporary_, {})),
      target_(std::move(other.target_)),
      lock_(std::exchange(other.lock_, -1)) {}

StagedCopy::~StagedCopy() {
  // Removed while still locked, so no sweep ever sees it unlocked.
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  if (lock_ >= 0) ::close(lock_);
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

  // Hidden, unique among writers of the same folder, and locked before a byte goes in.
  Descriptor out;
  std::string pattern;
  int lock = -1;
  for (int tries = 0;; ++tries) {
    if (tries == makeTries) return std::unexpected(failure("couldn't copy to", target, EAGAIN));
    pattern = (target.parent_path() / (temporaryStem(target.filename().string()) + "XXXXXX")).string();
    out.reset(::mkostemp(pattern.data(), O_CLOEXEC));
    if (out.get() < 0) return std::unexpected(failure("couldn't copy to", target, errno));
    if (::flock(out.get(), LOCK_EX | LOCK_NB) != 0) {
      // A sweep holds it to remove it: it is left to the sweep.
      if (errno == EWOULDBLOCK) continue;
      // A file system without locks: a sweep can't lock it either, and so leaves it alone.
      break;
    }
    struct stat made {};
    // The lock lasts while any descriptor of this opening is open: this one holds it once
    // `out` is closed, up to the rename.
    if (::fstat(out.get(), &made) != 0 || (lock = ::fcntl(out.get(), F_DUPFD_CLOEXEC, 0)) < 0) {
      const int error = errno;
      ::unlink(pattern.c_str());
      return std::unexpected(failure("couldn't copy to", target, error));
    }
    // Kept unless a sweep removed it between its making and the lock.
    if (made.st_nlink > 0) break;
    ::close(std::exchange(lock, -1));
  }
  StagedCopy staged(pattern, target, lock);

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
  // Renamed: no sweep looks at it any more.
  if (lock_ >= 0) ::close(std::exchange(lock_, -1));
  Descriptor folder(::open(target_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) ::fsync(folder.get());
  return {};
}

std::vector<fs::path> StagedCopy::removeLeftovers(const fs::path& target) {
  const std::string targetName = target.filename().string();
  std::vector<fs::path> removed;
  std::error_code error;
  for (fs::directory_iterator entry(target.parent_path(), error), end; !error && entry != end;
       entry.increment(error)) {
    const fs::path path = entry->path();
    if (!isTemporaryOf(path.filename().string(), targetName)) continue;
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat facts {};
    if (file.get() < 0 || ::fstat(file.get(), &facts) != 0 || !S_ISREG(facts.st_mode) ||
        facts.st_uid != ::geteuid())
      continue;
    // A copy under way holds the lock; a file whose lock can't be taken for any reason stays.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;
    // Still the file that was locked, not one put in its place since; removed before the
    // lock goes with the descriptor.
    if (idAt(path) != FileId{facts.st_dev, facts.st_ino}) continue;
    if (::unlink(path.c_str()) == 0) removed.push_back(path);
  }
  return removed;
}

#include "StagedCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zembrot/file_copy.h>
#include <zembrot/text.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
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

// "." + the target's name + "." + what mkostemp puts in place of "XXXXXX".
std::string temporaryPattern(const fs::path& target) {
  return (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
}

bool isTemporaryOf(const std::string& name, const std::string& targetName) {
  const std::string stem = "." + targetName + ".";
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

// The files that some process has open, among `wanted`: every descriptor in /proc that
// this user may read. A process of another user can't have a file of this user's folder
// open unless it was given it, and then it isn't a copy of ours.
std::set<FileId> openAmong(const std::set<FileId>& wanted) {
  std::set<FileId> open;
  std::error_code error;
  for (fs::directory_iterator process("/proc", error), end; !error && process != end;
       process.increment(error)) {
    const std::string pid = process->path().filename().string();
    if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    std::error_code listing;
    for (fs::directory_iterator fd(process->path() / "fd", listing), fdEnd; !listing && fd != fdEnd;
         fd.increment(listing)) {
      struct stat facts {};
      if (::stat(fd->path().c_str(), &facts) != 0) continue;
      const FileId id{facts.st_dev, facts.st_ino};
      if (wanted.contains(id)) open.insert(id);
    }
  }
  return open;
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
  std::string pattern = temporaryPattern(target);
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

std::vector<fs::path> StagedCopy::removeLeftovers(const fs::path& target) {
  const fs::path folder = target.parent_path();
  const std::string targetName = target.filename().string();
  std::map<fs::path, FileId> candidates;
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    if (!isTemporaryOf(entry->path().filename().string(), targetName)) continue;
    struct stat facts {};
    if (::lstat(entry->path().c_str(), &facts) != 0 || !S_ISREG(facts.st_mode) ||
        facts.st_uid != ::geteuid())
      continue;
    candidates.emplace(entry->path(), FileId{facts.st_dev, facts.st_ino});
  }
  std::vector<fs::path> removed;
  if (candidates.empty()) return removed;

  std::set<FileId> wanted;
  for (const auto& [path, id] : candidates) wanted.insert(id);
  const std::set<FileId> open = openAmong(wanted);
  for (const auto& [path, id] : candidates) {
    if (open.contains(id)) continue;
    // Still the file that was looked at, not one put in its place since.
    struct stat facts {};
    if (::lstat(path.c_str(), &facts) != 0 || FileId{facts.st_dev, facts.st_ino} != id) continue;
    if (::unlink(path.c_str()) == 0) removed.push_back(path);
  }
  return removed;
}

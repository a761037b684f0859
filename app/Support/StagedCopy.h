#pragma once
// A copy of a file that appears at its target whole or not at all. The bytes go into a
// hidden temporary beside the target, which is synced and renamed into place only by
// `commit`; until then, and whenever the copy fails or is given up, the target is as it
// was and the temporary is removed with the StagedCopy. Any thread, one at a time.
//
// A temporary is marked as ours by its name (a fixed word no user's file carries by
// chance; unlike an extended attribute it needs nothing of the file system) and holds an
// exclusive flock from its making until it is renamed or removed, so that a sweep of what
// killed copies left can tell a copy under way from one whose process is gone.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class StagedCopy {
 public:
  // Asked before each chunk; false gives the copy up.
  using KeepGoing = std::function<bool()>;
  // Big enough to cost nothing against the disk, small enough to give up within moments.
  static constexpr std::size_t chunkSize = std::size_t{4} << 20;

  // Copies the regular file `source` into a temporary in the folder of `target` (which
  // must exist), with the permissions `mode`, and syncs it. The reason when it failed or
  // was given up.
  static std::expected<StagedCopy, std::string> make(const std::filesystem::path& source,
                                                     const std::filesystem::path& target,
                                                     std::filesystem::perms mode,
                                                     const KeepGoing& keepGoing = {});

  StagedCopy(StagedCopy&& other) noexcept;
  StagedCopy& operator=(StagedCopy&&) = delete;
  StagedCopy(const StagedCopy&) = delete;
  // Removes the temporary unless it was committed.
  ~StagedCopy();

  // Renames the temporary over the target and syncs the folder (best effort).
  std::expected<void, std::string> commit();
  const std::filesystem::path& temporary() const { return temporary_; }

  // Removes the temporaries that copies to `target` left behind when their process was
  // killed: in the target's folder, the regular files of this user's with the names only
  // temporaries get (a dot, the target's name, a dot, the marker word, a dot and six letters
  // or digits) whose lock can be taken: a copy under way holds it, and so does one that is
  // whole but not yet renamed. Everything else stays. Touches the disk: never on the main
  // thread. Gives what it removed.
  static std::vector<std::filesystem::path> removeLeftovers(const std::filesystem::path& target);

 private:
  StagedCopy(std::filesystem::path temporary, std::filesystem::path target, int lock);

  std::filesystem::path temporary_;
  std::filesystem::path target_;
  // A descriptor of the temporary that holds its lock; -1 where the file system has no locks.
  int lock_ = -1;
};

#pragma once
// A copy of a file that appears at its target whole or not at all. The bytes go into a
// hidden temporary beside the target, which is synced and renamed into place only by
// `commit`; until then, and whenever the copy fails or is given up, the target is as it
// was and the temporary is removed with the StagedCopy. Any thread, one at a time.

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
  // killed: in the target's folder, the names this copy gives its temporaries (a dot, the
  // target's name, a dot and six letters or digits) that are regular files of this user's
  // and open in no process. Everything else stays. Reads the open files of every process
  // it may see: never on the main thread. Gives what it removed.
  static std::vector<std::filesystem::path> removeLeftovers(const std::filesystem::path& target);

 private:
  StagedCopy(std::filesystem::path temporary, std::filesystem::path target);

  std::filesystem::path temporary_;
  std::filesystem::path target_;
};

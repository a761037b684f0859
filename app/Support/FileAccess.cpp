/*
 * Asks the operating system whether a folder is writable, and resolves symbolic links by walking a
 * path part by part.
 */
#include "FileAccess.h"

#include <unistd.h>

#include <deque>
#include <system_error>

namespace fs = std::filesystem;

namespace {

class SystemFileAccess final : public FileAccess {
 public:
  bool isWritableDirectory(const fs::path& folder) const override {
    std::error_code error;
    if (!fs::is_directory(folder, error)) return false;
    // Changing a folder's entries takes search permission as well as write permission.
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
  }
};

}  // namespace

const FileAccess& FileAccess::system() {
  static const SystemFileAccess access;
  return access;
}

fs::path resolveLinks(const fs::path& path) {
  if (!path.is_absolute()) return path;
  const fs::path relative = path.relative_path();
  std::deque<fs::path> rest(relative.begin(), relative.end());
  fs::path resolved = path.root_path();
  int hops = 0;
  while (!rest.empty()) {
    fs::path part = rest.front();
    rest.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Links before this part are already replaced, so it leaves the link's target: if /a points
      // to /b/c, then /a/../x becomes /b/x.
      resolved = resolved.parent_path();
      continue;
    }
    fs::path next = resolved / part;
    std::error_code error;
    // A cycle of links stops after the kernel's own limit, leaving the rest unresolved.
    if (hops < 40 && fs::is_symlink(fs::symlink_status(next, error))) {
      fs::path target = fs::read_symlink(next, error);
      if (!error) {
        ++hops;
        if (target.is_absolute()) resolved = target.root_path();
        fs::path tail = target.relative_path();
        // Pushed back to front, so the target's parts come out in order and before what was left:
        // target c/d with e waiting gives c, d, e.
        for (auto it = std::make_reverse_iterator(tail.end());
             it != std::make_reverse_iterator(tail.begin()); ++it)
          rest.push_front(*it);
        continue;
      }
    }
    resolved = std::move(next);
  }
  return resolved;
}

#pragma once
// The few file-system questions the start-up configuration asks, behind an interface so
// that tests can answer them: CI runs as root, for whom every folder is writable.

#include <filesystem>

class FileAccess {
 public:
  virtual ~FileAccess() = default;
  // Whether the current user may create and remove entries in the folder.
  virtual bool isWritableDirectory(const std::filesystem::path& folder) const = 0;

  static const FileAccess& system();
};

// The path with every symbolic link along it replaced by its target, also where the
// target does not exist (a link into an unmounted volume still says where it points).
// Relative paths are returned as they are.
std::filesystem::path resolveLinks(const std::filesystem::path& path);

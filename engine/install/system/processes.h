#pragma once
// The machine's running processes, read from /proc, and the rule that says which of them
// belong to an app on disk.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "install/installer.h"

namespace pello::install {

// One process as the system shows it. What couldn't be read (the process ended, or it
// isn't ours to look at) is simply missing.
struct ProcessInfo {
  std::uint32_t pid = 0;
  std::optional<std::filesystem::path> executable;
  std::vector<std::string> arguments;
  std::vector<std::string> environment;  // only entries that are valid UTF-8
};

// Whether `path` is `base` or lies below it, comparing whole components: "/opt/Foo"
// contains "/opt/Foo/bin" but not "/opt/FooBeta". Repeated and trailing separators and
// "." don't count; ".." is compared as it stands, never resolved.
bool path_starts_with(std::string_view path, std::string_view base);
// Both name the same path component by component.
bool same_path(std::string_view a, std::string_view b);

// Whether a process belongs to the app at `target`: its executable lies inside it, one of
// its first two arguments does, or its environment says APPIMAGE=<target>. An empty
// target, and an empty APPIMAGE value, match nothing.
bool belongs_to(const std::filesystem::path& target,
                const std::optional<std::filesystem::path>& executable,
                const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment);

// Every process listed under `proc` (the calling process too). Environments are read
// only for our own user's processes, or for all when we are root.
std::vector<ProcessInfo> read_process_table(const std::filesystem::path& proc);

class SystemProcesses final : public Processes {
 public:
  // `proc` is where the process file system is mounted.
  explicit SystemProcesses(std::filesystem::path proc = "/proc");

  // Re-reads the whole table on every call; the calling process is never listed, not
  // even when it runs from `app`.
  std::vector<std::uint32_t> running(const std::filesystem::path& app) override;

 private:
  const std::filesystem::path proc_;
  // Held over the refresh and the scan, so no caller sees a half-read table.
  std::mutex lock_;
  std::vector<ProcessInfo> table_;
};

}  // namespace pello::install

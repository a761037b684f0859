#include "engine/stale_temporaries.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

namespace pello::engine {
namespace {

// The pid in "<file>.<pid>.tmp", written the way our saves write it (decimal, no sign,
// no leading zero); none for any other name.
std::optional<pid_t> temporary_pid(std::string_view name, std::string_view file) {
  if (!name.starts_with(file) || !name.ends_with(".tmp")) return std::nullopt;
  name.remove_prefix(file.size());
  name.remove_suffix(4);
  if (!name.starts_with('.')) return std::nullopt;
  name.remove_prefix(1);
  if (name.empty() || name.front() == '0' || name.find_first_not_of("0123456789") != name.npos)
    return std::nullopt;
  pid_t pid = 0;
  auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (error != std::errc() || end != name.data() + name.size() || pid <= 0) return std::nullopt;
  return pid;
}

// Only "no such process" counts as gone: a process we may not signal still runs.
bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

void remove_stale_temporaries(const Paths& paths) {
  const std::filesystem::path folder = paths.library.parent_path();
  const std::string files[] = {paths.settings.filename().string(),
                               paths.library.filename().string(),
                               paths.catalog.filename().string()};
  std::error_code ec;
  for (std::filesystem::directory_iterator entry(folder, ec), end; !ec && entry != end;
       entry.increment(ec)) {
    std::string name = entry->path().filename().string();
    for (const std::string& file : files) {
      auto pid = temporary_pid(name, file);
      if (!pid || *pid == ::getpid() || !process_gone(*pid)) continue;
      // unlink removes the name only: never a folder, never what a link points to.
      (void)::unlink(entry->path().c_str());
      break;
    }
  }
}

}  // namespace pello::engine

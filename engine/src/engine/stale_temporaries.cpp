/*
 * Deletes leftover temporaries whose names carry the pid of a process that is gone. Both sweeps
 * list a single folder without descending, cut the pid out of each matching name and let stale
 * decide before unlinking. Listing and unlink errors are dropped, so a sweep that fails part-way
 * just leaves files behind.
 */
#include "engine/stale_temporaries.h"

#include "system/files.h"

#include <fcntl.h>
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
  // With file "library.json", the name "library.json.412.tmp" shrinks to ".412" and then "412";
  // "library.json.tmp" shrinks to nothing and fails the dot check.
  if (!name.starts_with(file) || !name.ends_with(".tmp")) return std::nullopt;
  name.remove_prefix(file.size());
  name.remove_suffix(4);
  if (!name.starts_with('.')) return std::nullopt;
  name.remove_prefix(1);
  return install::pid_in_name(name);
}

bool stale(pid_t pid) { return pid != ::getpid() && install::process_gone(pid); }

}  // namespace

void remove_stale_temporaries(const Paths& paths) {
  const std::filesystem::path folder = paths.library.parent_path();
  const std::string files[] = {paths.settings.filename().string(),
                               paths.library.filename().string(),
                               paths.catalog.filename().string()};
  std::error_code ec;
  // With an error code nothing is thrown for a folder that can't be opened or read on: either case
  // ends the loop.
  for (std::filesystem::directory_iterator entry(folder, ec), end; !ec && entry != end;
       entry.increment(ec)) {
    std::string name = entry->path().filename().string();
    for (const std::string& file : files) {
      auto pid = temporary_pid(name, file);
      if (!pid || !stale(*pid)) continue;
      // unlink removes the name only: never a folder, never what a link points to.
      (void)::unlink(entry->path().c_str());
      break;
    }
  }
}

void remove_stale_handshake_temporaries(const std::filesystem::path& dir) {
  constexpr std::string_view prefix = ".pello.json.";
  std::error_code ec;
  for (std::filesystem::directory_iterator entry(dir, ec), end; !ec && entry != end; entry.increment(ec)) {
    const std::string file = entry->path().filename().native();
    std::string_view name = file;
    if (!name.starts_with(prefix) || !name.ends_with(".tmp")) continue;
    name.remove_prefix(prefix.size());
    // The pid ends at the first dash, so ".pello.json.412-9.tmp" yields "412"; without a dash the
    // whole rest, ".tmp" included, is passed on.
    auto pid = install::pid_in_name(name.substr(0, name.find('-')));
    if (pid && stale(*pid)) (void)::unlink(entry->path().c_str());
  }
}

}  // namespace pello::engine

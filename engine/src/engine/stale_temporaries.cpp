#include "engine/stale_temporaries.h"

#include "system/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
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
    auto pid = install::pid_in_name(name.substr(0, name.find('-')));
    if (pid && stale(*pid)) (void)::unlink(entry->path().c_str());
  }
}

namespace {

std::function<void(const std::filesystem::path&)> before_settling_hook;

bool take(int fd, int operation) {
  int taken;
  do taken = ::flock(fd, operation);
  while (taken != 0 && errno == EINTR);
  return taken == 0;
}

}  // namespace

DataDirLock lock_data_dir(const std::filesystem::path& data_dir) {
  int fd = ::open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {};
  std::shared_ptr<const int> held(new int(fd), [](const int* fd) {
    ::close(*fd);
    delete fd;
  });
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return {std::move(held), true};
  // An engine that isn't alone still holds the folder shared, or one that starts after
  // the others have ended would take it for its own while this one works in it. The
  // wait is for an engine that is alone while it settles and cleans.
  if (!take(fd, LOCK_SH)) return {};
  return {std::move(held), false};
}

void DataDirLock::share() const {
  // Nobody else holds the folder, so this doesn't wait.
  if (held && alone) (void)take(*held, LOCK_SH);
}

void set_before_settling(std::function<void(const std::filesystem::path&)> hook) {
  before_settling_hook = std::move(hook);
}

void before_settling(const std::filesystem::path& data_dir) {
  if (before_settling_hook) before_settling_hook(data_dir);
}

}  // namespace pello::engine

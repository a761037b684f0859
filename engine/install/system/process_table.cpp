// Reading the process table from /proc. A process can end, or turn out not to be ours to
// look at, between listing and reading; whatever can't be read is left out and the
// process then matches only through what is known.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <memory>
#include <string_view>

#include "system/os.h"
#include "system/processes.h"
#include "zembrot/text.h"

namespace pello::install {
namespace {

std::optional<std::uint32_t> pid_of(std::string_view name) {
  std::uint32_t pid = 0;
  auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (error != std::errc() || end != name.data() + name.size() || name.empty()) return std::nullopt;
  return pid;
}

std::optional<std::filesystem::path> read_link(int dir, const char* name) {
  std::string target(256, '\0');
  while (true) {
    ssize_t got = ::readlinkat(dir, name, target.data(), target.size());
    if (got < 0) return std::nullopt;
    if (static_cast<std::size_t>(got) < target.size()) {
      target.resize(static_cast<std::size_t>(got));
      return std::filesystem::path(std::move(target));
    }
    target.resize(target.size() * 2);
  }
}

std::optional<std::string> read_whole(int dir, const char* name) {
  UniqueFd file(::openat(dir, name, O_RDONLY | O_CLOEXEC));
  if (!file) return std::nullopt;
  std::string bytes;
  char buffer[8192];
  while (true) {
    ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got == 0) return bytes;
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

// "a\0b\0" is {"a", "b"}; empty entries in between are real (empty) arguments, and a last
// entry without its terminator (a process that rewrote its command line) still counts.
std::vector<std::string> split_at_nul(std::string_view bytes) {
  std::vector<std::string> parts;
  while (!bytes.empty()) {
    std::size_t end = bytes.find('\0');
    parts.emplace_back(bytes.substr(0, end));
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
  }
  return parts;
}

// Another user's environment is theirs; only root may look at everybody's.
bool may_read_environment(int dir) {
  uid_t self = ::geteuid();
  if (self == 0) return true;
  struct stat info;
  return ::fstat(dir, &info) == 0 && info.st_uid == self;
}

ProcessInfo read_process(int dir, std::uint32_t pid) {
  ProcessInfo process;
  process.pid = pid;
  process.executable = read_link(dir, "exe");
  if (auto cmdline = read_whole(dir, "cmdline")) process.arguments = split_at_nul(*cmdline);
  if (may_read_environment(dir)) {
    if (auto environ_bytes = read_whole(dir, "environ")) {
      for (std::string& entry : split_at_nul(*environ_bytes)) {
        if (zembrot::is_valid_utf8(entry)) process.environment.push_back(std::move(entry));
      }
    }
  }
  return process;
}

}  // namespace

std::vector<ProcessInfo> read_process_table(const std::filesystem::path& proc) {
  std::vector<ProcessInfo> table;
  UniqueFd root(::open(proc.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root) return table;
  // The listing takes over a descriptor of its own; ours stays for openat.
  int listing_fd = ::fcntl(root.get(), F_DUPFD_CLOEXEC, 0);
  if (listing_fd < 0) return table;
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(listing_fd), ::closedir);
  if (!listing) {
    ::close(listing_fd);
    return table;
  }
  while (dirent* entry = ::readdir(listing.get())) {
    auto pid = pid_of(entry->d_name);
    if (!pid) continue;
    // Opening the process's folder once pins the reads below to this one process even
    // if its id is reused meanwhile; a process that ended already is left out.
    UniqueFd dir(::openat(root.get(), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) continue;
    table.push_back(read_process(dir.get(), *pid));
  }
  return table;
}

}  // namespace pello::install

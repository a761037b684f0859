/*
 * Finds the user's processes that run a given program, or any program inside a folder, and asks
 * them to end. Both searches go through candidates() and match either the "exe" link or the
 * APPIMAGE variable, since a program in an AppImage runs from a temporary mount and not from the
 * image file. Processes can vanish during a scan, so an unreadable entry counts as no match and
 * not as an error. quit builds on the searches, sends SIGTERM and doesn't wait for the processes
 * to end.
 */
#include "ProcessList.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

std::optional<std::string> readWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // Reads up to the end of the stream, because files under /proc report a size of 0 and can't be
  // measured first.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

std::vector<std::string> splitAtNul(const std::string& bytes) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  // Handles input with or without a final NUL, and drops empty pieces: "a\0b\0" and "a\0\0b" both
  // give "a" and "b".
  while (start <= bytes.size()) {
    std::size_t end = bytes.find('\0', start);
    if (end == std::string::npos) end = bytes.size();
    if (end > start) pieces.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

std::optional<fs::path> executable(pid_t pid, const fs::path& proc) {
  std::error_code error;
  fs::path exe = fs::read_symlink(proc / std::to_string(pid) / "exe", error);
  if (error || exe.empty()) return std::nullopt;
  return exe;
}

std::optional<fs::path> appImage(pid_t pid, const fs::path& proc) {
  auto environ = readWhole(proc / std::to_string(pid) / "environ");
  if (!environ) return std::nullopt;
  constexpr std::string_view key = "APPIMAGE=";
  // The first non-empty entry wins. The path is only tidied as text here, and links in it stay
  // unresolved.
  for (const std::string& entry : splitAtNul(*environ))
    if (entry.starts_with(key) && entry.size() > key.size())
      return fs::path(entry.substr(key.size())).lexically_normal();
  return std::nullopt;
}

// Our user's processes, never init, pid 0 or this process.
std::vector<pid_t> candidates(const fs::path& proc) {
  std::vector<pid_t> pids;
  std::error_code error;
  const uid_t uid = ::getuid();
  const pid_t self = ::getpid();
  // The error_code forms keep the scan from throwing. If reading the folder fails midway, the pids
  // found so far are still returned.
  for (fs::directory_iterator it(proc, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    pid_t pid = 0;
    auto [last, parsed] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // The whole name must be a number: "123" passes, "12a" and "self" don't.
    if (parsed != std::errc() || last != name.data() + name.size()) continue;
    if (pid <= 1 || pid == self) continue;
    struct stat info {};
    if (::stat(it->path().c_str(), &info) != 0 || info.st_uid != uid) continue;
    pids.push_back(pid);
  }
  std::ranges::sort(pids);
  return pids;
}

// `path` lies strictly inside `folder`, comparing whole components.
bool isInside(const fs::path& path, const fs::path& folder) {
  std::vector<fs::path> inner(path.begin(), path.end()), outer(folder.begin(), folder.end());
  // "a/b/" ends in an empty component; it says nothing about the folder.
  if (!outer.empty() && outer.back().empty()) outer.pop_back();
  // Equal length means the folder itself at best, which doesn't count as inside. For the folder
  // "/opt/a", the path "/opt/ab/x" is long enough but fails on the component "ab".
  if (inner.size() <= outer.size()) return false;
  return std::equal(outer.begin(), outer.end(), inner.begin());
}

// Resolves links so that a path can be compared with the already resolved "exe" links. If that
// fails, the path is only tidied as text.
fs::path canonicalOrNormal(const fs::path& path) {
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(path, error);
  return error ? path.lexically_normal() : resolved;
}

}  // namespace

namespace ProcessList {

// The real program path comes first, then the whole command line including its own first argument:
// "/opt/app", "app", "-x". The result is empty when either part can't be read.
std::vector<std::string> commandLine(pid_t pid, const fs::path& proc) {
  auto exe = executable(pid, proc);
  auto cmdline = readWhole(proc / std::to_string(pid) / "cmdline");
  if (!exe || !cmdline) return {};
  std::vector<std::string> line{exe->string()};
  std::ranges::move(splitAtNul(*cmdline), std::back_inserter(line));
  return line;
}

std::vector<pid_t> processes(const fs::path& folder, const fs::path& proc) {
  const fs::path inside = canonicalOrNormal(folder);
  std::vector<pid_t> found;
  for (pid_t pid : candidates(proc)) {
    auto exe = executable(pid, proc);
    auto image = appImage(pid, proc);
    if ((exe && isInside(*exe, inside)) || (image && isInside(*image, inside)))
      found.push_back(pid);
  }
  return found;
}

std::vector<pid_t> runningCopies(const fs::path& program, const fs::path& proc) {
  const fs::path target = canonicalOrNormal(program);
  std::vector<pid_t> found;
  for (pid_t pid : candidates(proc)) {
    auto exe = executable(pid, proc);
    auto image = appImage(pid, proc);
    // The "exe" link is compared as the kernel gives it, while APPIMAGE may name a link to the
    // image and is resolved first.
    if ((exe && *exe == target) || (image && canonicalOrNormal(*image) == target))
      found.push_back(pid);
  }
  return found;
}

}  // namespace ProcessList

namespace GracefulQuit {

std::vector<pid_t> quit(const fs::path& path, bool sandboxed, const fs::path& proc) {
  std::vector<pid_t> targets = ProcessList::runningCopies(path, proc);
  // In a sandbox, when no process runs `path` itself, it is taken as a folder and whatever runs
  // inside it becomes a target.
  if (targets.empty() && sandboxed) targets = ProcessList::processes(path, proc);
  std::vector<pid_t> signalled;
  for (pid_t pid : targets) {
    // To kill(), 0 and negative numbers mean groups of processes, so only single pids above 1 may
    // get through.
    if (pid <= 1 || pid == ::getpid()) continue;
    // A process that ended meanwhile is not worth a word.
    if (::kill(pid, SIGTERM) == 0) signalled.push_back(pid);
  }
  // These processes were sent the signal, but may still be running.
  return signalled;
}

}  // namespace GracefulQuit

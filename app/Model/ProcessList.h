#pragma once
// Processes and their command lines, read from /proc (the root is injectable for tests),
// and the quit requests sent to a managed app's running copies.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ProcessList {

// The executable path, then every argument (argv[0] included) with empty pieces dropped;
// empty when either cannot be read.
std::vector<std::string> commandLine(pid_t pid, const std::filesystem::path& proc = "/proc");

// Our user's processes, other than this one, whose executable (or whose $APPIMAGE) lies
// inside `folder`, by whole path components. Arguments are never looked at: an editor
// with a file inside the folder open is no copy of the app.
std::vector<pid_t> processes(const std::filesystem::path& folder,
                             const std::filesystem::path& proc = "/proc");

// Our user's processes, other than this one, whose executable or $APPIMAGE is `program`.
std::vector<pid_t> runningCopies(const std::filesystem::path& program,
                                 const std::filesystem::path& proc = "/proc");

}  // namespace ProcessList

namespace GracefulQuit {

// Asks every running copy of the app at `path` to quit with SIGTERM, the normal quit
// request here; in a sandbox, with no copy found, every process inside `path`. Returns the
// processes signalled; never waits for them.
std::vector<pid_t> quit(const std::filesystem::path& path, bool sandboxed,
                        const std::filesystem::path& proc = "/proc");

}  // namespace GracefulQuit

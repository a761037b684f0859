#pragma once
// Starting an app and leaving it to run: the sandboxed launches of the installers.

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace pello::install {

// Starts `program` (a path, no PATH lookup) with no arguments besides its own path, the
// engine's standard streams and environment, in `working_folder` when one is given, and
// returns once the program has started (an error when it couldn't be). A thread of its
// own waits for that one child, so it never stays behind as a zombie and no other
// child's exit status is ever taken from its owner.
std::error_code start_detached(const std::filesystem::path& program,
                               const std::optional<std::filesystem::path>& working_folder =
                                   std::nullopt);

// Whether `program`, every symbolic link on its way followed, lies inside `folder`: an
// app's own word names what to start, and a link in it must not lead anywhere else. A
// program that doesn't exist counts by its own path, unless it is a link that leads
// nowhere (whatever appears there later is no part of the app).
bool resolves_inside(const std::filesystem::path& program, const std::filesystem::path& folder);

// Starts `program`, looked up in PATH when it has no "/", with exactly `arguments` after
// its name (no shell), in the engine's own folder, and returns once it has started; its
// exit is waited for and ignored in the same way. ENOENT when no such program exists.
std::error_code start_command(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace pello::install

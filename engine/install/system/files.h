#pragma once
// The installers' file vocabulary: moving a tree across volumes without ever leaving a
// half-written copy at the destination, copying a tree with its links and permissions,
// a file name made from an app's display name, and a folder write probe.
//
// Errors are the system's error numbers (std::generic_category); callers put
// zembrot::os_error_text of them into their own messages.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace pello::install {

// Renames `from` to `to`, creating the missing folders above `to` first. Across file
// systems the tree is copied into a temporary sibling beside `to`, renamed over `to` and
// only then is `from` removed: an existing `to` is replaced whole (a running program at
// `to` keeps its old file), never rewritten in place. When the copy or that rename
// fails, the sibling is removed and `to` and `from` are as they were.
std::error_code move_path(const std::filesystem::path& from, const std::filesystem::path& to);

// Copies the file, link or folder at `from` to `to`: links are made again with the same
// target text, regular files get their contents and permission bits (an existing file is
// replaced), folders get their permission bits after their entries, so a read-only
// folder is copied whole. FIFOs, devices and sockets are refused (EOPNOTSUPP) without
// being opened. Stops at the first failure and leaves what was copied.
std::error_code copy_recursively(const std::filesystem::path& from, const std::filesystem::path& to);

// One file-name component made from a display name: without "/", ":", "\" and NUL,
// trimmed of white space, without leading dots; "App" when nothing is left.
std::string file_name(std::string_view name);

// Whether a catalog text may be joined into a path as it is: one plain name, non-empty,
// at most 255 bytes, neither "." nor "..", without "/" or NUL. Anything else could
// climb out of the folder it is joined to.
bool is_plain_name(std::string_view name);

// Whether `path` lies strictly inside `folder`, compared lexically after both are made
// normal (no "..", no "." components). Used before removing a path read from a file.
bool lies_within(const std::filesystem::path& path, const std::filesystem::path& folder);

// Whether a folder can be created (and removed) in `dir`. Probes of this process take
// turns, so two concurrent probes never collide on the probe's name.
bool dir_is_writable(const std::filesystem::path& dir);

}  // namespace pello::install

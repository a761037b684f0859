#pragma once
// The installers' file vocabulary: moving a tree across volumes without ever leaving a
// half-written copy at the destination, copying a tree with its links and permissions,
// a file name made from an app's display name, and a folder write probe.
//
// Errors are the system's error numbers (std::generic_category); callers put
// zembrot::os_error_text of them into their own messages.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace pello::install {

// Renames `from` to `to`, creating the missing folders above `to` first, and flushes the
// folder. Across file systems the tree is copied (and flushed) into a temporary sibling
// beside `to`, renamed over `to` and only then is `from` removed: an existing `to` is replaced whole (a running program at
// `to` keeps its old file), never rewritten in place. When the copy or that rename
// fails, the sibling is removed and `to` and `from` are as they were: an error always
// means `to` was not replaced. Once `to` is replaced the move has succeeded, even when
// the folder's flush, or across file systems the removal of `from`, fails after it.
std::error_code move_path(const std::filesystem::path& from, const std::filesystem::path& to);

// Makes `to` a complete copy of `from`, which stays as it is: a second name of the same
// file where the file system allows (a regular file), else a copy; either way it is made
// beside `to` and renamed over it, so an earlier `to` is replaced only by a whole copy.
// The copy is on disk before the rename, the rename before this returns.
std::error_code keep_copy(const std::filesystem::path& from, const std::filesystem::path& to);

// Puts the regular file's contents on disk (the data and its inode: size and mode). For a file written elsewhere that is about to take a name
// something relies on: a power cut after the rename must not leave an empty file there.
std::error_code flush_file(const std::filesystem::path& path);

// Removes the partial copies ".zembrot-move-<pid>-<n>" in `folder` whose process is gone.
void remove_stale_siblings(const std::filesystem::path& folder);

// Removes the write probes ".zembrot-write-test-<pid>" in `folder` whose process is gone.
void remove_stale_probes(const std::filesystem::path& folder);

// The process id written in a file name by a process of ours: decimal, no sign, no leading
// zero; none for anything else.
std::optional<pid_t> pid_in_name(std::string_view digits);
// Whether no process has that id any more.
bool process_gone(pid_t pid);

// Copies the file, link or folder at `from` to `to`: links are made again with the same
// target text, regular files get their contents, permission bits and modification time
// (an existing file is replaced) and are flushed to disk, folders get their permission bits after their entries, so a read-only
// folder is copied whole. FIFOs, devices and sockets are refused (EOPNOTSUPP) without
// being opened. Stops at the first failure and leaves what was copied.
std::error_code copy_recursively(const std::filesystem::path& from, const std::filesystem::path& to);

// One file-name component made from a display name: without "/", ":", "\" and NUL,
// other control characters turned into spaces, trimmed of white space, without leading
// dots; "App" when nothing is left.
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

#pragma once
// Replacing a file so that a reader sees either the old or the new contents, never a
// half-written one.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace zembrot {

struct FileError {
  int error_number = 0;  // errno of the failing step
  std::string message;   // os_error_text(error_number)
};

// Writes `bytes` to `temp_name` in the target's folder (created O_EXCL, mode 0666 less
// the umask), fsyncs it, renames it over `target` and fsyncs the folder (best effort).
// The temporary file is removed on every failure. A leftover of the same name (from a
// crashed process that had our pid) is removed and creation retried once.
// The target's folder must exist.
std::expected<void, FileError> atomic_write(const std::filesystem::path& target,
                                            std::string_view temp_name,
                                            std::string_view bytes);

// Like atomic_write, for writers that share a folder with other processes and threads:
// `next_temp_name` is asked for a name, and asked again whenever a file of that name
// already exists (it may be another writer's, so it is never removed).
std::expected<void, FileError> atomic_write_unique(
    const std::filesystem::path& target, const std::function<std::string()>& next_temp_name,
    std::string_view bytes);

// Caps on what read_file takes in, by kind of file. Files that other programs can put
// in our way (the handshake folder) and small settings get a few MiB; the engine's
// library and catalog cache, which grow with the family, more.
inline constexpr std::size_t kSmallFileLimit = std::size_t{4} << 20;
inline constexpr std::size_t kLargeFileLimit = std::size_t{64} << 20;

// Reads a whole regular file (after following links) of at most `max_bytes` bytes.
// Opening never waits (a FIFO in the file's place is refused, not waited on). Refused
// with a reason: anything but a regular file (EINVAL, "not a regular file"; a folder
// keeps EISDIR), a file larger than `max_bytes` (EFBIG, "larger than N bytes").
std::expected<std::string, FileError> read_file(const std::filesystem::path& path,
                                                std::size_t max_bytes = kLargeFileLimit);

// Creates a folder and its missing ancestors with mode 0777 less the umask, each new one
// flushed into its parent before the next is made in it (a folder whose parent can't be
// flushed is removed again and the error returned). Call it
// qualified: std::filesystem::create_directories is found by argument lookup too.
std::expected<void, FileError> create_directories(const std::filesystem::path& path);

}  // namespace zembrot

#pragma once
// Unpacking a gzip-compressed tar archive into a folder without letting any entry reach
// outside it.

#include <expected>
#include <filesystem>
#include <string>

namespace pello::install {

// Unpacks the archive read from `fd` (through 32 KiB blocks) into `folder`, which must
// exist. Regular files, folders, symbolic links and hard links inside the folder are
// written; a leading "/" is dropped and entries with a ".." component are skipped. Files
// get their permission bits (0777 at most, never an owner) and times; folders get theirs
// at the end, deepest first. An existing file is replaced, never written through.
// Refused, with the whole unpack failing: an entry that would be written through a
// symbolic link, a hard link to an absolute path or out of the folder, and devices,
// FIFOs and sockets. The error is the reason's text.
std::expected<void, std::string> unpack_tar_gz(int fd, const std::filesystem::path& folder);

}  // namespace pello::install

/*
 * Copies one descriptor's contents to another until the source ends, with copy_file_range where
 * that works and through a buffer otherwise, and returns 0 or an errno.
 */
#include "zembrot/file_copy.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace zembrot {
namespace {

bool write_all(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Kernel copies these file systems can't do between themselves; a buffer can.
bool needs_buffer(int error_number) {
  return error_number == EXDEV || error_number == EINVAL || error_number == ENOSYS ||
         error_number == EOPNOTSUPP || error_number == EPERM;
}

}  // namespace

int copy_contents(int in, int out, std::size_t piece, const std::function<bool()>& keep_going) {
  // Empty means the kernel does the copying; once sized, the buffer serves for the rest.
  std::vector<char> buffer;
  for (;;) {
    if (keep_going && !keep_going()) return ECANCELED;
    ssize_t n = 0;
    if (buffer.empty()) {
      // With null offsets both descriptors' own positions advance, so a later switch to read and
      // write carries on where this stopped.
      n = ::copy_file_range(in, nullptr, out, nullptr, piece, 0);
      if (n < 0 && needs_buffer(errno)) {
        buffer.resize(std::min(piece, std::size_t{1} << 17));
        continue;
      }
    } else {
      n = ::read(in, buffer.data(), buffer.size());
      if (n > 0 && !write_all(out, buffer.data(), static_cast<std::size_t>(n))) return errno;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
  }
}

}  // namespace zembrot

// libplist behind the byte checks of shape.cpp, and the file and text reading around it.

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "zembrot/plist_reading.h"

namespace zembrot::plist {

void TreeFree::operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }

Tree parse(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > maxBytes || !safe_to_parse(bytes)) return nullptr;
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
  return Tree(root);
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<std::string> bytes;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<std::uint64_t>(info.st_size) <= maxBytes) {
    std::string read;
    char buffer[16384];
    for (;;) {
      ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) break;
      if (got == 0) {
        bytes = std::move(read);
        break;
      }
      read.append(buffer, static_cast<std::size_t>(got));
      if (read.size() > maxBytes) break;  // it grew while we read
    }
  }
  ::close(fd);
  return bytes;
}

std::optional<std::string> string_value(void* node) {
  if (!node || plist_get_node_type(static_cast<plist_t>(node)) != PLIST_STRING) return std::nullopt;
  // Read with its length: plist_get_string_val aborts on a string holding a NUL byte.
  uint64_t length = 0;
  const char* text = plist_get_string_ptr(static_cast<plist_t>(node), &length);
  if (!text) return std::nullopt;
  std::string value(text, length);
  if (value.find('\0') != std::string::npos) return std::nullopt;
  return value;
}

}  // namespace zembrot::plist

#include "zembrot/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "zembrot/text.h"

namespace zembrot {
namespace {

std::unexpected<FileError> fail(int error_number) {
  return std::unexpected(FileError{error_number, os_error_text(error_number)});
}

int open_exclusive(const std::filesystem::path& temp) {
  return ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

// Writes everything, retrying short writes and interruptions.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Puts the names in `folder` (the working folder when empty) on disk: 0, or the errno
// of what failed.
int sync_folder(const std::filesystem::path& folder) {
  int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return errno;
  const int synced = ::fsync(dir) == 0 ? 0 : errno;
  ::close(dir);
  return synced;
}

}  // namespace

namespace {

// Fills the freshly created temporary file, makes it durable and renames it over the
// target; the temporary file is removed on every failure.
std::expected<void, FileError> finish_write(int fd, const std::filesystem::path& temp,
                                            const std::filesystem::path& target,
                                            std::string_view bytes) {
  auto abandon = [&](int error_number) {
    ::close(fd);
    ::unlink(temp.c_str());
    return fail(error_number);
  };
  if (!write_all(fd, bytes)) return abandon(errno);
  if (::fsync(fd) != 0) return abandon(errno);
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(temp.c_str());
    return fail(e);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int e = errno;
    ::unlink(temp.c_str());
    return fail(e);
  }
  // Make the rename itself durable; a failure here loses nothing already visible.
  (void)sync_folder(target.parent_path());
  return {};
}

}  // namespace

std::expected<void, FileError> atomic_write(const std::filesystem::path& target,
                                            std::string_view temp_name,
                                            std::string_view bytes) {
  std::filesystem::path temp = target.parent_path() / std::string(temp_name);

  int fd = open_exclusive(temp);
  if (fd < 0 && errno == EEXIST) {
    // Left by a crashed process that had our pid: it is ours to replace.
    ::unlink(temp.c_str());
    fd = open_exclusive(temp);
  }
  if (fd < 0) return fail(errno);
  return finish_write(fd, temp, target, bytes);
}

std::expected<void, FileError> atomic_write_unique(
    const std::filesystem::path& target, const std::function<std::string()>& next_temp_name,
    std::string_view bytes) {
  // A clash needs the same name within the same instant; a handful of fresh names is
  // plenty, and the bound keeps a misbehaving generator from looping for ever.
  constexpr int kAttempts = 64;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::filesystem::path temp = target.parent_path() / next_temp_name();
    int fd = open_exclusive(temp);
    if (fd >= 0) return finish_write(fd, temp, target, bytes);
    if (errno != EEXIST) return fail(errno);
  }
  return fail(EEXIST);
}

std::expected<std::string, FileError> read_file(const std::filesystem::path& path,
                                                std::size_t max_bytes) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(errno);
  auto refuse = [fd](int error_number, std::string message) {
    ::close(fd);
    return std::unexpected(FileError{error_number, std::move(message)});
  };
  auto too_large = [&] {
    return refuse(EFBIG, "larger than " + std::to_string(max_bytes) + " bytes");
  };
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return fail(e);
  }
  if (S_ISDIR(st.st_mode)) return refuse(EISDIR, os_error_text(EISDIR));
  // Devices, FIFOs and sockets have no end to read to (a link to /dev/zero never stops).
  if (!S_ISREG(st.st_mode)) return refuse(EINVAL, "not a regular file");
  if (st.st_size > 0 && static_cast<std::uintmax_t>(st.st_size) > max_bytes) return too_large();

  std::string out;
  // The size is a hint: the file may grow while we read, and files of the kernel's
  // pseudo file systems report none. The cap holds whatever the size says.
  if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return fail(e);
    }
    if (n == 0) break;
    if (static_cast<std::size_t>(n) > max_bytes - out.size()) return too_large();
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

std::expected<void, FileError> create_directories(const std::filesystem::path& path) {
  if (path.empty()) return {};
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return fail(ENOTDIR);
  }
  if (errno != ENOENT) return fail(errno);
  std::filesystem::path parent = path.parent_path();
  if (!parent.empty() && parent != path) {
    if (auto made = zembrot::create_directories(parent); !made) return made;
  }
  if (::mkdir(path.c_str(), 0777) != 0) {
    if (errno == EEXIST) return {};
    return fail(errno);
  }
  // The new folder's name is on disk before anything is put in it: a power cut must not
  // take away a folder whose files a record already names. When that flush fails the
  // folder goes again, so that the next call makes (and flushes) it anew.
  if (int e = sync_folder(parent); e != 0) {
    ::rmdir(path.c_str());
    return fail(e);
  }
  return {};
}

}  // namespace zembrot

// The whole file for the checks that sign it whole (Ed25519, legacy Minisign). It is
// mapped read-only rather than copied: an artifact of any size the catalog declares is
// checked without a heap copy of it, and the kernel reads it ahead as the hash walks it.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "verify/signature.h"
#include "verify/verify.h"
#include "zembrot/text.h"

namespace pello::verify {

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    if (data_) ::munmap(data_, size_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() {
  if (data_) ::munmap(data_, size_);
}

std::expected<MappedFile, VerifyError> read_file(const std::filesystem::path& path) {
  // Without O_NONBLOCK, opening a FIFO in the file's place would wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return failure(VerifyError::Case::ReadFailed, zembrot::os_error_text(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    int error = errno;
    ::close(fd);
    return failure(VerifyError::Case::ReadFailed, zembrot::os_error_text(error));
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    // Devices and FIFOs have no end to sign.
    return failure(VerifyError::Case::ReadFailed,
                   S_ISDIR(info.st_mode) ? zembrot::os_error_text(EISDIR) : "not a regular file");
  }
  MappedFile mapped;
  if (info.st_size > 0) {
    const auto size = static_cast<std::size_t>(info.st_size);
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED) {
      int error = errno;
      ::close(fd);
      return failure(VerifyError::Case::ReadFailed, zembrot::os_error_text(error));
    }
    // Read once, front to back: the kernel reads ahead and may drop pages behind.
    (void)::madvise(data, size, MADV_SEQUENTIAL);
    mapped.data_ = data;
    mapped.size_ = size;
  }
  ::close(fd);  // the mapping keeps the file
  return mapped;
}

}  // namespace pello::verify

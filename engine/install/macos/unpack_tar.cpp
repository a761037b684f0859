#include "macos/unpack_tar.h"

#include <archive.h>
#include <archive_entry.h>
#include <limits.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "zembrot/text.h"

namespace pello::install {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBlockSize = 32 * 1024;

struct ReaderFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriterFree {
  void operator()(archive* a) const { archive_write_free(a); }
};

std::string error_of(archive* a) {
  const char* text = archive_error_string(a);
  if (text && *text) return text;
  int number = archive_errno(a);
  return number ? zembrot::os_error_text(number) : "unknown error";
}

// The entry's path relative to the folder, without empty and "." components; none for a
// path with a ".." component or nothing left.
std::optional<std::string> inside_path(std::string_view name) {
  std::string result;
  while (!name.empty()) {
    auto slash = name.find('/');
    std::string_view part = name.substr(0, slash);
    name = slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") return std::nullopt;
    if (!result.empty()) result += '/';
    result += part;
  }
  if (result.empty()) return std::nullopt;
  return result;
}

bool too_long(const fs::path& path) { return path.native().size() >= PATH_MAX; }

class Unpacker {
 public:
  explicit Unpacker(fs::path root) : root_(std::move(root)) {}

  std::expected<void, std::string> run(int fd) {
    std::unique_ptr<archive, ReaderFree> reader(archive_read_new());
    std::unique_ptr<archive, WriterFree> writer(archive_write_disk_new());
    if (!reader || !writer) return std::unexpected(zembrot::os_error_text(ENOMEM));
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    // Never an owner: the files belong to whoever runs the engine. Links are guarded
    // here rather than by libarchive's ARCHIVE_EXTRACT_SECURE_SYMLINKS, which opens and
    // examines every folder of the absolute path again for every entry (twice the time
    // of the whole unpack): `check_parents` knows the folders it has seen, and
    // `clear_link` takes away a link standing at an entry's own place.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_UNLINK);
    if (archive_read_open_fd(reader.get(), fd, kBlockSize) != ARCHIVE_OK)
      return std::unexpected(error_of(reader.get()));
    for (;;) {
      archive_entry* entry = nullptr;
      int status = archive_read_next_header(reader.get(), &entry);
      if (status == ARCHIVE_EOF) break;
      if (status < ARCHIVE_WARN) return std::unexpected(error_of(reader.get()));
      if (auto written = write_entry(reader.get(), writer.get(), entry); !written) return written;
    }
    // Folder permissions and times are applied here, deepest first.
    if (archive_write_close(writer.get()) < ARCHIVE_WARN)
      return std::unexpected(error_of(writer.get()));
    return {};
  }

 private:
  std::expected<void, std::string> write_entry(archive* reader, archive* writer,
                                               archive_entry* entry) {
    const char* raw = archive_entry_pathname(entry);
    if (!raw) return std::unexpected("an entry without a readable name");
    // Absolute names count from the folder; names that climb out are left out.
    auto path = inside_path(raw);
    if (!path) return {};
    const char* link = archive_entry_hardlink(entry);
    std::optional<std::string> link_path;
    if (link) {
      link_path = inside_path(link);
      if (std::string_view(link).starts_with('/') || !link_path)
        return std::unexpected(*path + ": a hard link to " + std::string(link) +
                               " leaves the folder");
    } else {
      auto type = archive_entry_filetype(entry);
      if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
        return std::unexpected(*path + ": devices, FIFOs and sockets aren't unpacked");
    }
    if (auto safe = check_parents(*path); !safe) return safe;
    const fs::path target = root_ / *path;
    // libarchive reaches a path this long by changing the process's working folder on
    // the way down, under every other thread of the engine.
    if (too_long(target)) return std::unexpected("an entry's path is too long");
    if (link_path) {
      if (auto safe = check_parents(*link_path); !safe) return safe;
      if (too_long(root_ / *link_path)) return std::unexpected("a hard link's path is too long");
      archive_entry_set_hardlink(entry, (root_ / *link_path).c_str());
    }
    if (auto cleared = clear_link(*path, target); !cleared) return cleared;
    archive_entry_set_pathname(entry, target.c_str());
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);

    if (archive_write_header(writer, entry) < ARCHIVE_WARN) return std::unexpected(error_of(writer));
    const bool folder = !link && archive_entry_filetype(entry) == AE_IFDIR;
    forget(*path);
    remember_parents(*path);
    if (folder) known_folders_.insert(*path);
    if (archive_entry_size(entry) > 0) {
      const void* block = nullptr;
      std::size_t size = 0;
      la_int64_t offset = 0;
      int status;
      while ((status = archive_read_data_block(reader, &block, &size, &offset)) == ARCHIVE_OK) {
        if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_WARN)
          return std::unexpected(error_of(writer));
      }
      if (status != ARCHIVE_EOF) return std::unexpected(error_of(reader));
    }
    if (archive_write_finish_entry(writer) < ARCHIVE_WARN) return std::unexpected(error_of(writer));
    return {};
  }

  // Every folder above `path` inside the root is a real folder or missing (and then made
  // as one): an entry is never written through a symbolic link that an earlier entry
  // placed, wherever that link points.
  std::expected<void, std::string> check_parents(const std::string& path) {
    for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      std::string parent = path.substr(0, slash);
      if (known_folders_.contains(parent)) continue;
      struct stat info;
      if (::lstat((root_ / parent).c_str(), &info) != 0) {
        if (errno == ENOENT) return {};  // nothing deeper exists either
        return std::unexpected(parent + ": " + zembrot::os_error_text(errno));
      }
      if (S_ISLNK(info.st_mode))
        return std::unexpected(path + ": written through the symbolic link " + parent);
      if (S_ISDIR(info.st_mode)) known_folders_.insert(parent);
      // Anything else fails when the entry is written.
    }
    return {};
  }

  // A symbolic link where the entry goes is removed first: the entry replaces it, and
  // nothing (a file's data, a folder's mode and times) goes through it to where it points.
  std::expected<void, std::string> clear_link(const std::string& path, const fs::path& target) {
    struct stat info;
    if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return {};
    if (::unlink(target.c_str()) != 0) return std::unexpected(path + ": " + zembrot::os_error_text(errno));
    forget(path);
    return {};
  }

  // After an entry was written, the folders above it exist as real folders.
  void remember_parents(const std::string& path) {
    for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
      known_folders_.insert(path.substr(0, slash));
  }

  // `path` was replaced: it and everything that was known below it may no longer be a
  // folder.
  void forget(const std::string& path) {
    known_folders_.erase(path);
    std::string below = path + '/';
    auto first = known_folders_.lower_bound(below);
    auto last = first;
    while (last != known_folders_.end() && last->starts_with(below)) ++last;
    known_folders_.erase(first, last);
  }

  fs::path root_;
  std::set<std::string> known_folders_;
};

}  // namespace

std::expected<void, std::string> unpack_tar_gz(int fd, const fs::path& folder) {
  std::error_code error;
  fs::path root = fs::canonical(folder, error);
  if (error) return std::unexpected(zembrot::os_error_text(error.value()));
  return Unpacker(std::move(root)).run(fd);
}

}  // namespace pello::install

/*
 * Decides whether a file on disk is a given version, cheapest test first. A fresh stamp is
 * compared with the recorded one; only when that doesn't settle it, and the sizes agree, is the
 * signature verified.
 */
#include "engine/identity.h"

#include <sys/stat.h>

#include <cerrno>

#include "verify/verify.h"

namespace pello::engine {

std::optional<library::Stamp> stamp_of(const std::filesystem::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  // Seconds and nanoseconds join into one count: 2 s and 5 ns give 2000000005.
  return library::Stamp{static_cast<std::uint64_t>(st.st_size),
                        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

bool nothing_at(const std::filesystem::path& path) {
  struct stat st;
  // ENOTDIR means a parent in the path isn't a folder, so nothing can lie beneath it.
  return ::lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

std::optional<library::Identity> identity_of(const catalog::Release& release) {
  if (release.artifact.format != ArtifactFormat::appImage) return std::nullopt;
  return library::Identity{release.artifact.size, release.signature};
}

Holds holds(const Described& copy, std::string_view productId, const std::vector<UpdateKey>& keys) {
  if (!copy.stamp && !copy.identity) return Holds::unknown;
  std::optional<library::Stamp> now = stamp_of(copy.path);
  if (!now) return Holds::no;
  if (copy.stamp && *copy.stamp == *now) return Holds::yes;
  // Comparing sizes first rules out a different file without the cost of verifying it.
  if (!copy.identity || copy.identity->size != now->size) return Holds::no;
  auto verified = verify::verify_download(productId, copy.version, copy.identity->signature.value,
                                          copy.identity->signature.scheme, copy.path, keys);
  return verified ? Holds::yes : Holds::no;
}

}  // namespace pello::engine

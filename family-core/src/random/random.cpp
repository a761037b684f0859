/*
 * Fills a caller's buffer with random bytes from the kernel, or from a replacement function that
 * tests can install. random_bytes picks the source on each call and turns a nonzero error number
 * into the unexpected value, so both sources share one convention, 0 for success.
 */
#include "zembrot/random.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>

namespace zembrot {
namespace {

// The getrandom(2) limit that never gives a short read from the ready pool.
constexpr std::size_t kPiece = 256;

std::mutex test_source_mutex;
std::shared_ptr<const std::function<int(std::span<std::uint8_t>)>> test_source;

int system_random(std::span<std::uint8_t> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // A request for 600 bytes is drawn as 256, 256 and 88.
    std::size_t want = std::min(kPiece, bytes.size() - filled);
    ssize_t n = ::getrandom(bytes.data() + filled, want, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    filled += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

std::expected<void, int> random_bytes(std::span<std::uint8_t> bytes) {
  std::shared_ptr<const std::function<int(std::span<std::uint8_t>)>> source;
  {
    // The lock covers only the pointer copy. The source then runs unlocked, and the copy keeps the
    // function alive if another thread replaces it meanwhile.
    std::lock_guard lock(test_source_mutex);
    source = test_source;
  }
  int error = source ? (*source)(bytes) : system_random(bytes);
  if (error != 0) return std::unexpected(error);
  return {};
}

void set_test_random_source(std::function<int(std::span<std::uint8_t>)> source) {
  std::lock_guard lock(test_source_mutex);
  if (source) test_source = std::make_shared<const std::function<int(std::span<std::uint8_t>)>>(std::move(source));
  else test_source.reset();
}

}  // namespace zembrot

#include "zembrot/rollout.h"

#include <sodium.h>

namespace zembrot {

std::uint8_t rollout_bucket(std::string_view deviceId) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(deviceId.data()),
                     deviceId.size());
  // Sixteen bits modulo 100 keep the buckets close to even (a single byte would leave
  // the upper buckets a third emptier).
  unsigned value = digest[0] * 256u + digest[1];
  return static_cast<std::uint8_t>(value % 100);
}

}  // namespace zembrot

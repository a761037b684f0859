#pragma once
// The staged roll-out bucket: every family member must place a machine in the same
// bucket for the same identifier, in whichever process it is computed.

#include <cstdint>
#include <string_view>

namespace zembrot {

// 0..99: the first two bytes of SHA-256(deviceId) as a big-endian number, modulo 100.
// The identifier is hashed exactly as given (no trimming, no case change).
std::uint8_t rollout_bucket(std::string_view deviceId);

}  // namespace zembrot

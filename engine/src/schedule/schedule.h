#pragma once
// When the next check is due. A plain function of when the last check ran, how many
// catalog fetches in a row failed and when the engine started; a spread derived from
// the installation id keeps many installations from checking at the same moment.

#include <cstdint>
#include <optional>
#include <string_view>

namespace pello::engine {
struct State;
}

namespace pello::schedule {

inline constexpr std::int64_t first_check_delay = 45;
inline constexpr std::int64_t regular_interval = 19800;  // 5.5 hours
inline constexpr std::int64_t jitter_range = 3600;
inline constexpr std::int64_t backoff_base = 300;
inline constexpr std::int64_t backoff_factor = 3;
inline constexpr std::uint32_t backoff_exponent_cap = 8;
inline constexpr std::int64_t backoff_ceiling = 21600;  // 6 hours

// 64-bit FNV-1a over the bytes.
std::uint64_t fnv1a_64(std::string_view bytes);

// The installation's own spread, 0 to 3599 seconds; the same at every check.
std::int64_t jitter(std::string_view installation_id);

// The retry delay after `failures` failed catalog fetches in a row.
std::int64_t backoff(std::uint32_t failures);

// The due time of the next check. Sums saturate, so a damaged "lastCheck" near the end
// of time gives a check that is never due rather than one in the distant past.
std::int64_t next_check(std::optional<std::int64_t> last_check, std::uint32_t failures,
                        std::string_view installation_id, std::int64_t started);

// The same from the engine state; the caller holds the state lock.
std::int64_t next_check(const engine::State& state);

}  // namespace pello::schedule

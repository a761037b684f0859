#pragma once
// Bytes from the system's secure random source, with its failure reported instead of
// aborting the process (an id or token that can't be made is an error the caller shows).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>

namespace zembrot {

// Fills `bytes` from getrandom(2), at most 256 bytes per request, retrying interrupted
// requests. A failure answers the errno value; `bytes` is then of no use.
std::expected<void, int> random_bytes(std::span<std::uint8_t> bytes);

// Replaces (or, with none, restores) the source `random_bytes` reads from, process-wide:
// the function fills its span completely and answers 0, or answers an errno value. For
// tests.
void set_test_random_source(std::function<int(std::span<std::uint8_t>)> source);

}  // namespace zembrot

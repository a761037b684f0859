#pragma once
// An answer read into memory by a curl write callback, with a bound. A server that never
// stops sending must end the request, not take the memory: past its limit, or when memory
// runs out, the piece is refused, the callback answers curl 0 and curl ends the transfer
// (CURLE_WRITE_ERROR); the owner then reports why from what this kept.

#include <algorithm>
#include <cstddef>
#include <new>

namespace zembrot::curl {

enum class Kept {
  whole,          // every piece so far
  over_limit,     // a piece would have taken the answer past its limit
  out_of_memory,  // the memory for a piece couldn't be had
};

// Appends `size` bytes to `body` (a std::string or a byte vector) unless that would take
// it past `limit`. Never throws, so it is safe inside a curl callback. The room is grown
// by doubling, but never past `limit`: a body at its limit holds no more than that.
template <class Body>
Kept keep_piece(Body& body, const char* data, std::size_t size, std::size_t limit) noexcept {
  if (body.size() > limit || size > limit - body.size()) return Kept::over_limit;
  try {
    const std::size_t needed = body.size() + size;
    if (needed > body.capacity()) body.reserve(std::min(limit, std::max(needed, 2 * body.capacity())));
    body.insert(body.end(), data, data + size);
  } catch (const std::bad_alloc&) {
    return Kept::out_of_memory;
  }
  return Kept::whole;
}

}  // namespace zembrot::curl

#pragma once
// Unpadded base64url (RFC 4648, section 5): the encoding every family member uses for
// keys, digests and tokens. The decoder is strict: it accepts exactly the canonical
// unpadded form of a byte string, so two different texts never decode to the same bytes.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zembrot::base64url {

// Base64url of the bytes, without "=" padding.
std::string encode(std::span<const std::uint8_t> bytes);
std::string encode(std::string_view bytes);

// The bytes of canonical unpadded base64url text; none for padding, characters outside
// "A-Za-z0-9-_", a final group of one character, or non-zero unused low bits.
// The empty text decodes to no bytes.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace zembrot::base64url

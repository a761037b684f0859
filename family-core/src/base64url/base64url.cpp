#include "zembrot/base64url.h"

#include <sodium.h>

namespace zembrot::base64url {
namespace {

constexpr int kVariant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;

bool in_alphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '_';
}

}  // namespace

std::string encode(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return {};
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), kVariant), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), kVariant);
  out.resize(out.size() - 1);  // the encoder's terminating NUL
  return out;
}

std::string encode(std::string_view bytes) {
  return encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<std::vector<std::uint8_t>> decode(std::string_view text) {
  // The alphabet is checked here rather than left to the decoder, so that nothing
  // (padding, white space) is ever silently skipped.
  for (char c : text)
    if (!in_alphabet(c)) return std::nullopt;
  // One character carries only six bits: never a whole byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 2);
  std::size_t length = 0;
  const char* end = nullptr;
  if (!text.empty()) {
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr,
                          &length, &end, kVariant) != 0)
      return std::nullopt;
    if (end != text.data() + text.size()) return std::nullopt;
  }
  bytes.resize(length);
  // Non-zero unused bits in the last group would give a second spelling of the same
  // bytes; only the canonical one is accepted.
  if (encode(std::span<const std::uint8_t>(bytes)) != text) return std::nullopt;
  return bytes;
}

}  // namespace zembrot::base64url

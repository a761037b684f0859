// Base64 as the signatures and keys carry it: white space anywhere is dropped (keys are
// pasted with line breaks), the rest must be exact standard Base64, so that one key or
// signature has one text form apart from white space.

#include <sodium.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <string>
#include <string_view>

#include "verify/verify.h"

namespace pello::verify {
namespace {

// The text without its Unicode White_Space characters; bytes that aren't UTF-8 stay, so
// the decoder reports them as invalid characters.
std::string without_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) continue;
    out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return out;
}

bool in_alphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

// What is wrong with `text` as padded standard Base64, or empty when its shape is right
// (libsodium then checks the unused bits of the last character).
std::string shape_fault(std::string_view text) {
  std::size_t padding = 0;
  while (padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  std::string_view body = text.substr(0, text.size() - padding);
  for (char c : body)
    if (!in_alphabet(c)) return c == '=' ? "invalid padding" : "invalid character";
  if (padding > 2) return "invalid padding";
  if (text.size() % 4 != 0) return "invalid length";
  return {};
}

}  // namespace

std::expected<std::string, std::string> decode(std::string_view text, std::string_view label) {
  std::string compact = without_white_space(text);
  auto fail = [&](std::string_view what) {
    return std::unexpected(std::string(label) + ": " + std::string(what));
  };
  if (std::string fault = shape_fault(compact); !fault.empty()) return fail(fault);

  std::string bytes(compact.size() / 4 * 3, '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), compact.data(),
                        compact.size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return fail("non-zero trailing bits");
  bytes.resize(length);
  return bytes;
}

}  // namespace pello::verify

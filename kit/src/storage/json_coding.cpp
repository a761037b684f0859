#include "zembrot/kit/json_coding.h"

#include <sodium.h>

#include <cmath>

namespace zembrot::kit::JSONCoding {

nlohmann::ordered_json date(Date date) { return timeIntervalSinceReferenceDate(date); }

nlohmann::ordered_json data(std::span<const std::uint8_t> bytes) {
  constexpr int variant = sodium_base64_VARIANT_ORIGINAL;
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), variant);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

json::Read<Date> readDate(json::Reader& reader) {
  auto seconds = reader.f64();
  if (!seconds) return std::unexpected(seconds.error());
  if (!std::isfinite(*seconds)) return std::unexpected(reader.error("invalid date"));
  return dateFromReferenceInterval(*seconds);
}

json::Read<Bytes> readData(json::Reader& reader) {
  auto text = reader.string();
  if (!text) return std::unexpected(text.error());
  // Padding required, no white space, unused bits zero: one text per byte string.
  Bytes bytes(text->size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(bytes.data(), bytes.size(), text->data(), text->size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text->data() + text->size()) {
    return std::unexpected(reader.error("invalid Base64 data"));
  }
  bytes.resize(length);
  return bytes;
}

}  // namespace zembrot::kit::JSONCoding

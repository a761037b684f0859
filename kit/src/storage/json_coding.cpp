#include "zembrot/kit/json_coding.h"

#include <sodium.h>

#include <array>
#include <cmath>

namespace zembrot::kit {

namespace {

// Reader messages that never quote the text they were read from.
constexpr std::array<std::string_view, 22> valueFreeMessages = {
    "EOF while parsing a value", "EOF while parsing an object", "EOF while parsing a list",
    "EOF while parsing a string", "expected value", "expected ident", "expected `:`",
    "expected `,` or `]`", "expected `,` or `}`", "trailing comma", "trailing characters",
    "key must be a string", "recursion limit exceeded", "invalid number",
    "number out of range", "invalid escape", "invalid unicode code point",
    "lone leading surrogate in hex escape", "lone trailing surrogate in hex escape",
    "control character (\\u0000-\\u001F) found while parsing a string", "invalid date",
    "invalid Base64 data"};

// What follows the value in "<what> <value>, expected …", from the comma on. The last
// occurrence of the marker is the reader's own, since a stored value comes before it.
std::string tailAfter(std::string_view message, std::string_view marker) {
  std::size_t at = message.rfind(marker);
  if (at == std::string_view::npos) return {};
  return std::string(message.substr(marker.starts_with('`') ? at + 1 : at));
}

std::string withoutValue(std::string_view message) {
  for (std::string_view fixed : valueFreeMessages)
    if (message == fixed) return std::string(message);
  // Field names are the record's own.
  if (message.starts_with("missing field `")) return std::string(message);
  if (message.starts_with("duplicate field `")) return "duplicate field";
  if (message.starts_with("invalid type: ")) {
    std::string_view found = message.substr(14);
    std::string kind = "a value";
    for (std::string_view name :
         {"string", "integer", "floating point", "boolean", "null", "sequence", "map"}) {
      if (found.starts_with(name)) {
        kind = name;
        break;
      }
    }
    return "invalid type: " + kind + tailAfter(message, ", expected ");
  }
  if (message.starts_with("invalid value: integer `"))
    return "invalid value: integer" + tailAfter(message, "`, expected ");
  if (message.starts_with("unknown variant `")) {
    std::string tail = tailAfter(message, "`, expected ");
    if (tail.empty()) tail = tailAfter(message, "`, there are no variants");
    return "unknown variant" + tail;
  }
  return "invalid data";
}

std::string describe(const json::ReadError& error) {
  std::string_view message = error.message;
  std::string_view position;
  if (std::size_t at = message.rfind(" at line "); at != std::string_view::npos) {
    position = message.substr(at);
    message = message.substr(0, at);
  }
  return withoutValue(message) + std::string(position);
}

}  // namespace

JSONDecodingError::JSONDecodingError(const json::ReadError& error)
    : std::runtime_error(describe(error)) {}

namespace JSONCoding {

namespace {

bool isBase64Character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '+' || c == '/';
}

// Standard Base64 with its padding: whole groups of four, the alphabet only, and at most
// two "=" that end the text. libsodium's decoder doesn't check the alphabet itself and
// takes bytes above 0x7F for characters.
bool isPaddedBase64(std::string_view text) {
  if (text.size() % 4 != 0) return false;
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
    ++padding;
  for (char c : text.substr(0, text.size() - padding))
    if (!isBase64Character(c)) return false;
  return true;
}

}  // namespace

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
  if (!isPaddedBase64(*text)) return std::unexpected(reader.error("invalid Base64 data"));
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

}  // namespace JSONCoding

}  // namespace zembrot::kit

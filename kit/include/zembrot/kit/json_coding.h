#pragma once
// How the kit's records become JSON and back.
//
// A record that can be stored gives `nlohmann::ordered_json encodeJSON() const` (members in
// declaration order) and `static json::Read<T> decodeJSON(json::Reader&)`. Dates are
// numbers of seconds since 2001-01-01 00:00:00 UTC (fraction kept) and binary data is
// standard Base64 with padding; the helpers below write and read those two forms.

#include <concepts>
#include <nlohmann/json.hpp>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "zembrot/json_reader.h"
#include "zembrot/kit/values.h"

namespace zembrot::kit {

template <class T>
concept JSONEncodable = requires(const T& value) {
  { value.encodeJSON() } -> std::same_as<nlohmann::ordered_json>;
};

template <class T>
concept JSONDecodable = requires(json::Reader& reader) {
  { T::decodeJSON(reader) } -> std::same_as<json::Read<T>>;
};

// A stored item that is not JSON of the asked type. Its text is the reader's message
// with every piece of the stored text taken out: stored items hold secrets, so the text
// names the kind of value found, the kind expected and the position, never the value
// ("invalid type: string, expected f64 at line 1 column 12").
class JSONDecodingError : public std::runtime_error {
 public:
  explicit JSONDecodingError(const json::ReadError& error);
};

namespace JSONCoding {

nlohmann::ordered_json date(Date date);
nlohmann::ordered_json data(std::span<const std::uint8_t> bytes);

json::Read<Date> readDate(json::Reader& reader);
json::Read<Bytes> readData(json::Reader& reader);

// Compact JSON: no spaces, no line breaks, members as the record orders them.
template <JSONEncodable T>
std::string encode(const T& value) {
  return value.encodeJSON().dump();
}

// The whole text as a T; nothing but white space may follow it.
template <JSONDecodable T>
json::Read<T> decode(std::string_view text) {
  return json::read_document(text, [](json::Reader& reader) { return T::decodeJSON(reader); });
}

}  // namespace JSONCoding

}  // namespace zembrot::kit

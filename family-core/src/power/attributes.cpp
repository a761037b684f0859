#include <charconv>

#include "zembrot/atomic_file.h"
#include "zembrot/power.h"

namespace zembrot::power {

std::optional<std::string> value(const std::filesystem::path& supply, std::string_view attribute) {
  auto text = read_file(supply / attribute);
  if (!text) return std::nullopt;
  if (text->ends_with('\n')) text->pop_back();
  return std::move(*text);
}

std::optional<std::int64_t> integer_value(const std::filesystem::path& supply,
                                          std::string_view attribute) {
  auto text = value(supply, attribute);
  if (!text || text->empty()) return std::nullopt;
  std::int64_t number = 0;
  const char* end = text->data() + text->size();
  auto [stop, error] = std::from_chars(text->data(), end, number);
  // A value out of range or with anything around it is not a number we can trust.
  if (error != std::errc() || stop != end) return std::nullopt;
  return number;
}

}  // namespace zembrot::power

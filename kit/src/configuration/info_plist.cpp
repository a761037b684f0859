#include <plist/plist.h>

#include <cstdlib>

#include "zembrot/kit/property_list.h"
#include "zembrot/plist_reading.h"

namespace zembrot::kit {

namespace {

std::optional<PropertyList> convert(plist_t node, int depth);

// Deeper nesting than any Info.plist needs is not recursed into. A value that can't be
// read whole (too deep, a kind we don't read, unusable text) is dropped with the
// dictionary entry that holds it; the entry's neighbours stay.
constexpr int maxDepth = 64;

PropertyListDictionary convertDictionary(plist_t node, int depth) {
  PropertyListDictionary dictionary;
  plist_dict_iter iter = nullptr;
  plist_dict_new_iter(node, &iter);
  if (!iter) return dictionary;
  for (;;) {
    plist_t item = nullptr;
    // The key is read from its node: plist_dict_next_item would copy it with an
    // assertion that aborts on a NUL byte (refused before parsing).
    plist_dict_next_item(node, iter, nullptr, &item);
    if (!item) break;
    char* key = nullptr;
    plist_get_key_val(plist_dict_item_get_key(item), &key);
    if (!key) continue;
    std::string name(key);
    free(key);
    if (auto value = convert(item, depth + 1))
      dictionary.insert_or_assign(std::move(name), std::move(*value));
  }
  free(iter);
  return dictionary;
}

std::optional<PropertyList> convert(plist_t node, int depth) {
  if (!node || depth > maxDepth) return std::nullopt;
  switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
      // A string holding a NUL byte is no usable text, so it is dropped.
      auto value = plist::string_value(node);
      if (!value) return std::nullopt;
      return PropertyList{std::move(*value)};
    }
    case PLIST_BOOLEAN: {
      uint8_t flag = 0;
      plist_get_bool_val(node, &flag);
      return PropertyList{flag != 0};
    }
    case PLIST_UINT: {
      uint64_t number = 0;
      plist_get_uint_val(node, &number);
      // libplist keeps negative integers as their two's-complement bit pattern.
      return PropertyList{static_cast<std::int64_t>(number)};
    }
    case PLIST_REAL: {
      double number = 0;
      plist_get_real_val(node, &number);
      return PropertyList{number};
    }
    case PLIST_DATE: {
      int32_t seconds = 0, microseconds = 0;
      plist_get_date_val(node, &seconds, &microseconds);
      return PropertyList{dateFromReferenceInterval(seconds + microseconds / 1e6)};
    }
    case PLIST_DATA: {
      uint64_t length = 0;
      const char* data = plist_get_data_ptr(node, &length);
      return PropertyList{data ? Bytes(data, data + length) : Bytes()};
    }
    case PLIST_ARRAY: {
      PropertyListArray array;
      // An array short of an element would be another value: it goes as a whole.
      for (uint32_t i = 0; i < plist_array_get_size(node); ++i) {
        auto item = convert(plist_array_get_item(node, i), depth + 1);
        if (!item) return std::nullopt;
        array.push_back(std::move(*item));
      }
      return PropertyList{std::move(array)};
    }
    case PLIST_DICT:
      return PropertyList{convertDictionary(node, depth)};
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<PropertyListDictionary> readPropertyListDictionary(std::string_view bytes) {
  plist::Tree root = plist::parse(bytes);
  if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return std::nullopt;
  return convertDictionary(root.get(), 0);
}

PropertyListDictionary readInfoPlist(const std::filesystem::path& path) {
  auto bytes = plist::read_file(path);
  if (!bytes) return {};
  return readPropertyListDictionary(*bytes).value_or(PropertyListDictionary{});
}

}  // namespace zembrot::kit

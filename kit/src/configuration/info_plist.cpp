#include <plist/plist.h>

#include <cerrno>
#include <memory>

#include "zembrot/atomic_file.h"
#include "zembrot/kit/property_list.h"

namespace zembrot::kit {

namespace {

struct PlistFree {
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistHandle = std::unique_ptr<void, PlistFree>;

std::optional<PropertyList> convert(plist_t node, int depth);

std::optional<PropertyListDictionary> convertDictionary(plist_t node, int depth) {
  PropertyListDictionary dictionary;
  plist_dict_iter iter = nullptr;
  plist_dict_new_iter(node, &iter);
  if (!iter) return dictionary;
  for (;;) {
    char* key = nullptr;
    plist_t item = nullptr;
    plist_dict_next_item(node, iter, &key, &item);
    if (!key) break;
    std::string name(key);
    free(key);
    auto value = convert(item, depth + 1);
    if (!value) {
      free(iter);
      return std::nullopt;
    }
    dictionary.insert_or_assign(std::move(name), std::move(*value));
  }
  free(iter);
  return dictionary;
}

std::optional<PropertyList> convert(plist_t node, int depth) {
  // Deeper nesting than any Info.plist needs is refused rather than recursed into.
  if (!node || depth > 64) return std::nullopt;
  switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
      char* text = nullptr;
      plist_get_string_val(node, &text);
      PropertyList value{std::string(text ? text : "")};
      free(text);
      return value;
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
      char* data = nullptr;
      uint64_t length = 0;
      plist_get_data_val(node, &data, &length);
      PropertyList value{Bytes(data, data + length)};
      free(data);
      return value;
    }
    case PLIST_ARRAY: {
      PropertyListArray array;
      for (uint32_t i = 0; i < plist_array_get_size(node); ++i) {
        auto item = convert(plist_array_get_item(node, i), depth + 1);
        if (!item) return std::nullopt;
        array.push_back(std::move(*item));
      }
      return PropertyList{std::move(array)};
    }
    case PLIST_DICT: {
      auto dictionary = convertDictionary(node, depth);
      if (!dictionary) return std::nullopt;
      return PropertyList{std::move(*dictionary)};
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<PropertyListDictionary> readPropertyListDictionary(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > UINT32_MAX) return std::nullopt;
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  PlistHandle owner(root);
  if (!root || plist_get_node_type(root) != PLIST_DICT) return std::nullopt;
  return convertDictionary(root, 0);
}

PropertyListDictionary readInfoPlist(const std::filesystem::path& path) {
  auto bytes = read_file(path);
  if (!bytes) return {};
  return readPropertyListDictionary(*bytes).value_or(PropertyListDictionary{});
}

}  // namespace zembrot::kit

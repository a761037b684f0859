#include "macos/bundle_info.h"

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

#include "macos/openstep_plist.h"
#include "zembrot/atomic_file.h"

namespace pello::install {
namespace {

struct PlistFree {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistNode = std::unique_ptr<void, PlistFree>;

std::optional<std::string> string_value(plist_t dictionary, const char* key) {
  plist_t item = plist_dict_get_item(dictionary, key);
  if (!item || plist_get_node_type(item) != PLIST_STRING) return std::nullopt;
  char* value = nullptr;
  plist_get_string_val(item, &value);
  if (!value) return std::nullopt;
  std::string text(value);
  std::free(value);
  return text;
}

std::optional<BundleInfo> from_plist(plist_t root) {
  if (plist_get_node_type(root) != PLIST_DICT) return std::nullopt;
  auto identifier = string_value(root, "CFBundleIdentifier");
  if (!identifier) return std::nullopt;
  return BundleInfo{*identifier, string_value(root, "CFBundleShortVersionString").value_or(""),
                    string_value(root, "CFBundleVersion"), string_value(root, "CFBundleExecutable")};
}

std::optional<std::string> string_value(const openstep::Value& dictionary, std::string_view key) {
  const openstep::Value* item = dictionary.find(key);
  if (!item || item->kind != openstep::Value::Kind::string) return std::nullopt;
  return item->text;
}

std::optional<BundleInfo> from_text(const openstep::Value& root) {
  if (root.kind != openstep::Value::Kind::dictionary) return std::nullopt;
  auto identifier = string_value(root, "CFBundleIdentifier");
  if (!identifier) return std::nullopt;
  return BundleInfo{*identifier, string_value(root, "CFBundleShortVersionString").value_or(""),
                    string_value(root, "CFBundleVersion"), string_value(root, "CFBundleExecutable")};
}

}  // namespace

std::optional<BundleInfo> bundle_info(const std::filesystem::path& bundle) {
  auto bytes = zembrot::read_file(bundle / "Contents" / "Info.plist");
  if (!bytes || bytes->size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  // Binary and XML through the library; it gives nothing for any other text.
  plist_t root = nullptr;
  plist_from_memory(bytes->data(), static_cast<std::uint32_t>(bytes->size()), &root);
  if (root) {
    PlistNode owned(root);
    return from_plist(root);
  }
  auto text = openstep::parse(*bytes);
  if (!text) return std::nullopt;
  return from_text(*text);
}

std::expected<BundleInfo, PelloError> check_bundle(const std::filesystem::path& bundle,
                                                   const Expected& expected) {
  auto info = bundle_info(bundle);
  if (!info) return std::unexpected(PelloError::verification("the app has no readable Info.plist"));
  if (info->identifier != expected.identifier)
    return std::unexpected(PelloError::verification("the app is " + info->identifier + ", not " +
                                                    expected.identifier));
  if (info->version != expected.version)
    return std::unexpected(PelloError::verification("the app is version " + info->version +
                                                    ", not " + expected.version));
  if (expected.build && !expected.build->empty() && info->build != expected.build)
    return std::unexpected(PelloError::verification("the app is build " +
                                                    info->build.value_or("unknown") + ", not " +
                                                    *expected.build));
  return std::move(*info);
}

}  // namespace pello::install

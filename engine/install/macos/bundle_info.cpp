#include "macos/bundle_info.h"

#include <plist/plist.h>

#include "macos/openstep_plist.h"
#include "zembrot/plist_reading.h"

namespace pello::install {
namespace {

// A string holding a NUL byte counts as missing, as any other value that is no text.
std::optional<std::string> string_value(plist_t dictionary, const char* key) {
  return zembrot::plist::string_value(plist_dict_get_item(dictionary, key));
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
  // Any bundle in an Applications folder is read while looking for an app, so its
  // Info.plist goes through the same checks as one the manager ships itself.
  auto bytes = zembrot::plist::read_file(bundle / "Contents" / "Info.plist");
  if (!bytes) return std::nullopt;
  // Binary and XML through the library; it gives nothing for any other text, nor for
  // what it can't be trusted to read.
  if (zembrot::plist::Tree root = zembrot::plist::parse(*bytes)) return from_plist(root.get());
  if (bytes->starts_with("bplist")) return std::nullopt;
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

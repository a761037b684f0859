/*
 * Converts sync records to and from JSON. Each decodeJSON walks one object through the reader with
 * a callback that reads the value of a known key into the record and returns true, or returns
 * false for a key it doesn't know. Flags note which keys have arrived, and the required ones are
 * checked after the walk, so keys may come in any order and a missing one is reported by name.
 */
#include "zembrot/kit/zembrot_client.h"

namespace zembrot::kit {

namespace {

template <class T>
json::Read<bool> assign(json::Read<T> value, T& into, bool& seen) {
  // On failure neither into nor seen is touched and the reader's error is passed on. On success
  // the value of the assignment, true, doubles as the callback's answer that the key was taken.
  if (!value) return std::unexpected(value.error());
  into = std::move(*value);
  return seen = true;
}

}  // namespace

nlohmann::ordered_json SealedItem::encodeJSON() const {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["id"] = id;
  object["data"] = data;
  return object;
}

json::Read<SealedItem> SealedItem::decodeJSON(json::Reader& reader) {
  SealedItem item;
  bool hasId = false, hasData = false;
  auto read = reader.object("struct SealedItem", [&](std::string_view key) -> json::Read<bool> {
    if (key == "id") return assign(reader.string(), item.id, hasId);
    if (key == "data") return assign(reader.string(), item.data, hasData);
    return false;
  });
  if (!read) return std::unexpected(read.error());
  if (!hasId) return std::unexpected(reader.missing_field("id"));
  if (!hasData) return std::unexpected(reader.missing_field("data"));
  return item;
}

json::Read<SyncPull> SyncPull::decodeJSON(json::Reader& reader) {
  SyncPull page;
  bool hasItems = false, hasCursor = false, hasMore = false, hasReset = false;
  auto read = reader.object("struct SyncPull", [&](std::string_view key) -> json::Read<bool> {
    if (key == "items") {
      // Starts afresh for each "items" key, so a repeated key replaces the earlier list instead of
      // extending it.
      page.items.clear();
      auto items = reader.array("a sequence", [&]() -> json::Read<void> {
        auto item = SealedItem::decodeJSON(reader);
        if (!item) return std::unexpected(item.error());
        page.items.push_back(std::move(*item));
        return {};
      });
      if (!items) return std::unexpected(items.error());
      return hasItems = true;
    }
    if (key == "cursor") return assign(reader.string(), page.cursor, hasCursor);
    if (key == "more") return assign(reader.boolean(), page.more, hasMore);
    if (key == "reset") return assign(reader.boolean(), page.reset, hasReset);
    return false;
  });
  if (!read) return std::unexpected(read.error());
  // The flags decide, not the values: "more": false or an empty items array counts as present.
  if (!hasItems) return std::unexpected(reader.missing_field("items"));
  if (!hasCursor) return std::unexpected(reader.missing_field("cursor"));
  if (!hasMore) return std::unexpected(reader.missing_field("more"));
  if (!hasReset) return std::unexpected(reader.missing_field("reset"));
  return page;
}

json::Read<SyncUsage> SyncUsage::decodeJSON(json::Reader& reader) {
  SyncUsage usage;
  bool hasItems = false, hasBytes = false, hasUpdatedAt = false;
  auto read = reader.object("struct SyncUsage", [&](std::string_view key) -> json::Read<bool> {
    if (key == "items") return assign(reader.i64(), usage.items, hasItems);
    if (key == "bytes") return assign(reader.i64(), usage.bytes, hasBytes);
    if (key == "updatedAt") {
      // Asked before i64(), which would otherwise meet the null. A null clears the date, and an
      // absent key is accepted as well, since updatedAt isn't among the fields required below.
      if (reader.null()) {
        usage.updatedAt.reset();
        return hasUpdatedAt = true;
      }
      auto seconds = reader.i64();
      if (!seconds) return std::unexpected(seconds.error());
      usage.updatedAt = Date(Seconds(static_cast<double>(*seconds)));
      return hasUpdatedAt = true;
    }
    return false;
  });
  if (!read) return std::unexpected(read.error());
  if (!hasItems) return std::unexpected(reader.missing_field("items"));
  if (!hasBytes) return std::unexpected(reader.missing_field("bytes"));
  return usage;
}

}  // namespace zembrot::kit

/*
 * Turns the interface state into JSON text and back, and maintains its list of recent updates.
 * Decoding runs through one reader: an object's handler gets each key, consumes the value and
 * answers true, or answers false for a key it doesn't know. Errors are passed up through every
 * level, so the caller gets a complete state or an error, not a half-filled state. Encoding builds
 * a JSON tree instead, so the key spellings in the two directions have to be kept equal by hand.
 */
#include "InterfaceState.h"

#include <nlohmann/json.hpp>

using zembrot::json::Read;
using zembrot::json::Reader;

namespace {

// A value that may be null, which reads as the default already in `out`.
template <class T, class F>
Read<bool> optional(Reader& reader, T& out, F&& read) {
  // Asked before `read`, so a null ends here and `out` keeps what it held: a null "showsInMenuBar"
  // stays true.
  if (reader.null()) return true;
  auto value = read();
  if (!value) return std::unexpected(value.error());
  out = std::move(*value);
  return true;
}

// Stricter than the outer document: all five keys are required, and one entry without "to" fails
// the list and with it the whole decode. The flags record that a key was present, because the
// value can't tell: an empty "from" is accepted, a missing one is not.
Read<RecentUpdate> readRecentUpdate(Reader& reader) {
  RecentUpdate update;
  bool productId = false, name = false, from = false, to = false, at = false;
  auto read = [&](std::string& out, bool& seen) -> Read<bool> {
    auto value = reader.string();
    if (!value) return std::unexpected(value.error());
    out = std::move(*value);
    seen = true;
    return true;
  };
  auto done = reader.object("struct RecentUpdate", [&](std::string_view key) -> Read<bool> {
    if (key == "productId") return read(update.productId, productId);
    if (key == "name") return read(update.name, name);
    if (key == "from") return read(update.from, from);
    if (key == "to") return read(update.to, to);
    if (key == "at") {
      auto value = reader.f64();
      if (!value) return std::unexpected(value.error());
      update.at = *value;
      at = true;
      return true;
    }
    return false;
  });
  if (!done) return std::unexpected(done.error());
  // Checked in this fixed order, so an entry lacking both "name" and "at" is reported as missing
  // "name".
  for (auto [seen, key] : {std::pair{productId, "productId"}, {name, "name"}, {from, "from"},
                           {to, "to"}, {at, "at"}})
    if (!seen) return std::unexpected(reader.missing_field(key));
  return update;
}

// Both keys are required here too. A `since` of 0 is a valid value as well as the default, so only
// the flag shows whether the key was there.
Read<InterfaceState::StagedRecord> readStagedRecord(Reader& reader) {
  InterfaceState::StagedRecord record;
  bool version = false, since = false;
  auto done = reader.object("struct StagedRecord", [&](std::string_view key) -> Read<bool> {
    if (key == "version") {
      auto value = reader.string();
      if (!value) return std::unexpected(value.error());
      record.version = std::move(*value);
      version = true;
      return true;
    }
    if (key == "since") {
      auto value = reader.f64();
      if (!value) return std::unexpected(value.error());
      record.since = *value;
      since = true;
      return true;
    }
    return false;
  });
  if (!done) return std::unexpected(done.error());
  if (!version) return std::unexpected(reader.missing_field("version"));
  if (!since) return std::unexpected(reader.missing_field("since"));
  return record;
}

// Keeps the order of the document, which is how `recentUpdates` stays newest first across a save
// and a load. The first element that fails ends the reading and its error becomes the list's.
template <class T, class F>
Read<std::vector<T>> readList(Reader& reader, F&& element) {
  std::vector<T> list;
  auto done = reader.array("a sequence", [&]() -> Read<void> {
    auto value = element(reader);
    if (!value) return std::unexpected(value.error());
    list.push_back(std::move(*value));
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return list;
}

template <class T, class F>
Read<std::map<std::string, T>> readMap(Reader& reader, F&& element) {
  std::map<std::string, T> map;
  auto done = reader.object(
      "a map",
      [&](std::string_view key) -> Read<bool> {
        // The keys are data here, not field names, so the handler never answers false: whatever
        // key comes is kept.
        auto value = element(reader);
        if (!value) return std::unexpected(value.error());
        // Goes with `later_wins` below: of {"a": "1", "a": "2"} the map keeps "2". A plain insert
        // would keep the first value.
        map.insert_or_assign(std::string(key), std::move(*value));
        return true;
      },
      zembrot::json::Duplicates::later_wins);
  if (!done) return std::unexpected(done.error());
  return map;
}

// Gives the reader's member function the `element(reader)` shape that readList and readMap call.
Read<std::string> readString(Reader& reader) { return reader.string(); }

}  // namespace

Read<InterfaceState> InterfaceState::decode(std::string_view text) {
  return zembrot::json::read_document(text, [](Reader& reader) -> Read<InterfaceState> {
    // Starts with the defaults of the member initialisers, and each key found overwrites one
    // field. That is why a missing key needs no handling after the loop, unlike in the two record
    // readers.
    InterfaceState state;
    auto flag = [&](bool& out) { return optional(reader, out, [&] { return reader.boolean(); }); };
    auto done = reader.object("struct InterfaceState", [&](std::string_view key) -> Read<bool> {
      if (key == "hasCompletedWelcome") return flag(state.hasCompletedWelcome);
      if (key == "hasDismissedAdoptionNote") return flag(state.hasDismissedAdoptionNote);
      if (key == "hasRegisteredLoginItem") return flag(state.hasRegisteredLoginItem);
      if (key == "showsInMenuBar") return flag(state.showsInMenuBar);
      if (key == "notifiesInstalledUpdates") return flag(state.notifiesInstalledUpdates);
      if (key == "onboardingStep") {
        // Steps come and go between versions; an unknown one only restarts the flow.
        auto value = reader.value();
        // The value is consumed whole whatever its type, so the reader can go on with the next
        // key. Only broken JSON is an error here; a number or a null leaves the step unset.
        if (!value) return std::unexpected(value.error());
        if (value->is_string())
          state.onboardingStep = fromRaw<OnboardingStep>(value->get_ref<const std::string&>());
        return true;
      }
      if (key == "recentUpdates")
        return optional(reader, state.recentUpdates,
                        [&] { return readList<RecentUpdate>(reader, readRecentUpdate); });
      if (key == "stagedSince")
        return optional(reader, state.stagedSince,
                        [&] { return readMap<StagedRecord>(reader, readStagedRecord); });
      if (key == "remindedRestart")
        return optional(reader, state.remindedRestart,
                        [&] { return readMap<std::string>(reader, readString); });
      if (key == "pendingQuietUpdates")
        return optional(reader, state.pendingQuietUpdates,
                        [&] { return readList<std::string>(reader, readString); });
      if (key == "lastQuietNotificationAt")
        return optional(reader, state.lastQuietNotificationAt, [&] { return reader.f64(); });
      if (key == "pendingQuietSince")
        return optional(reader, state.pendingQuietSince, [&] { return reader.f64(); });
      return false;
    });
    if (!done) return std::unexpected(done.error());
    return state;
  });
}

// The order of the assignments doesn't matter, since nlohmann's default object sorts its keys. A
// field added here needs its branch in decode() too, or it is skipped on the next load.
std::string InterfaceState::encode() const {
  nlohmann::json json = nlohmann::json::object();
  json["hasCompletedWelcome"] = hasCompletedWelcome;
  if (onboardingStep) json["onboardingStep"] = std::string(rawValue(*onboardingStep));
  json["hasDismissedAdoptionNote"] = hasDismissedAdoptionNote;
  json["hasRegisteredLoginItem"] = hasRegisteredLoginItem;
  json["showsInMenuBar"] = showsInMenuBar;
  json["notifiesInstalledUpdates"] = notifiesInstalledUpdates;
  // Made an array up front: a default json value is null, so an empty list would be written as
  // null instead of [].
  nlohmann::json recent = nlohmann::json::array();
  for (const auto& update : recentUpdates)
    recent.push_back({{"productId", update.productId},
                      {"name", update.name},
                      {"from", update.from},
                      {"to", update.to},
                      {"at", update.at}});
  json["recentUpdates"] = std::move(recent);
  nlohmann::json staged = nlohmann::json::object();
  for (const auto& [productId, record] : stagedSince)
    staged[productId] = {{"version", record.version}, {"since", record.since}};
  json["stagedSince"] = std::move(staged);
  nlohmann::json reminded = nlohmann::json::object();
  for (const auto& [productId, version] : remindedRestart) reminded[productId] = version;
  json["remindedRestart"] = std::move(reminded);
  // Left out when unset rather than written as 0, which would read back as a real time in 1970.
  if (lastQuietNotificationAt) json["lastQuietNotificationAt"] = *lastQuietNotificationAt;
  json["pendingQuietUpdates"] = pendingQuietUpdates;
  if (pendingQuietSince) json["pendingQuietSince"] = *pendingQuietSince;
  return json.dump();
}

void InterfaceState::recordUpdate(RecentUpdate update) {
  // Has to run before the insert, because the predicate reads `update` and the insert moves it
  // away. Recording product "a" to "2.0" twice leaves one entry with the later call's time; "a" to
  // "2.1" is a separate entry and stays beside it.
  std::erase_if(recentUpdates, [&](const RecentUpdate& each) {
    return each.productId == update.productId && each.to == update.to;
  });
  recentUpdates.insert(recentUpdates.begin(), std::move(update));
}

void InterfaceState::pruneRecent(Seconds1970 now) {
  // The lifetime is 1,209,600 seconds. With `now` at 2,000,000, an entry at 790,400 is exactly
  // that old and stays, while one at 790,399 goes. An entry dated after `now` gives a negative age
  // and stays.
  std::erase_if(recentUpdates,
                [&](const RecentUpdate& each) { return now - each.at > recentLifetime; });
}

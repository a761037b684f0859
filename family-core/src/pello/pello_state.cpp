/*
 * Turns the JSON text of the manager's state file into a PelloState or an error message.
 * parse_pello_state hands read_state to the document reader, and control descends through
 * read_info, read_apps and read_app, which all pull from the same Reader. Members may come in any
 * order: required ones set local flags, which are checked once their object has ended.
 */
#include "reading.h"
#include "zembrot/handshake.h"

namespace zembrot {
namespace {

using json::Read;
using json::Reader;
using pello_detail::require;
using pello_detail::take;
using pello_detail::take_nullable;
using pello_detail::unique_object;

Read<PelloInfo> read_info(Reader& r) {
  PelloInfo info;
  bool version = false, lease = false, updated = false;
  auto read = unique_object(r, "struct PelloInfo", [&](std::string_view key) -> Read<bool> {
    // The comma sets the flag before the value is read. A failed read returns its error ahead of
    // the flag check, so setting it early does no harm.
    if (key == "version") return version = true, take(r.string(), info.version);
    if (key == "path") return take_nullable(r, [&] { return r.string(); }, info.path);
    if (key == "leaseUntil") return lease = true, take(r.i64(), info.leaseUntil);
    if (key == "updatedAt") return updated = true, take(r.i64(), info.updatedAt);
    return false;
  });
  if (!read) return std::unexpected(read.error());
  // Names the first gap in list order: {"updatedAt": 5} reports version, not leaseUntil.
  if (auto all = require(r, {{version, "version"}, {lease, "leaseUntil"}, {updated, "updatedAt"}});
      !all)
    return std::unexpected(all.error());
  return info;
}

Read<ManagedApp> read_app(Reader& r) {
  ManagedApp app;
  bool path = false, since = false;
  auto read = unique_object(r, "struct ManagedApp", [&](std::string_view key) -> Read<bool> {
    if (key == "path") return path = true, take(r.string(), app.path);
    if (key == "since") return since = true, take(r.i64(), app.since);
    if (key == "channel") return take_nullable(r, [&] { return r.string(); }, app.channel);
    if (key == "automatic") return take(r.boolean(), app.automatic);
    return false;
  });
  if (!read) return std::unexpected(read.error());
  if (auto all = require(r, {{path, "path"}, {since, "since"}}); !all)
    return std::unexpected(all.error());
  return app;
}

Read<std::map<std::string, ManagedApp>> read_apps(Reader& r) {
  std::map<std::string, ManagedApp> apps;
  // A product id listed twice is no error: the later entry wins.
  auto read = r.object(
      "a map",
      [&](std::string_view id) -> Read<bool> {
        // Parsed in full before it is stored, so a faulty entry fails the file even if a later
        // duplicate would replace it.
        auto app = read_app(r);
        if (!app) return std::unexpected(app.error());
        apps.insert_or_assign(std::string(id), std::move(*app));
        return true;
      },
      json::Duplicates::later_wins);
  if (!read) return std::unexpected(read.error());
  return apps;
}

Read<PelloState> read_state(Reader& r) {
  PelloState state;
  bool schema = false, pello = false;
  auto read = unique_object(r, "struct PelloState", [&](std::string_view key) -> Read<bool> {
    // Any u32 passes here; pello_update_owner turns away 2 and above.
    if (key == "schema") return schema = true, take(r.u32(), state.schema);
    if (key == "pello") return pello = true, take(read_info(r), state.pello);
    if (key == "apps") return take(read_apps(r), state.apps);
    return false;
  });
  if (!read) return std::unexpected(read.error());
  if (auto all = require(r, {{schema, "schema"}, {pello, "pello"}}); !all)
    return std::unexpected(all.error());
  return state;
}

}  // namespace

std::expected<PelloState, std::string> parse_pello_state(std::string_view text) {
  auto state = json::read_document(text, read_state);
  if (!state) return std::unexpected(state.error().message);
  // The two error types differ, so the value is moved out by hand.
  return std::move(*state);
}

}  // namespace zembrot

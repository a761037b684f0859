/*
 * Reads "library.json" into a LibraryFile. Each struct has a table that pairs a member name with a
 * small function storing its value, and the tables nest: the file holds receipts and changes, a
 * change holds up to two receipts, and a receipt holds the backup, staged update, identity and
 * stamp. The first fault travels up as an error through each level, so nothing half read gets out.
 * The member names must stay the same as those in write.cpp, or a saved file no longer reads back
 * as it was.
 */
#include "catalog/fields.h"
#include "catalog/json.h"
#include "library/library.h"

namespace pello::library {
namespace {

using catalog::Field;
using catalog::into;
using catalog::optional_into;
using catalog::read_record;
using zembrot::json::Read;
using zembrot::json::Reader;

// This and the two readers below take a reader and a target, the shape that `optional_into` and
// `list_into` are given, so they serve both for plain members and as element readers.
Read<void> text(Reader& r, std::string& out) { return into(r.string(), out); }

Read<void> path(Reader& r, std::filesystem::path& out) {
  auto value = r.string();
  if (!value) return std::unexpected(value.error());
  out = std::filesystem::path(std::move(*value));
  return {};
}

// For the whole-second times. A stamp's `modified` is in nanoseconds and is read separately, so
// the two units don't share a reader.
Read<void> seconds(Reader& r, std::int64_t& out) { return into(r.i64(), out); }

Read<void> read_identity(Reader& r, Identity& out) {
  static const Field<Identity> fields[] = {
      {"size", true, [](Reader& r, Identity& i) { return into(r.u64(), i.size); }},
      {"signature", true, [](Reader& r, Identity& i) { return catalog::deserialize(r, i.signature); }},
  };
  return read_record(r, "struct Identity", fields, out);
}

// The time stays an integer all the way. Present-day nanosecond counts are around 1.7e18, far
// above 2^53 (about 9.0e15), where a double can no longer hold each integer; a rounded value would
// break the exact comparison of two stamps.
Read<void> read_stamp(Reader& r, Stamp& out) {
  static const Field<Stamp> fields[] = {
      {"size", true, [](Reader& r, Stamp& s) { return into(r.u64(), s.size); }},
      {"modified", true, [](Reader& r, Stamp& s) { return into(r.i64(), s.modified); }},
  };
  return read_record(r, "struct Stamp", fields, out);
}

// The last two members are marked false, unlike the first three: a backup may have no identity or
// stamp, and the fields then stay empty.
Read<void> read_backup(Reader& r, Backup& out) {
  static const Field<Backup> fields[] = {
      {"version", true, [](Reader& r, Backup& b) { return text(r, b.version); }},
      {"path", true, [](Reader& r, Backup& b) { return path(r, b.path); }},
      {"keptAt", true, [](Reader& r, Backup& b) { return seconds(r, b.keptAt); }},
      {"identity", false, [](Reader& r, Backup& b) { return optional_into(r, b.identity, read_identity); }},
      {"stamp", false, [](Reader& r, Backup& b) { return optional_into(r, b.stamp, read_stamp); }},
  };
  return read_record(r, "struct Backup", fields, out);
}

Read<void> read_staged(Reader& r, StagedUpdate& out) {
  static const Field<StagedUpdate> fields[] = {
      {"release", true, [](Reader& r, StagedUpdate& s) { return catalog::deserialize(r, s.release); }},
      {"path", true, [](Reader& r, StagedUpdate& s) { return path(r, s.path); }},
      {"stagedAt", true, [](Reader& r, StagedUpdate& s) { return seconds(r, s.stagedAt); }},
  };
  return read_record(r, "struct StagedUpdate", fields, out);
}

// Serves the entries of the receipts map as well as both receipts of a change, so a member added
// here is read in all three places. It also needs a line in the Receipt serializer in write.cpp;
// without one, the next save would drop the value.
Read<void> read_receipt(Reader& r, Receipt& out) {
  static const Field<Receipt> fields[] = {
      {"productId", true, [](Reader& r, Receipt& x) { return text(r, x.productId); }},
      {"path", true, [](Reader& r, Receipt& x) { return path(r, x.path); }},
      {"version", true, [](Reader& r, Receipt& x) { return text(r, x.version); }},
      {"installedAt", true, [](Reader& r, Receipt& x) { return seconds(r, x.installedAt); }},
      {"installedByPello", false, [](Reader& r, Receipt& x) { return into(r.boolean(), x.installedByPello); }},
      {"previous", false, [](Reader& r, Receipt& x) { return optional_into(r, x.previous, read_backup); }},
      {"badVersions", false,
       [](Reader& r, Receipt& x) { return catalog::list_into(r, x.badVersions, text); }},
      {"staged", false, [](Reader& r, Receipt& x) { return optional_into(r, x.staged, read_staged); }},
      {"relaunch", false, [](Reader& r, Receipt& x) { return into(r.boolean(), x.relaunch); }},
      {"identity", false, [](Reader& r, Receipt& x) { return optional_into(r, x.identity, read_identity); }},
      {"stamp", false, [](Reader& r, Receipt& x) { return optional_into(r, x.stamp, read_stamp); }},
  };
  return read_record(r, "struct Receipt", fields, out);
}

// The two optional paths reuse `path` as their element reader, so an absent `target` stays
// distinct from an empty path. `after` is read straight into its field because a change can't be
// without it.
Read<void> read_change(Reader& r, Change& out) {
  static const Field<Change> fields[] = {
      {"target", false, [](Reader& r, Change& c) { return optional_into(r, c.target, path); }},
      {"source", true, [](Reader& r, Change& c) { return path(r, c.source); }},
      {"kept", false, [](Reader& r, Change& c) { return optional_into(r, c.kept, path); }},
      {"before", false, [](Reader& r, Change& c) { return optional_into(r, c.before, read_receipt); }},
      {"after", true, [](Reader& r, Change& c) { return read_receipt(r, c.after); }},
  };
  return read_record(r, "struct Change", fields, out);
}

Read<void> read_changes(Reader& r, std::map<std::string, Change>& out) {
  return r.object("a map", [&](std::string_view productId) -> Read<bool> {
    // A new Change for each member, so optional fields absent from this one can't keep values from
    // the one before. It enters the map only once it has been read completely.
    Change change;
    if (auto done = read_change(r, change); !done) return std::unexpected(done.error());
    out.insert_or_assign(std::string(productId), std::move(change));
    return true;
  });
}

// Product ids are the member names. A name given twice is refused like any repeated
// member: which of two receipts is the real one can't be told.
Read<void> read_receipts(Reader& r, std::map<std::string, Receipt>& out) {
  return r.object("a map", [&](std::string_view productId) -> Read<bool> {
    Receipt receipt;
    if (auto done = read_receipt(r, receipt); !done) return std::unexpected(done.error());
    out.insert_or_assign(std::string(productId), std::move(receipt));
    return true;
  });
}

// No member is marked true here, so `{}` reads as a library with no receipts, no last check and
// zero failures.
Read<void> read_file(Reader& r, LibraryFile& out) {
  static const Field<LibraryFile> fields[] = {
      {"receipts", false, [](Reader& r, LibraryFile& l) { return read_receipts(r, l.receipts); }},
      {"installationId", false, [](Reader& r, LibraryFile& l) { return text(r, l.installationId); }},
      {"lastCheck", false,
       [](Reader& r, LibraryFile& l) { return optional_into(r, l.lastCheck, seconds); }},
      {"failures", false, [](Reader& r, LibraryFile& l) { return into(r.u32(), l.failures); }},
      {"changes", false, [](Reader& r, LibraryFile& l) { return read_changes(r, l.changes); }},
  };
  return read_record(r, "struct LibraryFile", fields, out);
}

}  // namespace

Read<LibraryFile> read_library(std::string_view text) {
  LibraryFile out;
  auto done = zembrot::json::read_document(text, [&](Reader& r) {
    // Only the engine writes this file, and never a name twice: a repeat inside a
    // member we skip is damage as well.
    r.refuse_repeats_in_skipped_values();
    // Has to follow the call above: the setting must be in place before the first member is
    // skipped.
    return read_file(r, out);
  });
  // `out` may already hold some receipts when a later member fails; they are dropped with it, so a
  // caller can't mistake part of a library for the whole.
  if (!done) return std::unexpected(done.error());
  return out;
}

}  // namespace pello::library

/*
 * Turns a LibraryFile into JSON text and saves it. Overloads of `serialize` build the tree from
 * the inside out, one object per struct, and ordered_json keeps members in the order they are
 * assigned, so the order of the statements is the order in the file. Empty optionals are written
 * as null and not left out. The text is complete before the save begins, so a library that can't
 * be written as JSON never reaches the disk.
 */
#include "catalog/json.h"
#include "catalog/save.h"
#include "library/library.h"

namespace pello::library {
namespace {

using nlohmann::ordered_json;

// Paths are written as their bytes; one that is not UTF-8 makes the dump throw, which
// drops that save.
ordered_json path_text(const std::filesystem::path& path) { return path.native(); }

ordered_json serialize(const Identity& i) {
  ordered_json j = ordered_json::object();
  j["size"] = i.size;
  j["signature"] = catalog::serialize(i.signature);
  return j;
}

ordered_json serialize(const Stamp& s) {
  ordered_json j = ordered_json::object();
  j["size"] = s.size;
  j["modified"] = s.modified;
  return j;
}

// `optional_of` needs this declaration for the `before` of a change. The overloads sit in an
// unnamed namespace, which argument-dependent lookup doesn't search, so the template sees only
// those declared above it.
ordered_json serialize(const Receipt& r);

template <class T>
ordered_json optional_of(const std::optional<T>& value) {
  return value ? serialize(*value) : ordered_json(nullptr);
}

ordered_json serialize(const Backup& b) {
  ordered_json j = ordered_json::object();
  j["version"] = b.version;
  j["path"] = path_text(b.path);
  j["keptAt"] = b.keptAt;
  j["identity"] = optional_of(b.identity);
  j["stamp"] = optional_of(b.stamp);
  return j;
}

ordered_json serialize(const StagedUpdate& s) {
  ordered_json j = ordered_json::object();
  j["release"] = catalog::serialize(s.release);
  j["path"] = path_text(s.path);
  j["stagedAt"] = s.stagedAt;
  return j;
}

ordered_json serialize(const Receipt& r) {
  ordered_json j = ordered_json::object();
  j["productId"] = r.productId;
  j["path"] = path_text(r.path);
  j["version"] = r.version;
  j["installedAt"] = r.installedAt;
  j["installedByPello"] = r.installedByPello;
  // Written out, as for `staged` below, because the Backup and StagedUpdate overloads come after
  // `optional_of` and so are not visible to it.
  j["previous"] = r.previous ? serialize(*r.previous) : ordered_json(nullptr);
  // Set before the loop so that an empty list is written as `[]`.
  j["badVersions"] = ordered_json::array();
  for (const auto& v : r.badVersions) j["badVersions"].push_back(v);
  j["staged"] = r.staged ? serialize(*r.staged) : ordered_json(nullptr);
  j["relaunch"] = r.relaunch;
  j["identity"] = optional_of(r.identity);
  j["stamp"] = optional_of(r.stamp);
  return j;
}

ordered_json serialize(const Change& c) {
  ordered_json j = ordered_json::object();
  j["target"] = c.target ? path_text(*c.target) : ordered_json(nullptr);
  j["source"] = path_text(c.source);
  j["kept"] = c.kept ? path_text(*c.kept) : ordered_json(nullptr);
  j["before"] = optional_of(c.before);
  j["after"] = serialize(c.after);
  return j;
}

ordered_json serialize(const LibraryFile& l) {
  ordered_json j = ordered_json::object();
  // Starts as an object so that an empty map gives `{}`; a default-made value would be null.
  ordered_json receipts = ordered_json::object();
  // std::map iterates in byte order, the order the file lists receipts in.
  for (const auto& [productId, receipt] : l.receipts) receipts[productId] = serialize(receipt);
  j["receipts"] = std::move(receipts);
  j["installationId"] = l.installationId;
  j["lastCheck"] = l.lastCheck ? ordered_json(*l.lastCheck) : ordered_json(nullptr);
  j["failures"] = l.failures;
  ordered_json changes = ordered_json::object();
  for (const auto& [productId, change] : l.changes) changes[productId] = serialize(change);
  j["changes"] = std::move(changes);
  return j;
}

}  // namespace

std::expected<std::string, std::string> write_library(const LibraryFile& library) {
  try {
    // Text that is not UTF-8 is found only here, when the dump throws, not while the tree is
    // built.
    return serialize(library).dump(2);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::expected<void, PelloError> save_library(const std::filesystem::path& path,
                                             const LibraryFile& library) {
  auto bytes = write_library(library);
  if (!bytes) return std::unexpected(PelloError::storage(bytes.error()));
  return catalog::save_document(path, *bytes);
}

}  // namespace pello::library

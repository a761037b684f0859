#pragma once
// The record of an install, update or rollback that changes the disk: saved before the
// first change, cleared with the last save (see library::Change), and the engine's own
// scratch that no record names.

#include <expected>
#include <string>
#include <vector>

#include "engine/inner.h"
#include "library/library.h"

namespace pello::engine {

// Records `change` for `productId` and saves the library. When the save fails the
// record is taken back out and the error returned: the caller must not touch the disk.
std::expected<void, PelloError> open_change(Inner& inner, const std::string& productId, library::Change change);

// What the disk says of a change whose operation failed, as a start after a crash would
// read it: the receipt the change ends with when its new copy is in place (its `after`,
// without a backup that isn't the version it names); else whether the copy it was to
// replace still stands at the target (so too when it had none). May read a copy whole to
// check its signature with `keys`: not under the state lock.
struct ChangeOnDisk {
  std::optional<library::Receipt> finished;
  bool replaced_copy_stands = false;
};
ChangeOnDisk change_on_disk(const std::string& productId, const library::Change& change,
                            const std::vector<UpdateKey>& keys);

// Finishes or undoes, by what is on disk, every change that a run of the engine left
// open (it was killed, or its disk filled, between the first step and the last save):
// the receipt becomes the one the disk bears out. May read a copy whole to check its
// signature with `keys`.
void settle_changes(library::LibraryFile& library, const std::vector<UpdateKey>& keys);

// Forgets the staged updates whose copy isn't there (or isn't whole), and the kept
// versions whose copy isn't there: a save that failed after its rename can leave one on
// record whose files the failed operation removed, and a kept copy removed by hand could
// only fail a rollback that the receipt would go on offering.
void forget_missing_copies(library::LibraryFile& library);

// Removes what no receipt names from "downloads", "staging" and "backups". Only an
// engine that has its data directory to itself may call it. Without `receipts_known`
// (a library was set aside, at this start or an earlier one, and its copy is still
// there) "staging" and "backups" stay whole: what those receipts and change records
// named can't be told from leftovers, a kept copy there may be the only one of its
// version, and the user may yet put the receipts back.
void remove_unreferenced(const Paths& paths, const library::LibraryFile& library, bool receipts_known);

// Keeps an apply counted (Inner::begin_apply) for as long as it lives.
class ApplyScope {
 public:
  explicit ApplyScope(Inner& inner) : inner_(inner.begin_apply() ? &inner : nullptr) {}
  ~ApplyScope() {
    if (inner_) inner_->end_apply();
  }
  ApplyScope(const ApplyScope&) = delete;
  ApplyScope& operator=(const ApplyScope&) = delete;
  // False when the engine object is already going: nothing may start.
  explicit operator bool() const { return inner_ != nullptr; }

 private:
  Inner* inner_;
};

}  // namespace pello::engine

#include "engine/changes.h"

#include <set>

#include "engine/identity.h"
#include "store/store.h"
#include "system/files.h"

namespace pello::engine {
namespace {

namespace fs = std::filesystem;

// Whether the change's new copy is in place.
bool change_done(const std::string& productId, const library::Change& change, const std::vector<UpdateKey>& keys) {
  if (change.target) {
    const library::Receipt& after = change.after;
    Holds placed = holds(Described{*change.target, after.version, after.stamp, after.identity}, productId, keys);
    if (placed != Holds::unknown) return placed == Holds::yes;
  }
  // Nothing tells the new copy from the old: the back-end moves the source into place as
  // its last step, so a source that is gone went there.
  std::error_code ec;
  return !fs::exists(fs::symlink_status(change.source, ec));
}

library::Receipt finished_receipt(const std::string& productId, library::Change change,
                                  const std::vector<UpdateKey>& keys) {
  library::Receipt after = std::move(change.after);
  // The copy kept for rollback was made before the new one went in; one that isn't
  // what it names is no backup.
  if (after.previous &&
      holds(Described{after.previous->path, after.previous->version, after.previous->stamp, after.previous->identity},
            productId, keys) == Holds::no)
    after.previous.reset();
  return after;
}

// Removes under `folder` everything that is neither in `keep` nor above something in it;
// folders left empty go too.
void prune(const fs::path& folder, const std::set<fs::path>& keep) {
  std::error_code ec;
  for (fs::directory_iterator entry(folder, ec), end; !ec && entry != end; entry.increment(ec)) {
    const fs::path path = entry->path().lexically_normal();
    if (keep.contains(path)) continue;
    bool above = false;
    for (const fs::path& kept : keep) above |= install::lies_within(kept, path);
    std::error_code kind;
    if (above && entry->is_directory(kind) && !entry->is_symlink(kind)) {
      prune(path, keep);
      continue;
    }
    (void)store::remove_all(path);
  }
}

}  // namespace

std::expected<void, PelloError> open_change(Inner& inner, const std::string& productId, library::Change change) {
  std::lock_guard writing(inner.writer_lock);
  FileWrites writes;
  {
    std::lock_guard hold(inner.state_lock);
    inner.state.library.changes.insert_or_assign(productId, std::move(change));
    inner.take_library(inner.state, writes);
  }
  auto saved = inner.write(std::move(writes));
  if (!saved) {
    std::lock_guard hold(inner.state_lock);
    inner.state.library.changes.erase(productId);
  }
  return saved;
}

ChangeOnDisk change_on_disk(const std::string& productId, const library::Change& change,
                            const std::vector<UpdateKey>& keys) {
  ChangeOnDisk out;
  if (!change.target) {
    out.replaced_copy_stands = true;
  } else if (change_done(productId, change, keys)) {
    out.finished = finished_receipt(productId, change, keys);
  } else {
    std::error_code ec;
    out.replaced_copy_stands = fs::exists(fs::symlink_status(*change.target, ec));
  }
  return out;
}

void settle_changes(library::LibraryFile& library, const std::vector<UpdateKey>& keys) {
  for (auto& [productId, change] : library.changes) {
    if (!change_done(productId, change, keys)) {
      if (change.before)
        library.receipts.insert_or_assign(productId, std::move(*change.before));
      else
        library.receipts.erase(productId);
      continue;
    }
    library.receipts.insert_or_assign(productId, finished_receipt(productId, std::move(change), keys));
  }
  library.changes.clear();
}

void forget_missing_copies(library::LibraryFile& library) {
  for (auto& [productId, receipt] : library.receipts) {
    if (receipt.previous && nothing_at(receipt.previous->path)) receipt.previous.reset();
    if (!receipt.staged) continue;
    std::optional<library::Stamp> stamp = stamp_of(receipt.staged->path);
    std::optional<library::Identity> identity = identity_of(receipt.staged->release);
    if (!stamp || (identity && stamp->size != identity->size)) receipt.staged.reset();
  }
}

void remove_unreferenced(const Paths& paths, const library::LibraryFile& library, bool receipts_known) {
  std::set<fs::path> staged, kept;
  for (const auto& [productId, receipt] : library.receipts) {
    if (receipt.staged) staged.insert(receipt.staged->path.lexically_normal());
    if (receipt.previous) kept.insert(receipt.previous->path.lexically_normal());
  }
  // A download never outlives the delivery that made it.
  (void)store::remove_all(paths.downloads);
  if (!receipts_known) return;
  prune(paths.staging, staged);
  prune(paths.backups, kept);
}

}  // namespace pello::engine

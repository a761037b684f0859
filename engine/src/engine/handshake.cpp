// Publishing "pello.json": which of the family's apps the manager updates, where each
// lives, on which channel, and for how long that claim holds if the manager stops.

#include <limits>

#include "catalog/enums.h"
#include "engine/inner.h"
#include "policy/channel.h"
#include "zembrot/handshake.h"
#include "zembrot/text.h"

namespace pello::engine {
namespace {

std::int64_t plus(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  return __builtin_add_overflow(a, b, &out) ? std::numeric_limits<std::int64_t>::max() : out;
}

}  // namespace

std::optional<std::filesystem::path> Inner::handshake_dir() const {
  if (config.handshakeDir) return std::filesystem::path(*config.handshakeDir);
  return zembrot::handshake_dir();
}

void Inner::take_handshake(const State& state, FileWrites& writes) const {
  std::optional<std::filesystem::path> dir = handshake_dir();
  if (!dir) return;
  const std::int64_t now = zembrot::now();

  // The manager's own receipt is left out only when the catalog names its listing.
  const std::string* own_id =
      state.catalog && state.catalog->pello ? &state.catalog->pello->id : nullptr;

  zembrot::PelloState record;
  record.schema = 1;
  // Text that is not UTF-8 can't be written as JSON; it is shown with replacement
  // characters rather than failing the whole file.
  record.pello.version = zembrot::lossy_utf8(config.pelloVersion);
  if (config.pelloPath) record.pello.path = zembrot::lossy_utf8(*config.pelloPath);
  record.pello.leaseUntil = plus(now, zembrot::kPelloLeaseSeconds);
  record.pello.updatedAt = now;
  for (const auto& [id, receipt] : state.library.receipts) {
    if (own_id && *own_id == id) continue;
    record.apps.emplace(id, zembrot::ManagedApp{zembrot::lossy_path(receipt.path),
                                                receipt.installedAt,
                                                std::string(catalog::json_name(policy::channel_for(state, id))),
                                                policy::automatic_updates(state.settings, id)});
  }

  writes.handshake = FileWrites::Handshake{*dir / zembrot::kPelloFileName, std::move(record)};
}

}  // namespace pello::engine

/*
 * Keeps the table of sessions bounded and tied to their clients. Opening makes room before it
 * inserts, while touching and removing first compare the owner, so one client can't act on
 * another's session. The public methods take the lock themselves; `evict_oldest` takes none and
 * relies on its caller holding it.
 */
#include "server/sessions.h"

#include <algorithm>

namespace zembrot::local_server {

void Sessions::open(std::string id, std::string client_id, std::chrono::steady_clock::time_point now) {
  std::lock_guard hold(lock_);
  const auto owned = static_cast<std::size_t>(
      std::count_if(table_.begin(), table_.end(), [&](const auto& entry) { return entry.second.client_id == client_id; }));
  // This runs first because it also frees a slot in the whole table: with 256 sessions, 16 of them
  // this client's, it leaves 255 and the second eviction is skipped.
  if (owned >= max_per_client) sessions::evict_oldest(table_, client_id);
  if (table_.size() >= max_total) sessions::evict_oldest(table_, std::nullopt);
  table_.insert_or_assign(std::move(id), Session{std::move(client_id), now});
}

bool Sessions::touch(const std::string& id, std::string_view client_id, std::chrono::steady_clock::time_point now) {
  std::lock_guard hold(lock_);
  auto found = table_.find(id);
  // An unknown id and another client's session give the same false, so the caller can't tell them
  // apart.
  if (found == table_.end() || found->second.client_id != client_id) return false;
  found->second.last_used = now;
  return true;
}

bool Sessions::remove(const std::string& id, std::string_view client_id) {
  std::lock_guard hold(lock_);
  auto found = table_.find(id);
  if (found == table_.end() || found->second.client_id != client_id) return false;
  table_.erase(found);
  return true;
}

namespace sessions {

void evict_oldest(Sessions::Table& table, std::optional<std::string_view> client_id) {
  auto oldest = table.end();
  for (auto it = table.begin(); it != table.end(); ++it) {
    if (client_id && it->second.client_id != *client_id) continue;
    if (oldest == table.end() || it->second.last_used < oldest->second.last_used) oldest = it;
  }
  if (oldest != table.end()) table.erase(oldest);
}

}  // namespace sessions
}  // namespace zembrot::local_server

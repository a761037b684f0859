#pragma once
// The MCP session table: which client owns each open session, and when it was last used.
// Opening and using sessions belongs to the MCP transport; revocation and stop only ever
// remove them.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zembrot::local_server {

class Sessions {
 public:
  struct Session {
    std::string client_id;
    std::chrono::steady_clock::time_point last_used;
  };

  using Table = std::unordered_map<std::string, Session>;
  static constexpr std::size_t max_per_client = 16;
  static constexpr std::size_t max_total = 256;

  void insert(std::string id, Session session) {
    std::lock_guard hold(lock_);
    table_.insert_or_assign(std::move(id), std::move(session));
  }

  // Opens a session as one step under the lock: the client's least recently used session
  // goes when it already has 16, then the table's when it holds 256, so the new one is
  // never the one evicted.
  void open(std::string id, std::string client_id, std::chrono::steady_clock::time_point now);

  // True when the session exists and is the client's; it then counts as used `now`.
  bool touch(const std::string& id, std::string_view client_id, std::chrono::steady_clock::time_point now);

  // Removes the session when it is the client's; false when there is no such session of
  // this client (another client's session stays).
  bool remove(const std::string& id, std::string_view client_id);

  // Ends every session of the client (its revocation).
  void remove_client(std::string_view client_id) {
    std::lock_guard hold(lock_);
    std::erase_if(table_, [&](const auto& entry) { return entry.second.client_id == client_id; });
  }

  void clear() {
    std::lock_guard hold(lock_);
    table_.clear();
  }

  std::size_t size() const {
    std::lock_guard hold(lock_);
    return table_.size();
  }

 private:
  mutable std::mutex lock_;
  Table table_;
};

namespace sessions {

// Removes the least recently used session among the client's (or among all, with none);
// between equal instants the first met in iteration order goes.
void evict_oldest(Sessions::Table& table, std::optional<std::string_view> client_id);

}  // namespace sessions
}  // namespace zembrot::local_server

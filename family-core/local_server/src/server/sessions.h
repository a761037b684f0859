#pragma once
// The MCP session table: which client owns each open session, and when it was last used.
// Opening and using sessions belongs to the MCP transport; revocation and stop only ever
// remove them.

#include <chrono>
#include <cstddef>
#include <mutex>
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

  void insert(std::string id, Session session) {
    std::lock_guard hold(lock_);
    table_.insert_or_assign(std::move(id), std::move(session));
  }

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
  std::unordered_map<std::string, Session> table_;
};

}  // namespace zembrot::local_server

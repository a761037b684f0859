#pragma once
// The automation clients: loaded once from the host's store, created with a token that is
// shown once and kept only as its SHA-256 digest, listed, revoked, and found again from a
// request's bearer token.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "callbacks.h"
#include "zembrot/local_server.h"

namespace zembrot::local_server {

using TokenHash = std::array<std::uint8_t, 32>;

// Four lower-case letters and an underscore begin every token this server issues, so a
// token of another kind is refused before any hashing.
inline constexpr std::string_view token_prefix = "zlat_";
inline constexpr std::size_t max_clients = 64;

struct Client {
  std::string id;
  std::string name;
  std::vector<std::string> scopes;  // byte order, no duplicates
  std::int64_t created_at = 0;
  TokenHash token_hash{};
  // Unix seconds of the last successful authentication; 0 = not since the server was built.
  std::atomic<std::uint64_t> last_used{0};

  bool has_scope(std::string_view scope) const;
  Caller caller() const;
};

class Clients {
 public:
  // Asks the store once. A stored client whose hash isn't canonical Base64url of 32 bytes
  // is skipped; everything else is taken as stored (no limit on the count here).
  static std::expected<std::unique_ptr<Clients>, std::string> load(std::shared_ptr<ClientStore> store);

  // Checks the name and scopes (before any lock), then under the change lock: the count,
  // the id and token, the store's save, and the append.
  std::expected<LocalNewClient, LocalServerError> create(std::string_view name, std::vector<std::string> scopes,
                                                         const std::set<std::string>& known_scopes);

  // The client whose token this is (the last one in list order if several match), with
  // its last use set to `now`; none for anything else. Every client is compared in full
  // whatever matches, so the time taken says nothing about the token.
  std::shared_ptr<Client> authenticate(std::string_view token, std::uint64_t now) const;

  // Sorted by creation time; clients of the same second keep their list order.
  std::vector<LocalClient> list() const;

  // Asks the store to delete the id, then drops every client with that id. An unknown id
  // is no error. A failure is the store's message; nothing changed then.
  std::expected<void, std::string> revoke(std::string_view id);

  std::size_t size() const;
  // How many tokens authentication has hashed: lets tests see that a token of the wrong
  // form is refused before any work.
  std::uint64_t hashes_made() const { return hashes_made_.load(); }

 private:
  explicit Clients(std::shared_ptr<ClientStore> store) : store_(std::move(store)) {}

  std::shared_ptr<ClientStore> store_;
  mutable std::shared_mutex list_lock_;
  std::vector<std::shared_ptr<Client>> list_;
  // Serialises creations and revocations across their store calls; the list lock is
  // never held across a store call, so authentication goes on meanwhile.
  std::mutex change_lock_;
  mutable std::atomic<std::uint64_t> hashes_made_{0};
};

namespace clients {

// `n` random bytes in unpadded Base64url; the errno value when the random source fails.
std::expected<std::string, int> random_base64url(std::size_t n);
// SHA-256 of the token's bytes.
TokenHash hash_token(std::string_view token);
// 1 to 64 characters once trimmed, no C0, DEL or C1 control; none when the name fails.
std::optional<std::string> checked_name(std::string_view name);

}  // namespace clients
}  // namespace zembrot::local_server

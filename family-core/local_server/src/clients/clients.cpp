/*
 * Keeps the client list in memory in step with the host's store and matches bearer tokens against
 * it. load fills the list; create and revoke change the store first and the list only once that
 * succeeded. Both hold change_lock_ throughout and take list_lock_ just for the moments they touch
 * the list, which authenticate, list and size read under a shared lock. Entries are shared
 * pointers, so a client handed out by authenticate stays valid after it is revoked.
 */
#include "clients/clients.h"

#include <sodium.h>

#include <algorithm>

#include "zembrot/base64url.h"
#include "zembrot/handshake.h"
#include "zembrot/random.h"
#include "zembrot/text.h"

namespace zembrot::local_server {

namespace {

constexpr std::size_t kMaxNameCharacters = 64;
constexpr std::size_t kMinTokenBytes = 5;
constexpr std::size_t kMaxTokenBytes = 256;
constexpr const char* kNameMessage = "the name must be 1 to 64 characters, without control characters";

// C0 controls, DEL, and C1 controls (U+0080 to U+009F, encoded as C2 80 to C2 9F).
bool has_control_character(std::string_view utf8) {
  // Scanning bytes instead of scalars is enough: in valid UTF-8, which checked_name establishes
  // first, C2 occurs only as a lead byte.
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x20 || c == 0x7f) return true;
    if (c == 0xc2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) <= 0x9f) return true;
  }
  return false;
}

std::optional<TokenHash> decode_hash(std::string_view text) {
  auto bytes = base64url::decode(text);
  // The length must be exactly 32 bytes, because authenticate compares that many without looking
  // at a size.
  if (!bytes || bytes->size() != TokenHash{}.size()) return std::nullopt;
  TokenHash hash;
  std::copy(bytes->begin(), bytes->end(), hash.begin());
  return hash;
}

}  // namespace

bool Client::has_scope(std::string_view scope) const {
  return std::find(scopes.begin(), scopes.end(), scope) != scopes.end();
}

Caller Client::caller() const { return Caller{id, name, scopes}; }

namespace clients {

std::expected<std::string, int> random_base64url(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  if (auto filled = random_bytes(bytes); !filled) return std::unexpected(filled.error());
  std::string text = base64url::encode(bytes);
  // The raw bytes are wiped here; the returned text holds the same secret and is the caller's to
  // wipe.
  sodium_memzero(bytes.data(), bytes.size());
  return text;
}

TokenHash hash_token(std::string_view token) {
  TokenHash hash;
  crypto_hash_sha256(hash.data(), reinterpret_cast<const unsigned char*>(token.data()), token.size());
  return hash;
}

std::optional<std::string> checked_name(std::string_view name) {
  if (!is_valid_utf8(name)) return std::nullopt;
  // Trimming comes before counting, so surrounding white space doesn't use up the limit. The count
  // is of scalars, not bytes: 64 two-byte letters, 128 bytes in all, are accepted.
  std::string trimmed = trim_white_space(name);
  std::size_t characters = scalar_count(trimmed);
  if (characters < 1 || characters > kMaxNameCharacters || has_control_character(trimmed)) return std::nullopt;
  return trimmed;
}

}  // namespace clients

std::expected<std::unique_ptr<Clients>, std::string> Clients::load(std::shared_ptr<ClientStore> store) {
  auto records = store->load();
  if (!records) return std::unexpected(std::move(records.error()));
  // The constructor is private, which rules out std::make_unique. No lock is needed while filling
  // the list, since nobody else has the object yet.
  std::unique_ptr<Clients> clients(new Clients(std::move(store)));
  for (auto& record : *records) {
    auto hash = decode_hash(record.token_hash);
    if (!hash) continue;  // unusable: no token could ever match it
    auto client = std::make_shared<Client>();
    client->id = std::move(record.id);
    client->name = std::move(record.name);
    client->scopes = std::move(record.scopes);
    client->created_at = record.created_at;
    client->token_hash = *hash;
    clients->list_.push_back(std::move(client));
  }
  return clients;
}

std::expected<LocalNewClient, LocalServerError> Clients::create(std::string_view name, std::vector<std::string> scopes,
                                                                const std::set<std::string>& known_scopes) {
  // Read before waiting for the lock, so a creation that waited can be appended after one with a
  // later time; list() sorts for that reason.
  const std::int64_t created_at = zembrot::now();
  auto trimmed = clients::checked_name(name);
  if (!trimmed) return std::unexpected(LocalServerError::invalidClient(kNameMessage));
  // std::unique drops only adjacent duplicates, so the sort has to come first: {b, a, b} becomes
  // {a, b}. It also gives Client::scopes its promised order.
  std::sort(scopes.begin(), scopes.end());
  scopes.erase(std::unique(scopes.begin(), scopes.end()), scopes.end());
  if (scopes.empty()) return std::unexpected(LocalServerError::invalidClient("grant at least one scope"));
  for (const auto& scope : scopes)
    if (!known_scopes.contains(scope))
      return std::unexpected(LocalServerError::invalidClient("unknown scope `" + lossy_utf8(scope) + "`"));

  // Held until the append, so the count checked below can't go stale: with 63 clients, two
  // simultaneous creations can't both pass.
  std::lock_guard change(change_lock_);
  {
    std::shared_lock read(list_lock_);
    if (list_.size() >= max_clients) return std::unexpected(LocalServerError::tooManyClients());
  }
  auto id_text = clients::random_base64url(16);
  if (!id_text) return std::unexpected(LocalServerError::internal(os_error_text(id_text.error())));
  auto secret = clients::random_base64url(32);
  if (!secret) return std::unexpected(LocalServerError::internal(os_error_text(secret.error())));

  auto client = std::make_shared<Client>();
  client->id = "lcl_" + *id_text;
  client->name = std::move(*trimmed);
  client->scopes = std::move(scopes);
  client->created_at = created_at;
  // The digest covers the whole token, prefix included, just as authenticate hashes it. 32 random
  // bytes encode to 43 characters, so a token is 48 characters long.
  std::string token = std::string(token_prefix) + *secret;
  sodium_memzero(secret->data(), secret->size());
  client->token_hash = clients::hash_token(token);

  ClientRecord record{.id = client->id,
                      .name = client->name,
                      .scopes = client->scopes,
                      .token_hash = base64url::encode(std::span<const std::uint8_t>(client->token_hash)),
                      .created_at = created_at};
  // Saving comes before the append, so a failed save leaves the list as it was and the new token
  // never becomes usable.
  if (auto saved = store_->save(record); !saved) {
    sodium_memzero(token.data(), token.size());
    return std::unexpected(LocalServerError::store(std::move(saved.error())));
  }
  {
    std::unique_lock write(list_lock_);
    list_.push_back(client);
  }
  return LocalNewClient{.id = client->id, .name = client->name, .scopes = client->scopes, .token = std::move(token)};
}

std::shared_ptr<Client> Clients::authenticate(std::string_view token, std::uint64_t now) const {
  // The lower bound is the length of the prefix itself; the upper one limits how much a request
  // can make the server hash.
  if (token.size() < kMinTokenBytes || token.size() > kMaxTokenBytes || !token.starts_with(token_prefix))
    return nullptr;
  hashes_made_.fetch_add(1, std::memory_order_relaxed);
  const TokenHash digest = clients::hash_token(token);
  std::shared_ptr<Client> found;
  {
    std::shared_lock read(list_lock_);
    // Every client is compared in full, and the choice is made without a branch on the
    // comparison: the index of the last match, plus one, or 0.
    std::size_t chosen = 0;
    for (std::size_t i = 0; i < list_.size(); ++i) {
      std::size_t equal = static_cast<std::size_t>(crypto_verify_32(digest.data(), list_[i]->token_hash.data()) == 0);
      // Unsigned wrap-around turns 1 into all ones and 0 into zero. A match at index 2 sets
      // `chosen` to 3, a mismatch keeps its value, and 3 later selects list_[2].
      std::size_t mask = 0 - equal;
      chosen = (chosen & ~mask) | ((i + 1) & mask);
    }
    if (chosen != 0) found = list_[chosen - 1];
  }
  // Works without the list lock because the field is atomic and `found` keeps the client alive;
  // relaxed order suffices as no other data depends on it.
  if (found) found->last_used.store(now, std::memory_order_relaxed);
  return found;
}

std::vector<LocalClient> Clients::list() const {
  std::vector<LocalClient> summaries;
  {
    std::shared_lock read(list_lock_);
    summaries.reserve(list_.size());
    for (const auto& client : list_) {
      std::uint64_t used = client->last_used.load(std::memory_order_relaxed);
      summaries.push_back(LocalClient{
          .id = client->id,
          .name = client->name,
          .scopes = client->scopes,
          .createdAt = client->created_at,
          .lastUsedAt = used > 0 ? std::optional<std::int64_t>(static_cast<std::int64_t>(used)) : std::nullopt});
    }
  }
  // Sorts the copies after the lock is released, so authentication and changes don't wait for it.
  std::stable_sort(summaries.begin(), summaries.end(),
                   [](const LocalClient& a, const LocalClient& b) { return a.createdAt < b.createdAt; });
  return summaries;
}

std::expected<void, std::string> Clients::revoke(std::string_view id) {
  std::lock_guard change(change_lock_);
  // The store goes first: if it fails, the list is untouched and the client's token still
  // authenticates.
  if (auto deleted = store_->delete_(id); !deleted) return std::unexpected(std::move(deleted.error()));
  std::unique_lock write(list_lock_);
  std::erase_if(list_, [&](const std::shared_ptr<Client>& client) { return client->id == id; });
  return {};
}

std::size_t Clients::size() const {
  std::shared_lock read(list_lock_);
  return list_.size();
}

}  // namespace zembrot::local_server

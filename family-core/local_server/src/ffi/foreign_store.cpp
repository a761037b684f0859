/*
 * Lets the core load, save and delete client records through the host's store. Each operation runs
 * inside host_call, and settle folds the two ways it can fail, a thrown exception and a declared
 * error, into one error text. Records are converted between the core's type and the host's in both
 * directions, but only loaded ones are checked for UTF-8.
 */
#include "ffi/adaptors.h"
#include "ffi/host_call.h"
#include "zembrot/text.h"

namespace zembrot::ffi::local_server {

namespace {

// A stored client must come back as text the core can write out again.
std::optional<std::string> undecodable_field(const LocalStoredClient& client) {
  // The first bad field decides the name in the error; the bad bytes themselves are never quoted.
  if (!is_valid_utf8(client.id)) return "id";
  if (!is_valid_utf8(client.name)) return "name";
  for (const auto& scope : client.scopes)
    if (!is_valid_utf8(scope)) return "scope";
  if (!is_valid_utf8(client.tokenHash)) return "token hash";
  return std::nullopt;
}

LocalStoredClient stored_client(const core::ClientRecord& record) {
  return LocalStoredClient{.id = record.id,
                           .name = record.name,
                           .scopes = record.scopes,
                           .tokenHash = record.token_hash,
                           .createdAt = record.created_at};
}

// Declared errors carry the store's message; anything thrown, its own text.
template <class T>
std::expected<T, std::string> settle(std::expected<std::expected<T, LocalStoreError>, std::string> called) {
  // The outer layer is empty when the host threw, the inner one when it returned a declared error.
  // The outer must be tested first, since the inner exists only if the call returned.
  if (!called) return std::unexpected(std::move(called.error()));
  if (!*called) return std::unexpected(std::move(called->error().message));
  if constexpr (std::is_void_v<T>) return {};
  else return std::move(**called);
}

}  // namespace

std::expected<std::vector<core::ClientRecord>, std::string> ForeignStore::load() {
  auto loaded = settle<std::vector<LocalStoredClient>>(host_call([&] { return store_->loadClients(); }));
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  std::vector<core::ClientRecord> records;
  records.reserve(loaded->size());
  for (auto& client : *loaded) {
    // One undecodable client fails the whole load, so the core never works from a partial list.
    if (auto field = undecodable_field(client))
      return std::unexpected("the client store returned a client whose " + *field + " isn't valid UTF-8");
    records.push_back(core::ClientRecord{.id = std::move(client.id),
                                         .name = std::move(client.name),
                                         .scopes = std::move(client.scopes),
                                         .token_hash = std::move(client.tokenHash),
                                         .created_at = client.createdAt});
  }
  return records;
}

std::expected<void, std::string> ForeignStore::save(const core::ClientRecord& record) {
  return settle<void>(host_call([&] { return store_->saveClient(stored_client(record)); }));
}

std::expected<void, std::string> ForeignStore::delete_(std::string_view id) {
  return settle<void>(host_call([&] { return store_->deleteClient(std::string(id)); }));
}

}  // namespace zembrot::ffi::local_server

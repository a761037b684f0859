/*
 * Keeps secrets in a map held only in memory, with every method after construction taking the same
 * lock, so calls from several threads run one at a time and callers get copies, not references
 * into the map.
 */
#include "zembrot/kit/secure_store.h"

namespace zembrot::kit {

InMemorySecureStore::InMemorySecureStore(std::map<std::string, Bytes, std::less<>> items)
    : items_(std::move(items)) {}

std::optional<Bytes> InMemorySecureStore::data(std::string_view key) {
  std::lock_guard guard(lock_);
  if (auto it = items_.find(key); it != items_.end()) return it->second;
  return std::nullopt;
}

void InMemorySecureStore::setData(std::span<const std::uint8_t> bytes, std::string_view key) {
  std::lock_guard guard(lock_);
  items_.insert_or_assign(std::string(key), Bytes(bytes.begin(), bytes.end()));
}

void InMemorySecureStore::removeData(std::string_view key) {
  std::lock_guard guard(lock_);
  // Removing an absent key does nothing.
  if (auto it = items_.find(key); it != items_.end()) items_.erase(it);
}

std::set<std::string> InMemorySecureStore::keys() const {
  std::lock_guard guard(lock_);
  std::set<std::string> keys;
  for (const auto& [key, bytes] : items_) keys.insert(key);
  return keys;
}

}  // namespace zembrot::kit

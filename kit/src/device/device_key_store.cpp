/*
 * Keeps one device key per account in a SecureStore and makes a new one when none can be loaded. A
 * key is written as a small JSON item of its protection and private bytes, and load rebuilds it
 * from that. Both ways of creating a key take the account's creation lock and then call
 * createLocked, which relies on its caller for that. Temporary copies of the private bytes are
 * overwritten once the key or the stored item has been made from them.
 */
#include <map>
#include <mutex>
#include <utility>

#include "zembrot/kit/device_key.h"
#include "zembrot/kit/log.h"

namespace zembrot::kit {

namespace {

// The stored item: {"protection": raw value, "key": standard Base64 of the key bytes}.
struct Stored {
  DeviceKey::Protection protection = DeviceKey::Protection::software;
  Bytes key;

  nlohmann::ordered_json encodeJSON() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["protection"] = std::string(name(protection));
    object["key"] = JSONCoding::data(key);
    return object;
  }

  // Both members are required, and the flags tell a missing one from one that holds its default
  // value. The index from variant follows the order of the list, so 0 is secureEnclave; reordering
  // the list means changing the test below it.
  static json::Read<Stored> decodeJSON(json::Reader& reader) {
    Stored stored;
    bool hasProtection = false, hasKey = false;
    auto read = reader.object("struct Stored", [&](std::string_view member) -> json::Read<bool> {
      if (member == "protection") {
        auto which = reader.variant({"secureEnclave", "software"});
        if (!which) return std::unexpected(which.error());
        stored.protection =
            *which == 0 ? DeviceKey::Protection::secureEnclave : DeviceKey::Protection::software;
        return hasProtection = true;
      }
      if (member == "key") {
        auto bytes = JSONCoding::readData(reader);
        if (!bytes) return std::unexpected(bytes.error());
        stored.key = std::move(*bytes);
        return hasKey = true;
      }
      return false;
    });
    if (!read) return std::unexpected(read.error());
    if (!hasProtection) return std::unexpected(reader.missing_field("protection"));
    if (!hasKey) return std::unexpected(reader.missing_field("key"));
    return stored;
  }
};

// One lock per (store object, account), for the life of the process: creating a key is
// "look, then make and store", and two callers doing that at once would each answer a
// key of their own while only the last one written stays stored.
std::mutex& creationLock(const SecureStore* store, const std::string& account) {
  // This lock guards only the table lookup and is released on return, so creating a key for one
  // account doesn't hold up another. Entries are never erased and each mutex has its own heap
  // allocation, so the returned reference stays valid as the table grows.
  static std::mutex tableLock;
  static std::map<std::pair<const SecureStore*, std::string>, std::unique_ptr<std::mutex>> table;
  std::lock_guard guard(tableLock);
  auto& entry = table[{store, account}];
  if (!entry) entry = std::make_unique<std::mutex>();
  return *entry;
}

}  // namespace

DeviceKeyStore::DeviceKeyStore(std::shared_ptr<SecureStore> store, std::string account,
                               bool secureEnclaveAvailable)
    : store_(std::move(store)),
      account_(std::move(account)),
      secureEnclaveAvailable_(secureEnclaveAvailable) {}

// Separates two outcomes: nothing stored answers an empty optional, while an item that yields no
// key throws unreadableStoredKey. loadOrCreate depends on the difference to log the second case.
std::optional<DeviceKey> DeviceKeyStore::load() const {
  auto stored = store_->value<Stored>(account_);
  if (!stored) return std::nullopt;
  std::optional<DeviceKey> key;
  // A Secure Enclave item cannot be restored without one.
  if (stored->protection == DeviceKey::Protection::software) key = DeviceKey::software(stored->key);
  // The key holds its own copy of the scalar by now, so this one can be overwritten.
  std::fill(stored->key.begin(), stored->key.end(), 0);
  if (!key) throw DeviceKeyError::unreadableStoredKey();
  return key;
}

// The lock spans both the look and the creation. An unreadable item is replaced by a new key, so
// the device's public key and thumbprint change; other errors pass through and leave the stored
// item alone.
DeviceKey DeviceKeyStore::loadOrCreate() const {
  std::lock_guard guard(creationLock(store_.get(), account_));
  try {
    if (auto key = load()) return *key;
  } catch (const DeviceKeyError& error) {
    if (error.kind() != DeviceKeyError::Kind::unreadableStoredKey) throw;
    Logger::zembrot().error("The stored device key is unreadable; creating a new one.");
  }
  return createLocked();
}

DeviceKey DeviceKeyStore::create() const {
  std::lock_guard guard(creationLock(store_.get(), account_));
  return createLocked();
}

// The caller must already hold the account's creation lock; std::mutex isn't recursive, so taking
// it again here would deadlock.
DeviceKey DeviceKeyStore::createLocked() const {
  std::optional<DeviceKey> key;
  if (secureEnclaveAvailable_) {
    try {
      key = DeviceKey::secureEnclave();
    } catch (const std::exception& error) {
      Logger::zembrot().error(
          std::string("Secure Enclave key creation failed; using a software key: ") + error.what());
    }
  }
  if (!key) key = DeviceKey::software();
  Stored stored{key->protection(), key->rawRepresentation()};
  // Stored before it is returned: if the write throws, no caller gets a key that would be gone at
  // the next load.
  store_->setValue(stored, account_);
  std::fill(stored.key.begin(), stored.key.end(), 0);
  return *key;
}

void DeviceKeyStore::remove() const { store_->removeData(account_); }

}  // namespace zembrot::kit

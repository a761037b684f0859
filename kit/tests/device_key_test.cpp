// The device key: keys OpenSSL's command line made, signatures WebCrypto judges, the
// stored item's forms, and creation from several threads at once.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "support/jose_peer.h"
#include "zembrot/kit.h"
#include "zembrot/kit/device_key.h"
#include "zembrot/thumbprint.h"

namespace zembrot::kit {
namespace {

namespace fs = std::filesystem;

// Takes two digits per byte, so "04ff" gives 04 and ff. An unpaired last digit is ignored, and
// empty text gives no bytes.
Bytes fromHex(std::string_view hex) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return bytes;
}

std::string standardBase64(const Bytes& bytes) { return JSONCoding::data(bytes).get<std::string>(); }

// Spells the stored form by hand, with protection before key and no spaces. One test compares it
// byte for byte with what the store wrote, so a change of member order or spacing would show
// there.
std::string item(std::string_view protection, const Bytes& key) {
  return std::string(R"({"protection":")") + std::string(protection) + R"(","key":")" +
         standardBase64(key) + R"("})";
}

// Keeps log entries for later checks. Both methods take the same non-recursive lock, so messages()
// must not be called while holding it; it returns a copy, so its result stays valid if more
// entries arrive.
class RecordingSink final : public LogSink {
 public:
  void write(const LogEntry& entry) override {
    std::lock_guard guard(lock);
    entries.push_back(entry);
  }
  std::vector<std::string> messages() {
    std::lock_guard guard(lock);
    std::vector<std::string> all;
    for (const auto& e : entries) all.push_back(e.message);
    return all;
  }
  std::mutex lock;
  std::vector<LogEntry> entries;
};

// Installs a fresh sink for one scope and removes it on exit, so messages from later tests don't
// land in it. The sink member is initialized before the constructor body hands it over.
struct SinkInPlace {
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  SinkInPlace() { setLogSink(sink); }
  ~SinkInPlace() { setLogSink(nullptr); }
};

// A scalar and the public point as `openssl ec -text` prints them for a key that
// `openssl ecparam -genkey` made.
struct OpensslKey {
  Bytes scalar, point;
};

// Makes a key pair with the openssl command and reads back the scalar as 32 bytes and the point as
// x followed by y, 64 bytes, the layout that rawRepresentation() is compared with.
OpensslKey opensslKey(const fs::path& dir, int index) {
  fs::path pem = dir / ("key" + std::to_string(index) + ".pem");
  fs::path text = dir / ("key" + std::to_string(index) + ".txt");
  std::string make = "openssl ecparam -name prime256v1 -genkey -noout -out '" + pem.string() +
                     "' && openssl ec -in '" + pem.string() + "' -text -noout > '" +
                     text.string() + "' 2>/dev/null";
  EXPECT_EQ(std::system(make.c_str()), 0);
  std::ifstream in(text);
  // Points at the string that collects digits at the moment, or is null outside the two sections
  // of interest.
  std::string line, priv, pub, *into = nullptr;
  // The "priv:" and "pub:" headings select a target, the indented lines below them hold the bytes,
  // and any other unindented line ends the section.
  while (std::getline(in, line)) {
    if (line.starts_with("priv:")) into = &priv;
    else if (line.starts_with("pub:")) into = &pub;
    else if (!line.starts_with(" ")) into = nullptr;
    else if (into) {
      // Drops indentation and colons: "    04:a1" contributes 04a1.
      for (char c : line)
        if (std::isxdigit(static_cast<unsigned char>(c))) *into += c;
    }
  }
  OpensslKey key{fromHex(priv), fromHex(pub)};
  // The scalar is printed with a leading zero byte when its top bit is set.
  while (key.scalar.size() > 32 && key.scalar.front() == 0) key.scalar.erase(key.scalar.begin());
  while (key.scalar.size() < 32) key.scalar.insert(key.scalar.begin(), 0);
  // An uncompressed point is a 04 byte and two 32-byte coordinates, 65 in total. The prefix is
  // checked and then removed.
  EXPECT_EQ(key.point.size(), 65u);
  EXPECT_EQ(key.point.front(), 0x04);
  key.point.erase(key.point.begin());
  return key;
}

TEST(DeviceKey, OpensslScalarsLoadAsTheirPointsAndSignaturesSatisfyWebCrypto) {
  char pattern[] = "/tmp/zembrot-device-key-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  fs::path dir = pattern;

  // Signatures from all keys are collected and judged in one call at the end. The labels grow in
  // step, so labels[i] describes signatures[i].
  nlohmann::json signatures = nlohmann::json::array();
  std::vector<std::string> labels;
  auto addSignatures = [&](const DeviceKey& key, std::string label) {
    auto jwk = key.publicJWK();
    // The empty message is included as an edge case; four keys with two messages each make eight
    // signatures.
    for (std::string_view data : {std::string_view(""), std::string_view("GET /v1/sync")}) {
      Bytes signature = key.sign(data);
      // The raw form, r and s at 32 bytes each, rather than the variable-length DER form.
      EXPECT_EQ(signature.size(), 64u);
      EXPECT_TRUE(key.publicKey().isValidSignature(signature, bytesOf(data)));
      EXPECT_FALSE(key.publicKey().isValidSignature(signature, bytesOf("other")));
      // Carries a second, altered message too, so that the judge can show it rejects the signature
      // for data that wasn't signed.
      signatures.push_back({{"x", jwk.x},
                            {"y", jwk.y},
                            {"signature", Base64URL::encode(signature)},
                            {"data", Base64URL::encode(data)},
                            {"other", Base64URL::encode(std::string(data) + "!")}});
      labels.push_back(label + " over \"" + std::string(data) + "\"");
    }
    EXPECT_TRUE(key.provesPossession());
    // 32 bytes are 256 bits, which take 43 base64url characters without padding. A shorter result
    // would mean that a coordinate's leading zero bytes were lost.
    EXPECT_EQ(jwk.x.size(), 43u);
    EXPECT_EQ(jwk.y.size(), 43u);
    EXPECT_EQ(key.thumbprint(),
              jwk_thumbprint(zembrot::DevicePublicJwk::p256(jwk.x, jwk.y)));
    EXPECT_EQ(key.publicJWK().members(),
              (std::map<std::string, std::string>{{"kty", "EC"}, {"crv", "P-256"}, {"x", jwk.x}, {"y", jwk.y}}));
  };

  for (int i = 0; i < 3; ++i) {
    OpensslKey made = opensslKey(dir, i);
    auto store = std::make_shared<InMemorySecureStore>();
    // Planting the item in the store sends OpenSSL's scalar through the normal loading path, and
    // the point computed from it must match the one OpenSSL printed.
    store->setData(bytesOf(item("software", made.scalar)), "device-key");
    DeviceKeyStore keys(store, "device-key", false);
    auto loaded = keys.load();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->publicKey().rawRepresentation(), made.point);
    EXPECT_EQ(loaded->protection(), DeviceKey::Protection::software);
    addSignatures(*loaded, "openssl key " + std::to_string(i));
  }
  fs::remove_all(dir);
  addSignatures(DeviceKey::software(), "generated key");

  auto results = testing::judgeWithJose({{"signatures", signatures}});
  ASSERT_TRUE(results.has_value()) << results.error();
  // Fatal, because the loop below indexes both lists with the same i.
  ASSERT_EQ(results->size(), labels.size());
  for (std::size_t i = 0; i < labels.size(); ++i) {
    EXPECT_EQ((*results)[i]["length"], 64) << labels[i];
    EXPECT_EQ((*results)[i]["accepted"], true) << labels[i];
    EXPECT_EQ((*results)[i]["otherRejected"], true) << labels[i];
  }
}

// y ≤ p − y, comparing big-endian byte strings.
bool hasCompactY(const Bytes& point) {
  static const Bytes p = fromHex("ffffffff00000001000000000000000000000000ffffffffffffffffffffffff");
  // The point is x followed by y without a prefix, so y starts at byte 32.
  Bytes y(point.begin() + 32, point.end());
  Bytes other(32);
  int borrow = 0;
  // Subtracts from the last byte to the first, carrying a borrow. With p[i] = 0, y[i] = 1 and no
  // borrow, v is -1, the byte becomes 255 and the next higher byte pays one more.
  for (int i = 31; i >= 0; --i) {
    int v = p[i] - y[i] - borrow;
    borrow = v < 0;
    other[i] = static_cast<std::uint8_t>(v + (borrow ? 256 : 0));
  }
  // Both have 32 bytes, so the vector's lexicographic comparison is also the numeric one.
  return y <= other;
}

TEST(DeviceKey, GeneratedKeysHaveTheCompactPointAndAreStoredAsSoftwareKeys) {
  SinkInPlace logs;
  // For an arbitrary key the condition holds about half the time, so 32 passes in a row by luck
  // would happen about once in four billion runs.
  for (int i = 0; i < 32; ++i) {
    DeviceKey key = DeviceKey::software();
    EXPECT_TRUE(hasCompactY(key.publicKey().rawRepresentation()));
  }
  auto store = std::make_shared<InMemorySecureStore>();
  DeviceKeyStore keys(store, "device-key", false);
  // An empty store is an ordinary result, an empty optional, and not an exception.
  EXPECT_FALSE(keys.load().has_value());
  DeviceKey created = keys.loadOrCreate();
  EXPECT_EQ(keys.load(), created);
  EXPECT_EQ(keys.loadOrCreate(), created);
  // The stored item is the compact JSON of its two members.
  std::string stored(textOf(*store->data("device-key")));
  EXPECT_EQ(stored, item("software", created.rawRepresentation()));
  // A Secure Enclave the caller believes in is not there: a software key, logged.
  DeviceKeyStore hopeful(store, "other", true);
  EXPECT_EQ(hopeful.create().protection(), DeviceKey::Protection::software);
  // The complete list is compared, so the ordinary creation and loading above must have logged
  // nothing.
  EXPECT_EQ(logs.sink->messages(),
            std::vector<std::string>{"Secure Enclave key creation failed; using a software key: "
                                     "secureEnclaveUnavailable"});
  keys.remove();
  EXPECT_FALSE(keys.load().has_value());
  // Removing a key that is already gone must not throw.
  keys.remove();
}

// Separates two kinds of bad item. One that can't be decoded makes both load() and loadOrCreate()
// throw; one that decodes but yields no key makes only load() throw, while loadOrCreate() replaces
// it.
TEST(DeviceKeyStore, StoredItemsThatMakeNoKey) {
  // Valid scalars run from 1 to the order minus 1, so zero and the order itself are the nearest
  // values outside that range.
  const Bytes order = fromHex("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551");
  struct Case {
    std::string name, item;
    bool decodeError;  // else the key bytes make no key
  } cases[] = {
      {"hardware protection", R"({"protection":"hardware","key":"AAAA"})", true},
      {"no key member", R"({"protection":"software"})", true},
      {"key not Base64", R"({"protection":"software","key":"*"})", true},
      {"zero scalar", item("software", Bytes(32, 0)), false},
      {"scalar equal to the order", item("software", order), false},
      {"31 bytes", item("software", Bytes(31, 7)), false},
      {"Secure Enclave blob", item("secureEnclave", Bytes(40, 9)), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new sink for each case, so the message lists checked below hold that case's messages
    // alone.
    SinkInPlace logs;
    auto store = std::make_shared<InMemorySecureStore>();
    store->setData(bytesOf(c.item), "device-key");
    DeviceKeyStore keys(store, "device-key", false);
    if (c.decodeError) {
      EXPECT_THROW(keys.load(), JSONDecodingError);
      EXPECT_THROW(keys.loadOrCreate(), JSONDecodingError);
      // The item must survive: loadOrCreate() may not overwrite something whose form it doesn't
      // understand.
      EXPECT_EQ(textOf(*store->data("device-key")), c.item);
      EXPECT_TRUE(logs.sink->messages().empty());
      continue;
    }
    try {
      keys.load();
      // Reached only if load() returned; without it, a load that wrongly succeeds would pass
      // unnoticed.
      ADD_FAILURE() << "loaded";
    } catch (const DeviceKeyError& error) {
      EXPECT_EQ(error, DeviceKeyError::unreadableStoredKey());
      EXPECT_STREQ(error.what(), "unreadableStoredKey");
    }
    DeviceKey replaced = keys.loadOrCreate();
    EXPECT_EQ(logs.sink->messages(),
              std::vector<std::string>{"The stored device key is unreadable; creating a new one."});
    EXPECT_EQ(logs.sink->entries.at(0).level, LogLevel::error);
    // Loading again shows that the replacement was stored and not merely returned.
    EXPECT_EQ(keys.load(), replaced);
  }
}

// Writes that take a while, so that concurrent creators overlap.
class SlowStore final : public SecureStore {
 public:
  std::optional<Bytes> data(std::string_view key) override { return inner.data(key); }
  void setData(std::span<const std::uint8_t> bytes, std::string_view key) override {
    // The pause comes before the write, which widens the gap between finding no key and storing
    // one. Without it the threads might run one after another and hide a missing lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ++writes;
    inner.setData(bytes, key);
  }
  void removeData(std::string_view key) override { inner.removeData(key); }
  InMemorySecureStore inner;
  // Atomic because writes may come from several threads at once.
  std::atomic<int> writes = 0;
};

TEST(DeviceKeyStore, ConcurrentLoadOrCreateAnswersTheOneStoredKey) {
  auto store = std::make_shared<SlowStore>();
  // Sized in advance, so each thread writes its own element without a lock and the vector doesn't
  // reallocate.
  std::vector<std::optional<DeviceKey>> answers(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    // i is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, i] {
      // Each caller has its own store object over the same secure store, as parts of an
      // application would.
      DeviceKeyStore keys(store, std::string(DeviceKeyStore::defaultAccount), false);
      answers[i] = keys.loadOrCreate();
    });
  }
  for (auto& t : threads) t.join();
  // Looks under the literal name while the threads used defaultAccount, so this also pins the
  // default to "device-key".
  auto stored = DeviceKeyStore(store, "device-key", false).load();
  ASSERT_TRUE(stored.has_value());
  for (const auto& answer : answers) EXPECT_EQ(answer, stored);
  // One write for eight callers means that checking and creating must exclude each other across
  // separate DeviceKeyStore objects, not just within one.
  EXPECT_EQ(store->writes, 1);
}

}  // namespace
}  // namespace zembrot::kit

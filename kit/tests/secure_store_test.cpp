/*
 * Checks how KeychainStore, InMemorySecureStore and the JSON values kept in a secure store behave,
 * with no real keychain involved. KeychainStore is given two fake backends, one for the data
 * protection keychain and one for the login keychain, and the tests read the fakes' call counts
 * and contents to see which one an operation reached. A fixture installs a log sink around each
 * keychain test, so the fallback notice can be counted as well. The value tests write raw text
 * through setData and read it back as a typed record, which separates decoding faults from storage
 * faults.
 */
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "support/stored_records.h"
#include "zembrot/kit.h"

namespace zembrot::kit {
namespace {

using testing::Stamp;

// A keychain in memory that can be told to refuse every call with one status, and counts
// the calls it gets.
class FakeKeychain final : public KeychainBackend {
 public:
  // With no status the fake works as a plain map; with one, every call fails with that status and
  // leaves the map untouched.
  explicit FakeKeychain(std::optional<std::int32_t> refuseWith = std::nullopt)
      : refuseWith_(refuseWith) {}

  std::expected<std::optional<Bytes>, KeychainError> copy(const KeychainItem& item) override {
    // Counted before the refusal is decided, so a refused call shows up too; the fallback test
    // relies on this when it expects exactly one call to the refusing keychain.
    ++calls;
    if (refuseWith_) return std::unexpected(KeychainError(*refuseWith_, "refused"));
    auto it = items.find({item.service, item.account});
    // An absent item is a success holding nothing, which keeps it apart from a refusal, the error
    // side of the result.
    if (it == items.end()) return std::optional<Bytes>();
    return std::optional<Bytes>(it->second);
  }
  std::expected<void, KeychainError> store(const KeychainItem& item,
                                           std::span<const std::uint8_t> bytes) override {
    ++calls;
    if (refuseWith_) return std::unexpected(KeychainError(*refuseWith_, "refused"));
    items[{item.service, item.account}] = Bytes(bytes.begin(), bytes.end());
    return {};
  }
  std::expected<void, KeychainError> remove(const KeychainItem& item) override {
    ++calls;
    if (refuseWith_) return std::unexpected(KeychainError(*refuseWith_, "refused"));
    // Erasing a key that is not in the map does nothing, so removing an absent item succeeds.
    items.erase({item.service, item.account});
    return {};
  }

  int calls = 0;
  std::map<std::pair<std::string, std::string>, Bytes> items;

 private:
  std::optional<std::int32_t> refuseWith_;
};

// Keeps a copy of each entry for the tests to inspect. Writes take the lock, so entries logged
// from several threads would not corrupt the vector.
class StoreLogSink final : public LogSink {
 public:
  void write(const LogEntry& entry) override {
    std::lock_guard guard(lock);
    entries.push_back(entry);
  }
  std::mutex lock;
  std::vector<LogEntry> entries;
};

// GoogleTest builds a new fixture object for each test, so each starts with an empty sink and
// entry counts need no reset. The sink is installed before the test body and replaced by null
// afterwards, so entries from later tests do not land in it.
class LogCapture : public ::testing::Test {
 protected:
  void SetUp() override { setLogSink(sink); }
  void TearDown() override { setLogSink(nullptr); }
  std::shared_ptr<StoreLogSink> sink = std::make_shared<StoreLogSink>();
};

using KeychainSeam = LogCapture;

TEST_F(KeychainSeam, AnUnentitledProcessFallsBackToTheLoginKeychainOnceAndForGood) {
  auto dataProtection = std::make_shared<FakeKeychain>(KeychainError::missingEntitlement);
  auto login = std::make_shared<FakeKeychain>();
  // Put straight into the map, which leaves the call count at zero. The service half of the key
  // has to match the "S" given to the store, or the lookup would miss.
  login->items[{"S", "k"}] = bytesOf("from login");
  KeychainStore store("S", "group", dataProtection, login);

  EXPECT_FALSE(store.useLegacyKeychain());
  auto first = store.data("k");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(textOf(*first), "from login");
  EXPECT_TRUE(store.useLegacyKeychain());
  // ASSERT rather than EXPECT, because the lines below index entry 0 and must not run on an empty
  // vector.
  ASSERT_EQ(sink->entries.size(), 1u);
  EXPECT_EQ(sink->entries[0].message,
            "Not entitled to the data protection keychain; using the login keychain (unsigned "
            "or ad-hoc build).");
  EXPECT_EQ(sink->entries[0].level, LogLevel::notice);
  EXPECT_EQ(sink->entries[0].subsystem, "com.zembrot.kit");
  EXPECT_EQ(sink->entries[0].category, "ZembrotKit");

  // Later operations go straight to the login keychain, silently.
  EXPECT_TRUE(store.data("k").has_value());
  store.setData(bytesOf("new"), "k2");
  store.removeData("k");
  EXPECT_EQ(dataProtection->calls, 1);
  // The four calls are the first read repeated after the refusal, the second read, the write of k2
  // and the removal of k. The data protection keychain saw only the first read.
  EXPECT_EQ(login->calls, 4);
  EXPECT_EQ(sink->entries.size(), 1u);
  EXPECT_EQ(textOf(login->items.at({"S", "k2"})), "new");
  EXPECT_FALSE(login->items.contains({"S", "k"}));
}

TEST_F(KeychainSeam, AnEntitledProcessStaysInTheDataProtectionKeychain) {
  auto dataProtection = std::make_shared<FakeKeychain>();
  auto login = std::make_shared<FakeKeychain>();
  KeychainStore store("S", std::nullopt, dataProtection, login);
  store.setData(bytesOf("x"), "k");
  EXPECT_EQ(textOf(*store.data("k")), "x");
  // The value read back alone would not show which keychain held it; the untouched login fake
  // does.
  EXPECT_EQ(login->calls, 0);
  EXPECT_FALSE(store.useLegacyKeychain());
  EXPECT_TRUE(sink->entries.empty());
}

TEST_F(KeychainSeam, OtherFailuresAreThrownWithoutFallingBack) {
  // A status different from missingEntitlement, the one that triggers the fallback in the other
  // tests.
  auto dataProtection = std::make_shared<FakeKeychain>(-25308);
  auto login = std::make_shared<FakeKeychain>();
  KeychainStore store("S", std::nullopt, dataProtection, login);
  try {
    store.setData(bytesOf("x"), "k");
    // Reached only if setData returns normally. FAIL then records the failure and leaves the test,
    // so the checks below do not run.
    FAIL() << "no error";
  } catch (const KeychainError& error) {
    EXPECT_EQ(error.status(), -25308);
    EXPECT_EQ(error.description(), "Keychain error -25308: refused");
  }
  EXPECT_THROW(store.data("k"), KeychainError);
  EXPECT_THROW(store.removeData("k"), KeychainError);
  EXPECT_EQ(login->calls, 0);
  EXPECT_FALSE(store.useLegacyKeychain());
  EXPECT_TRUE(sink->entries.empty());
}

TEST_F(KeychainSeam, AFailureInTheLoginKeychainAfterFallingBackIsThrown) {
  auto dataProtection = std::make_shared<FakeKeychain>(KeychainError::missingEntitlement);
  auto login = std::make_shared<FakeKeychain>(5);
  KeychainStore store("S", std::nullopt, dataProtection, login);
  // Both keychains refuse here, the second with status 5. The switch to the login keychain still
  // holds although the retried read failed, as the next check shows.
  EXPECT_THROW(store.data("k"), KeychainError);
  EXPECT_TRUE(store.useLegacyKeychain());
}

TEST(KeychainError, DescriptionAndEquality) {
  EXPECT_EQ(KeychainError(2, "The name is not activatable").description(),
            "Keychain error 2: The name is not activatable");
  // Without a message the description falls back to "unknown error", while the status is still
  // printed.
  EXPECT_EQ(KeychainError(-34018, std::nullopt).description(), "Keychain error -34018: unknown error");
  // Equality looks at the status alone: the same 7 with different messages is equal, while 7 and 8
  // with the same message are not.
  EXPECT_EQ(KeychainError(7, "a"), KeychainError(7, "b"));
  EXPECT_NE(KeychainError(7, "a"), KeychainError(8, "a"));
  EXPECT_STREQ(KeychainError(1, "x").what(), "Keychain error 1: x");
}

TEST(InMemorySecureStore, KeepsWhatIsSetAndForgetsWhatIsRemoved) {
  InMemorySecureStore store;
  store.setData(bytesOf("1"), "a");
  store.setData(bytesOf("2"), "b");
  store.removeData("a");
  EXPECT_EQ(store.keys(), (std::set<std::string>{"b"}));
  // Removing a key that was never set must pass quietly, and the write after it must replace the
  // "2" already under b.
  store.removeData("never-written");
  store.setData(bytesOf("3"), "b");
  EXPECT_EQ(textOf(*store.data("b")), "3");
  EXPECT_EQ(store.data("a"), std::nullopt);

  InMemorySecureStore seeded({{"x", bytesOf("y")}});
  EXPECT_EQ(textOf(*seeded.data("x")), "y");
}

TEST(SecureStoreValues, ARecordIsStoredAsCompactJSONAndReadBackEqual) {
  InMemorySecureStore store;
  // These two bytes are chosen to tell the Base64 alphabets apart. Their 16 bits split into 62, 63
  // and, padded with two zero bits, 60, which are "+", "/" and "8" with one "=" of padding; the
  // URL alphabet would give "-_8=".
  Stamp stamp{dateFromReferenceInterval(10.5), Bytes{0xFB, 0xFF}};
  store.setValue(stamp, "stamp");
  EXPECT_EQ(textOf(*store.data("stamp")), R"({"d":10.5,"b":"+/8="})");
  EXPECT_EQ(store.value<Stamp>("stamp"), stamp);

  // 2001-01-01 00:00:10.5 UTC, counted from the Unix epoch.
  EXPECT_DOUBLE_EQ(stamp.d.time_since_epoch().count(), 978307210.5);
}

TEST(SecureStoreValues, AnAbsentItemIsNoneWithoutDecoding) {
  InMemorySecureStore store;
  // The counter is static and shared by every test that decodes a Stamp, so it has to be cleared
  // before it can prove that nothing was decoded.
  Stamp::decodeCalls = 0;
  EXPECT_EQ(store.value<Stamp>("absent"), std::nullopt);
  EXPECT_EQ(Stamp::decodeCalls, 0);
}

TEST(SecureStoreValues, AnItemOfAnotherShapeThrowsAndStays) {
  InMemorySecureStore store;
  // Each text replaces the last under the same key and must still be there, byte for byte, after
  // the failed read. In "+/9=" the "9" stands for 61, binary 111101, and its last two bits belong
  // to no byte; the valid "+/8=" has zeros there.
  for (std::string_view text : {
           "not json",
           R"({"d":10.5})",                   // a member missing
           R"({"d":"10.5","b":""})",          // a date that is no number
           R"({"d":1,"b":"+/8"})",            // Base64 without its padding
           R"({"d":1,"b":"-_8="})",           // the URL alphabet
           R"({"d":1,"b":"+/9="})",           // unused bits set
           R"({"d":1,"b":"AA=="} x)",         // trailing characters
           R"({"d":1,"d":2,"b":"AA=="})",     // a member twice
           // Bytes outside the alphabet, which the decoder would take as characters.
           "{\"d\":1,\"b\":\"\xC9\xAF\xC7\x9D\"}",  // "ɯǝ", four bytes above 0x7F
           "{\"d\":1,\"b\":\"AA\xC3\xA9\"}",
           R"({"d":1,"b":"A=A="})",           // padding inside the text
           R"({"d":1,"b":"A==="})",           // three padding characters
           R"({"d":1,"b":"====="})",
       }) {
    store.setData(bytesOf(text), "k");
    EXPECT_THROW(store.value<Stamp>("k"), JSONDecodingError) << text;
    EXPECT_EQ(textOf(*store.data("k")), text);
  }
}

// A stored record with a named kind and a small count, for the reader's other messages.
struct Grant {
  // Holds the number that variant answers for the matched name, not the name itself.
  std::size_t kind = 0;
  std::uint8_t count = 0;

  // The callback answers true once it has consumed a member's value, false for a key it does not
  // know, and an error to be passed on. Presence of the members is not checked here, so a text
  // with only a count gets as far as the count's own error.
  static json::Read<Grant> decodeJSON(json::Reader& reader) {
    Grant grant;
    auto read = reader.object("struct Grant", [&](std::string_view key) -> json::Read<bool> {
      if (key == "kind") {
        auto kind = reader.variant({"access", "refresh"});
        if (!kind) return std::unexpected(kind.error());
        grant.kind = *kind;
        return true;
      }
      if (key == "count") {
        // The value must fit in 0 to 255, which is why 31415 serves below as an integer of the
        // wrong size.
        auto count = reader.u8();
        if (!count) return std::unexpected(count.error());
        grant.count = *count;
        return true;
      }
      return false;
    });
    if (!read) return std::unexpected(read.error());
    return grant;
  }
};

// Stored items hold tokens and keys: a decoding error says what kind of value it found
// where, never the value itself, however the value is made up.
TEST(SecureStoreValues, DecodingErrorsNeverQuoteTheStoredValue) {
  InMemorySecureStore store;
  // The column is that of the last byte read when the error arose, counted from 1. In the first
  // case the string opens at column 6, its 20 characters fill 7 to 26, and the closing quote is at
  // 27. An escape counts as the two bytes it is stored as.
  struct Case {
    std::string_view stored;
    std::string_view message;
  } stamps[] = {
      {R"({"d":"refresh-token-SECRET","b":"AA=="})",
       "invalid type: string, expected f64 at line 1 column 27"},
      {R"({"d":1,"b":31415926})", "invalid type: integer, expected a string at line 1 column 19"},
      {R"({"d":1,"b":-31415926.5})",
       "invalid type: floating point, expected a string at line 1 column 22"},
      // A value that imitates the message's own pieces.
      {R"({"d":"SECRET\", expected f64 at line 9 column 9","b":"AA=="})",
       "invalid type: string, expected f64 at line 1 column 48"},
      {R"({"d":1,"b":"SECRET=="})", "invalid Base64 data at line 1 column 21"},
      {R"({"d":1,"d":2,"b":"AA=="})", "duplicate field at line 1 column 10"},
      {R"({"d":1})", "missing field `b` at line 1 column 7"},
  }, grants[] = {
      {R"({"kind":"SECRET`, expected `x"})",
       "unknown variant, expected `access` or `refresh` at line 1 column 30"},
      {R"({"count":31415})", "invalid value: integer, expected u8 at line 1 column 14"},
      {R"({"count":"SECRET"})", "invalid type: string, expected u8 at line 1 column 17"},
  };
  // Takes the decoding as a callable so that one check serves both record types. ADD_FAILURE does
  // not return, so the remaining cases still run.
  auto check = [&](auto decode, const Case& c) {
    store.setData(bytesOf(c.stored), "k");
    try {
      decode();
      ADD_FAILURE() << "decoded: " << c.stored;
    } catch (const JSONDecodingError& error) {
      std::string_view message = error.what();
      EXPECT_EQ(message, c.message) << c.stored;
      // The equality above already implies these two searches, but they still catch a leak if an
      // expected message is ever edited to include the stored text.
      EXPECT_EQ(message.find("SECRET"), std::string_view::npos) << message;
      EXPECT_EQ(message.find("31415"), std::string_view::npos) << message;
    }
  };
  for (const Case& c : stamps) check([&] { store.value<Stamp>("k"); }, c);
  for (const Case& c : grants) check([&] { store.value<Grant>("k"); }, c);
}

}  // namespace
}  // namespace zembrot::kit

/*
 * Gathers update keys from a JSON key document and a configured list, then looks them up by
 * product and scheme. The fixture document is read from the test directory and parsed a second
 * time by production_for, so that assemble_keys is compared with an independent reading. The
 * lookup tests run find_key and candidate_keys on an assembled list and rely on its order: the
 * platform's production keys first, the configured ones after them.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "keys/builtin.h"
#include "keys/keys.h"
#include "zembrot/atomic_file.h"
#include "zembrot/json_reader.h"

namespace pello::keys {
namespace {

std::string fixture() {
  auto text = zembrot::read_file(std::filesystem::path(ZEMBROT_TEST_DIR) / "fixtures" / "keys" / "keys.json");
  // A failed read is recorded as a test failure and gives an empty string; ASSERT can't be used in
  // a function that returns a value.
  EXPECT_TRUE(text);
  return text ? *text : std::string();
}

// The document's production entries for one platform, read generically (not through
// the code under test).
std::vector<UpdateKey> production_for(const std::string& document, const char* platform) {
  auto doc = zembrot::json::parse_value(document);
  EXPECT_TRUE(doc);
  std::vector<UpdateKey> out;
  for (const auto& e : (*doc)["production"]) {
    if (e["platform"] != platform) continue;
    // Every scheme but "ed25519" is taken as minisign here, which holds only while the fixture
    // uses just these two.
    out.push_back({e["productId"].get<std::string>(),
                   e["scheme"] == "ed25519" ? SignatureScheme::ed25519 : SignatureScheme::minisign,
                   e["publicKey"].get<std::string>()});
  }
  return out;
}

std::string replace_first(std::string text, const std::string& from, const std::string& to) {
  auto at = text.find(from);
  // A missing `from` must fail the test, or the unchanged document would be taken for an altered
  // one.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The two minisign keys of test.lumen are kept apart by other entries, so a lookup has to filter
// by scheme and product and still keep the order.
const std::vector<UpdateKey> kConfigured = {
    {"test.lumen", SignatureScheme::minisign, "configured-lumen-1"},
    {"test.other", SignatureScheme::ed25519, "configured-other"},
    {"test.lumen", SignatureScheme::ed25519, "configured-lumen-ed"},
    {"test.lumen", SignatureScheme::minisign, "configured-lumen-2"},
};

TEST(KeyAssembly, PlatformProductionKeysThenConfiguredKeys) {
  std::string document = fixture();
  for (auto [platform, name] : {std::pair{Platform::linux, "linux"}, std::pair{Platform::windows, "windows"},
                                std::pair{Platform::macos, "macos"}}) {
    auto expected = production_for(document, name);
    // With nothing expected from the document, the comparison below would hold without a single
    // production key having been read.
    ASSERT_FALSE(expected.empty()) << name;
    expected.insert(expected.end(), kConfigured.begin(), kConfigured.end());
    EXPECT_EQ(assemble_keys(document, platform, kConfigured), expected) << name;
  }
  // Linux spelled out: document order, no staging key, staging's other keys absent.
  auto linux_keys = assemble_keys(document, Platform::linux, {});
  ASSERT_EQ(linux_keys.size(), 3u);
  EXPECT_EQ(linux_keys[0].productId, "test.lumen");
  EXPECT_EQ(linux_keys[1].productId, "test.quill");
  EXPECT_EQ(linux_keys[2].productId, "test.atlas");
  auto doc = zembrot::json::parse_value(document);
  for (const auto& staging : (*doc)["staging"])
    for (const auto& key : linux_keys) EXPECT_NE(key.publicKey, staging["publicKey"].get<std::string>());
}

TEST(KeyAssembly, AnUnreadableDocumentLeavesTheConfiguredKeysAlone) {
  std::string document = fixture();
  // Each row spoils one spot of the fixture, since replace_first changes only the first
  // occurrence. One bad entry is enough to refuse the whole document: the unknown platform
  // replaces a windows entry, yet the linux keys are lost too.
  const std::pair<const char*, std::string> broken[] = {
      {"unknown platform", replace_first(document, "\"platform\": \"windows\"", "\"platform\": \"solaris\"")},
      {"unknown scheme", replace_first(document, "\"scheme\": \"ed25519\"", "\"scheme\": \"rsa\"")},
      {"repeated member in an entry",
       replace_first(document, "\"scheme\": \"minisign\",", "\"scheme\": \"minisign\", \"scheme\": \"minisign\",")},
      {"repeated top-level member", replace_first(document, "{", "{\"staging\": [],")},
      {"entry without a key", replace_first(document, "\"publicKey\"", "\"publicKeys\"")},
      {"no staging", replace_first(document, "\"staging\"", "\"staged\"")},
      {"text after the document", document + "x"},
      {"not JSON", "production"},
      {"empty", ""},
  };
  for (const auto& [what, text] : broken) {
    EXPECT_FALSE(read_catalogue_keys(text)) << what;
    EXPECT_EQ(assemble_keys(text, Platform::linux, kConfigured), kConfigured) << what;
  }
  // No document at all counts the same as an unreadable one, and without configured keys the list
  // is simply empty.
  EXPECT_EQ(assemble_keys(std::nullopt, Platform::linux, kConfigured), kConfigured);
  EXPECT_TRUE(assemble_keys(std::nullopt, Platform::linux, {}).empty());
}

TEST(KeyAssembly, UnknownMembersAreIgnored) {
  std::string document =
      replace_first(fixture(), "\"productId\"", "\"comment\": {\"x\": [1]}, \"productId\"");
  auto read = read_catalogue_keys(document);
  ASSERT_TRUE(read) << read.error().message;
  // Eight production entries against three for linux: reading keeps the entries of all platforms,
  // and the choice of platform comes later, in assemble_keys.
  EXPECT_EQ(read->production.size(), 8u);
  EXPECT_EQ(read->staging.size(), 3u);
  EXPECT_EQ(read->production[0].platform, Platform::linux);
}

// This test's build embeds the fixture through the same generator the build option uses,
// so the bytes must come back whole and the engine's assembly must find the fixture's
// three linux keys in them.
TEST(KeyAssembly, TheBuiltInDocumentIsWhatTheBuildEmbedded) {
  ASSERT_TRUE(builtin_document_present) << "the keys test must be built with the fixture embedded";
  ASSERT_TRUE(builtin_document().has_value());
  EXPECT_EQ(*builtin_document(), fixture());
  auto keys = assemble_keys(builtin_document(), Platform::linux, {});
  EXPECT_EQ(keys, production_for(fixture(), "linux"));
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0].productId, "test.lumen");
  EXPECT_EQ(keys[2].productId, "test.atlas");
}

TEST(KeyLookup, FirstMatchOfProductAndScheme) {
  // Three linux keys take indexes 0 to 2 and the configured ones 3 to 6, in the order of
  // kConfigured.
  auto keys = assemble_keys(fixture(), Platform::linux, kConfigured);
  const UpdateKey* lumen = find_key(keys, "test.lumen", SignatureScheme::minisign);
  ASSERT_NE(lumen, nullptr);
  // Addresses are compared, as the result points into `keys`; that list must outlive the pointer
  // and stay unchanged while it is used.
  EXPECT_EQ(lumen, &keys[0]);  // the built-in one
  const UpdateKey* ed = find_key(keys, "test.lumen", SignatureScheme::ed25519);
  ASSERT_NE(ed, nullptr);
  // The minisign key at index 0 is passed over, and the search ends at index 5.
  EXPECT_EQ(ed->publicKey, "configured-lumen-ed");
  // A key of another scheme never matches, nor does another product or a case variant.
  EXPECT_EQ(find_key(keys, "test.atlas", SignatureScheme::ed25519), nullptr);
  EXPECT_EQ(find_key(keys, "test.other", SignatureScheme::minisign), nullptr);
  EXPECT_EQ(find_key(keys, "TEST.LUMEN", SignatureScheme::minisign), nullptr);
  EXPECT_EQ(find_key(keys, "test.sonar", SignatureScheme::ed25519), nullptr);  // macOS only
}

TEST(KeyLookup, CandidatesTryBuiltInKeysFirst) {
  auto keys = assemble_keys(fixture(), Platform::linux, kConfigured);
  auto candidates = candidate_keys(keys, "test.lumen", SignatureScheme::minisign);
  // Indexes 0, 3 and 6 match; index 5 is the same product under ed25519 and is left out.
  ASSERT_EQ(candidates.size(), 3u);
  EXPECT_EQ(candidates[0], keys[0]);
  EXPECT_EQ(candidates[1].publicKey, "configured-lumen-1");
  EXPECT_EQ(candidates[2].publicKey, "configured-lumen-2");
  EXPECT_TRUE(candidate_keys(keys, "test.quill", SignatureScheme::ed25519).empty());
  EXPECT_EQ(candidate_keys(keys, "test.lumen", SignatureScheme::ed25519).size(), 1u);
}

}  // namespace
}  // namespace pello::keys

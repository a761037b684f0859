/*
 * Checks the JSON form of the library in both directions and its saving to disk. The writer's
 * output is compared as exact text and read back, and the result must equal the library it came
 * from. The reader is also given handwritten JSON to show defaults, refused faults and ignored
 * members. The save tests work in a temporary folder and look at what is left there after a
 * success or a failure.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "catalog/json.h"
#include "library/library.h"
#include "zembrot/atomic_file.h"
#include "zembrot/json_reader.h"

namespace pello::library {
namespace {

namespace fs = std::filesystem;

// Owns one folder for the length of a test and deletes it with everything in it at the end. It
// must not be copied, since each copy would delete the same folder.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "library-test-XXXXXX").string();
    // mkdtemp writes the final name over the six X's, so it needs a writable string, and the
    // pointer it returns leads into `pattern`; path_ takes its own copy before that string is
    // gone.
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The values are fixed, so one test can store this release in a receipt and compare it with a
// second, separately built one.
catalog::Release sample_release() {
  catalog::Release r;
  r.id = "rel_1";
  r.version = "2.0.0";
  r.channel = Channel::beta;
  r.releasedAt = 1700000000;
  r.artifact = {"https://api.example.test/a", 42, "A.AppImage", ArtifactFormat::appImage};
  r.signature = {SignatureScheme::minisign, "sig"};
  r.notes = "notes";
  return r;
}

// Fills every optional part except the receipt's own identity and stamp, which FullReceiptIsExact
// sets itself. The paths follow from the id: "a" gives /home/u/Applications/a.AppImage.
Receipt full_receipt(const std::string& id) {
  Receipt r;
  r.productId = id;
  r.path = "/home/u/Applications/" + id + ".AppImage";
  r.version = "1.0.0";
  r.installedAt = 1700000100;
  r.installedByPello = true;
  r.previous = Backup{"0.9.0", "/data/backups/" + id, 1700000050,
                      Identity{41, {SignatureScheme::ed25519, "old"}}, Stamp{41, 1700000040123456789}};
  // The repeated version is deliberate: the list has to keep duplicates through writing and
  // reading.
  r.badVersions = {"1.1.0", "1.1.0"};
  r.staged = StagedUpdate{sample_release(), "/data/staging/" + id, 1700000200};
  r.relaunch = true;
  return r;
}

TEST(LibraryWriter, EmptyLibraryIsExact) {
  auto text = write_library(LibraryFile{});
  ASSERT_TRUE(text);
  // Members without a value are still written, as empty objects, null, 0 or "", and no line break
  // follows the last brace.
  EXPECT_EQ(*text,
            "{\n"
            "  \"receipts\": {},\n"
            "  \"installationId\": \"\",\n"
            "  \"lastCheck\": null,\n"
            "  \"failures\": 0,\n"
            "  \"changes\": {}\n"
            "}");
}

TEST(LibraryWriter, FullReceiptIsExact) {
  LibraryFile library;
  library.receipts["a"] = full_receipt("a");
  // Without a staged release this text doesn't depend on the catalog writer's form, which has a
  // test of its own below.
  library.receipts["a"].staged.reset();
  library.receipts["a"].identity = Identity{42, {SignatureScheme::minisign, "sig"}};
  library.receipts["a"].stamp = Stamp{42, -1};
  library.installationId = "ins_0123456789abcdef0123456789abcdef";
  library.lastCheck = -5;
  // The largest value the reader accepts for this field; one more is refused in the fault cases
  // below. The negative numbers above likewise have to survive the round trip.
  library.failures = 4294967295u;
  Receipt after;
  after.productId = "b";
  after.path = "/home/u/Applications/b.AppImage";
  after.version = "2.0.0";
  after.installedAt = 7;
  // The empty optionals come out as null, and `after` shows a receipt with most fields unset:
  // false, null and [] are written out rather than omitted.
  library.changes["b"] = Change{std::nullopt, "/data/staging/b/2.0.0/b.AppImage", std::nullopt, std::nullopt, after};
  auto text = write_library(library);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({
  "receipts": {
    "a": {
      "productId": "a",
      "path": "/home/u/Applications/a.AppImage",
      "version": "1.0.0",
      "installedAt": 1700000100,
      "installedByPello": true,
      "previous": {
        "version": "0.9.0",
        "path": "/data/backups/a",
        "keptAt": 1700000050,
        "identity": {
          "size": 41,
          "signature": {
            "scheme": "ed25519",
            "value": "old"
          }
        },
        "stamp": {
          "size": 41,
          "modified": 1700000040123456789
        }
      },
      "badVersions": [
        "1.1.0",
        "1.1.0"
      ],
      "staged": null,
      "relaunch": true,
      "identity": {
        "size": 42,
        "signature": {
          "scheme": "minisign",
          "value": "sig"
        }
      },
      "stamp": {
        "size": 42,
        "modified": -1
      }
    }
  },
  "installationId": "ins_0123456789abcdef0123456789abcdef",
  "lastCheck": -5,
  "failures": 4294967295,
  "changes": {
    "b": {
      "target": null,
      "source": "/data/staging/b/2.0.0/b.AppImage",
      "kept": null,
      "before": null,
      "after": {
        "productId": "b",
        "path": "/home/u/Applications/b.AppImage",
        "version": "2.0.0",
        "installedAt": 7,
        "installedByPello": false,
        "previous": null,
        "badVersions": [],
        "staged": null,
        "relaunch": false,
        "identity": null,
        "stamp": null
      }
    }
  }
})");
  auto back = read_library(*text);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, library);
}

TEST(LibraryWriter, ReceiptsAreWrittenInByteOrder) {
  LibraryFile library;
  // Added out of order on purpose. By bytes "B" (0x42) comes before "a" (0x61), "a" before the
  // longer "a.b", then "b" (0x62), and last the two-byte letter starting with 0xc3.
  for (const char* id : {"b", "a", "B", "\xc3\xa9", "a.b"}) {
    Receipt r;
    r.productId = id;
    library.receipts.emplace(id, r);
  }
  auto text = write_library(library);
  ASSERT_TRUE(text);
  std::vector<std::size_t> at;
  // The closing quote is part of the search, so "a" can't be found inside "a.b".
  for (const char* id : {"B", "a", "a.b", "b", "\xc3\xa9"})
    at.push_back(text->find(std::string("\"productId\": \"") + id + "\""));
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
  // npos is the largest possible position, so a missing last id would still pass as sorted; this
  // rules it out.
  EXPECT_EQ(std::count(at.begin(), at.end(), std::string::npos), 0);
}

TEST(LibraryReader, DefaultsAndNulls) {
  auto empty = read_library("{}");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, LibraryFile{});

  auto library = read_library(R"({"receipts":{
    "a":{"productId":"a","path":"/p/a","version":"1","installedAt":5},
    "b":{"productId":"b","path":"/p/b","version":"1","installedAt":5,"previous":null,"staged":null}
  },"lastCheck":null})");
  ASSERT_TRUE(library) << library.error().message;
  const Receipt& a = library->receipts.at("a");
  EXPECT_FALSE(a.installedByPello);
  EXPECT_TRUE(a.badVersions.empty());
  EXPECT_FALSE(a.previous);
  EXPECT_FALSE(a.staged);
  EXPECT_FALSE(a.relaunch);
  EXPECT_EQ(a.path, fs::path("/p/a"));
  // A copy of b with a's id and path, so that one comparison covers all the remaining fields.
  Receipt b = library->receipts.at("b");
  b.productId = "a";
  b.path = "/p/a";
  EXPECT_EQ(b, a);  // null for "previous" and "staged" reads as missing
  EXPECT_FALSE(library->lastCheck);
}

TEST(LibraryReader, AnyFaultMakesTheWholeFileUnreadable) {
  const std::string receipt = R"({"productId":"a","path":"/p","version":"1","installedAt":5})";
  struct Case {
    std::string text;
    std::string message_start;
  };
  // The limits are tested one step outside: 4294967296 is 2^32, one above the largest u32, and
  // 9223372036854775808 is 2^63, one above the largest i64. 1.0 is refused although its value is
  // whole. Missing members are faults at every depth, down to the release inside a staged update.
  const Case cases[] = {
      {R"({"receipts":{"a":{"productId":"a","path":"/p","version":"1"}}})", "missing field `installedAt`"},
      {R"({"receipts":{"a":)" + receipt + R"(,"a":)" + receipt + "}}", "duplicate field `a`"},
      {R"({"failures":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"failures":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"lastCheck":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"lastCheck":1.0})", "invalid type: floating point `1.0`, expected i64"},
      {R"({"failures":0,"failures":0})", "duplicate field `failures`"},
      {R"({"receipts":{"a":{"productId":"a","path":"/p","version":"1","installedAt":5,"previous":{"version":"1","path":"/b"}}}})",
       "missing field `keptAt`"},
      {R"({"receipts":{"a":{"productId":"a","path":"/p","version":"1","installedAt":5,"staged":{"path":"/s","stagedAt":1}}}})",
       "missing field `release`"},
      {R"({"receipts":{"a":{"productId":"a","path":"/p","version":"1","installedAt":5,"staged":{"release":{"id":"r"},"path":"/s","stagedAt":1}}}})",
       "missing field `version`"},
      {R"({"receipts":[]})", "invalid type: sequence, expected a map"},
      {R"({"receipts":{"a":null}})", "invalid type: null, expected struct Receipt"},
      {"", "EOF while parsing a value"},
      {"[]", "invalid type: sequence, expected struct LibraryFile"},
      {"{} {}", "trailing characters"},
  };
  for (const auto& c : cases) {
    auto read = read_library(c.text);
    ASSERT_FALSE(read) << c.text;
    // Only the start of the message is fixed, so text after it may vary. A message shorter than
    // expected compares as unequal.
    EXPECT_EQ(read.error().message.substr(0, c.message_start.size()), c.message_start)
        << c.text << "\n-> " << read.error().message;
  }
}

TEST(LibraryReader, StagedReleaseRoundTripsInTheCatalogForm) {
  LibraryFile library;
  library.receipts["a"] = full_receipt("a");
  auto text = write_library(library);
  ASSERT_TRUE(text);
  auto back = read_library(*text);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, library);

  // The nested release is exactly what the catalog writer makes of it.
  auto doc = zembrot::json::parse_value(*text);
  ASSERT_TRUE(doc);
  // Both sides are parsed before they are compared, because the nested release is indented
  // differently from one written on its own.
  auto release = zembrot::json::parse_value(*catalog::write_json(sample_release()));
  ASSERT_TRUE(release);
  EXPECT_EQ((*doc)["receipts"]["a"]["staged"]["release"], *release);
}

TEST(LibraryReader, ExtraMembersAreGoneAfterASave) {
  // "note" appears twice without harm: a repeated member is a fault only where its name is known,
  // as with `failures` above. Reading also goes on past the unknown members, since `failures`
  // comes last.
  auto library = read_library(R"({"extra":{"x":[1]},"receipts":{"a":{"productId":"a","path":"/p","version":"1","installedAt":5,"note":"n","note":"again"}},"failures":3})");
  ASSERT_TRUE(library) << library.error().message;
  EXPECT_EQ(library->failures, 3u);
  auto text = write_library(*library);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find("extra"), std::string::npos);
  EXPECT_EQ(text->find("note"), std::string::npos);
}

TEST(LibrarySave, CreatesAMissingDataDirectory) {
  TempFolder temp;
  // Two folder levels are missing here, so creating only the direct parent would not be enough.
  fs::path target = temp.path() / "Zembrot" / "Pello" / "library.json";
  LibraryFile library;
  library.receipts["a"] = full_receipt("a");
  ASSERT_TRUE(save_library(target, library));
  auto text = zembrot::read_file(target);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, *write_library(library));
  // One entry means that library.json is alone: no temporary file stayed beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);
}

TEST(LibrarySave, APathThatIsNotUtf8DropsTheSave) {
  TempFolder temp;
  fs::path target = temp.path() / "library.json";
  LibraryFile library;
  library.failures = 1;
  // This first save supplies the good file that the failed save below must leave untouched.
  ASSERT_TRUE(save_library(target, library));

  library.receipts["a"] = full_receipt("a");
  // The byte 0xff never occurs in UTF-8, so this path has no valid form in JSON text, although a
  // Linux file name may contain it.
  library.receipts["a"].path = std::string("/home/u/\xff.AppImage");
  EXPECT_FALSE(write_library(library));
  auto saved = save_library(target, library);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().code(), "storage");
  // The file still holds the last good save, and no temporary file is left.
  EXPECT_EQ(read_library(*zembrot::read_file(target))->failures, 1u);
  // `failures` is 1 in both libraries, so the empty receipts are what prove that the old content
  // is still there.
  EXPECT_TRUE(read_library(*zembrot::read_file(target))->receipts.empty());
  EXPECT_FALSE(fs::exists(temp.path() / ("library.json." + std::to_string(::getpid()) + ".tmp")));
}

TEST(LibrarySave, ALibraryJsonThatIsAFolderFailsQuietly) {
  TempFolder temp;
  fs::path target = temp.path() / "library.json";
  fs::create_directory(target);
  auto saved = save_library(target, LibraryFile{});
  ASSERT_FALSE(saved);
  // 21 is EISDIR on Linux; the system's own error text is passed on behind the "storage" prefix.
  EXPECT_EQ(saved.error().message(), "storage: Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(target));
  // The one entry is the folder itself, so the failed save left no temporary file next to it.
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace pello::library

/*
 * Tests for reading, writing, looking up and saving a catalog held as JSON. Reader tests build
 * small documents from string helpers and compare either the parsed fields or the error text,
 * while the file and save tests use fixtures under ZEMBROT_TEST_DIR. The round trip goes from text
 * to Catalog to golden text and back, so reader and writer are checked against each other as well
 * as against fixed values. Save tests work inside a temporary folder and depend on the name of the
 * in-between file that save_catalog writes, which ties them to the process id.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "catalog/catalog.h"
#include "catalog/enums.h"
#include "catalog/json.h"
#include "catalog/save.h"
#include "zembrot/atomic_file.h"

namespace pello::catalog {
namespace {

namespace fs = std::filesystem;

// A missing fixture is recorded with EXPECT_TRUE, since ASSERT_TRUE can only be used in a function
// returning void. The caller therefore carries on with an empty string and will usually report a
// second failure of its own.
std::string fixture(const std::string& name) {
  auto text = zembrot::read_file(fs::path(ZEMBROT_TEST_DIR) / "fixtures" / "catalog" / name);
  EXPECT_TRUE(text) << name;
  return text ? *text : std::string();
}

// The message of a failed read, or "" when the read succeeded.
template <class T>
std::string failure(std::string_view text) {
  // Returning an empty string on success means an unexpected success also shows up as a mismatch,
  // because the tables of bad documents list non-empty messages.
  auto read = read_json<T>(text);
  return read ? std::string() : read.error().message;
}

// Holds just the two required members. It is 37 characters long, which is why a stray character
// after it is reported at column 38.
constexpr std::string_view kMinimal = R"({"platform":"linux","channel":"beta"})";

// A catalog with one app whose member `field` of a record at `where` is spliced in.
std::string with_app(std::string_view listing_members) {
  // The spliced text has to begin with a comma, as it follows the closed "platform" object. For
  // example `,"icon":null` gives `"platform":{"identifier":"i"},"icon":null}]}`. Naming "id",
  // "name" or "platform" again makes a duplicate field.
  return std::string(R"({"platform":"linux","channel":"beta","apps":[{"id":"a","name":"A","platform":{"identifier":"i"})") +
         std::string(listing_members) + "}]}";
}

std::string with_release(std::string_view release_members) {
  // The release is already complete, so the argument may be empty; otherwise it too starts with a
  // comma. Repeating one of its members, such as "releasedAt", tests duplicate handling rather
  // than the new value.
  return with_app(std::string(R"(,"releases":[{"id":"r","version":"1.0.0","channel":"stable","releasedAt":1,"artifact":{"url":"u","size":1,"format":"appimage"},"signature":{"scheme":"ed25519","value":"v"})") +
                  std::string(release_members) + "}]");
}

TEST(CatalogReader, MessagesNameTheFaultAndItsPosition) {
  struct Case {
    std::string document;
    bool artifact;  // read as an Artifact rather than a Catalog
    std::string message;
  };
  // Positions count from 1 and point at the last character read when the fault was noticed. A
  // missing field is found at the closing brace, column 20 of a 20-character document. A bad value
  // is reported at its own end: `256` fills columns 47 to 49. A duplicate is reported at the end
  // of the second key, column 59, before its value is read. Trailing characters are reported where
  // they start, and blank lines advance the line number.
  const Case cases[] = {
      {R"({"platform":"linux"})", false, "missing field `channel` at line 1 column 20"},
      {R"({"platform":"linux","channel":"nightly"})", false,
       "unknown variant `nightly`, expected one of `stable`, `beta`, `alpha` at line 1 column 39"},
      {R"({"platform":"linux","channel":"beta","bucket":256})", false,
       "invalid value: integer `256`, expected u8 at line 1 column 49"},
      {R"({"platform":"linux","channel":"beta","apps":[{"id":"a","id":"b"}]})", false,
       "duplicate field `id` at line 1 column 59"},
      {R"({"url":"u","size":-1,"format":"appimage"})", true,
       "invalid value: integer `-1`, expected u64 at line 1 column 20"},
      {R"({"url":"u","size":1.5,"format":"appimage"})", true,
       "invalid type: floating point `1.5`, expected u64 at line 1 column 21"},
      {R"({"platform":"linux","channel":"beta"}x)", false, "trailing characters at line 1 column 38"},
      {std::string(R"({"platform":"linux","channel":"beta"})") + "\n\nx", false,
       "trailing characters at line 3 column 1"},
  };
  for (const auto& c : cases) {
    std::string got = c.artifact ? failure<Artifact>(c.document) : failure<Catalog>(c.document);
    EXPECT_EQ(got, c.message) << c.document;
  }
}

// Pins which members may be left out. A new required field in Catalog would break this test and
// the many others built on the same short document.
TEST(CatalogReader, OnlyPlatformAndChannelGiveEveryDefault) {
  auto catalog = read_catalog(kMinimal);
  ASSERT_TRUE(catalog) << catalog.error().message;
  EXPECT_EQ(catalog->platform, Platform::linux);
  EXPECT_EQ(catalog->channel, Channel::beta);
  EXPECT_FALSE(catalog->bucket);
  EXPECT_EQ(catalog->locale, "");
  EXPECT_FALSE(catalog->pello);
  EXPECT_TRUE(catalog->apps.empty());
}

TEST(CatalogReader, AcceptsEdgeValues) {
  struct Case {
    std::string document;
    std::function<void(const Catalog&)> check;
  };
  // Covers both ends of the bucket range, 0 and 255, and shows that null is accepted for optional
  // members and reads the same as leaving them out. Whitespace after the document is allowed,
  // unlike other trailing text.
  const Case cases[] = {
      {R"({"platform":"linux","channel":"beta","bucket":0})",
       [](const Catalog& c) { EXPECT_EQ(c.bucket, std::optional<std::uint8_t>(0)); }},
      {R"({"platform":"linux","channel":"beta","bucket":255})",
       [](const Catalog& c) { EXPECT_EQ(c.bucket, std::optional<std::uint8_t>(255)); }},
      {R"({"platform":"linux","channel":"beta","bucket":null})",
       [](const Catalog& c) { EXPECT_FALSE(c.bucket); }},
      {std::string(kMinimal) + "\n\r\n \t", [](const Catalog& c) { EXPECT_TRUE(c.apps.empty()); }},
      {with_release(""),
       [](const Catalog& c) {
         const auto& l = c.apps.at(0);
         EXPECT_TRUE(l.listed);  // absent "listed" means listed
         EXPECT_EQ(l.tagline, "");
         EXPECT_FALSE(l.icon);
         EXPECT_FALSE(l.platform.pelloInstallable);
         EXPECT_EQ(l.releases.at(0).artifact.fileName, "");
         EXPECT_FALSE(l.releases.at(0).notes);
       }},
      {with_app(R"(,"releases":[{"id":"r","version":"1","channel":"alpha","releasedAt":-1,"artifact":{"url":"u","size":0,"format":"appimage"},"signature":{"scheme":"minisign","value":"v"}}])"),
       [](const Catalog& c) {
         // Times are signed, so a moment before the epoch value 0 is readable; a size of 0 is
         // accepted too.
         EXPECT_EQ(c.apps.at(0).releases.at(0).releasedAt, -1);
         EXPECT_EQ(c.apps.at(0).releases.at(0).artifact.size, 0u);
       }},
      {with_app(R"(,"icon":null)"), [](const Catalog& c) { EXPECT_FALSE(c.apps.at(0).icon); }},
      // A repeated unknown member is no duplicate; nested unknowns are skipped whole.
      {with_app(R"(,"x":1,"x":{"id":[{"id":1}]},"Id":"B")"),
       [](const Catalog& c) { EXPECT_EQ(c.apps.at(0).id, "a"); }},
      // Any text in ids and names: checking them as file names is delivery's job.
      {R"({"platform":"linux","channel":"beta","apps":[{"id":"../x","name":"","platform":{"identifier":"/"}}]})",
       [](const Catalog& c) { EXPECT_EQ(c.apps.at(0).id, "../x"); }},
  };
  for (const auto& c : cases) {
    auto catalog = read_catalog(c.document);
    // ASSERT_TRUE leaves the whole test at the first unreadable document, so later cases don't
    // run; a failed check inside a lambda lets the loop continue.
    ASSERT_TRUE(catalog) << c.document << ": " << catalog.error().message;
    c.check(*catalog);
  }
}

TEST(CatalogReader, UnknownFormatsReadAsUnknownAndWriteAsUnknown) {
  // Matching is case-sensitive, so "APP-ZIP" isn't app-zip. An unrecognized format is no error,
  // unlike an unrecognized channel or signature scheme, so one release in a new format doesn't
  // make the catalog unreadable. The original spelling is lost: "flatpak" is written back as
  // "unknown".
  for (const char* format : {"flatpak", "APP-ZIP", "unknown", ""}) {
    std::string text = std::string(R"({"url":"u","size":1,"format":")") + format + "\"}";
    auto artifact = read_json<Artifact>(text);
    ASSERT_TRUE(artifact) << format;
    EXPECT_EQ(artifact->format, ArtifactFormat::unknown) << format;
    auto written = write_json(*artifact);
    ASSERT_TRUE(written);
    EXPECT_NE(written->find(R"("format": "unknown")"), std::string::npos) << *written;
  }
  const std::pair<const char*, ArtifactFormat> known[] = {
      {"app-zip", ArtifactFormat::appZip}, {"app-tar-gz", ArtifactFormat::appTarGz},
      {"dmg", ArtifactFormat::dmg},        {"pkg", ArtifactFormat::pkg},
      {"nsis", ArtifactFormat::nsis},      {"msi", ArtifactFormat::msi},
      {"msix", ArtifactFormat::msix},      {"appimage", ArtifactFormat::appImage},
      {"deb", ArtifactFormat::deb},        {"rpm", ArtifactFormat::rpm},
  };
  for (auto [name, format] : known) {
    auto artifact = read_json<Artifact>(std::string(R"({"url":"u","size":1,"format":")") + name + "\"}");
    ASSERT_TRUE(artifact) << name;
    EXPECT_EQ(artifact->format, format) << name;
    // The search includes the quotes, so looking for "msi" can't be satisfied by "msix".
    EXPECT_NE(write_json(*artifact)->find(std::string("\"") + name + "\""), std::string::npos);
  }
}

TEST(CatalogReader, FormatsHaveUpperCamelNamesForMessages) {
  const std::pair<ArtifactFormat, const char*> names[] = {
      {ArtifactFormat::appZip, "AppZip"}, {ArtifactFormat::appTarGz, "AppTarGz"},
      {ArtifactFormat::dmg, "Dmg"},       {ArtifactFormat::pkg, "Pkg"},
      {ArtifactFormat::nsis, "Nsis"},     {ArtifactFormat::msi, "Msi"},
      {ArtifactFormat::msix, "Msix"},     {ArtifactFormat::appImage, "AppImage"},
      {ArtifactFormat::deb, "Deb"},       {ArtifactFormat::rpm, "Rpm"},
      {ArtifactFormat::unknown, "Unknown"},
  };
  // These names differ from the JSON spellings: appTarGz is "AppTarGz" here but "app-tar-gz" in a
  // document.
  for (auto [format, name] : names) EXPECT_EQ(upper_camel_name(format), name);
}

TEST(CatalogReader, RefusesWrongKindsAndBadEntries) {
  struct Case {
    std::string document;
    std::string message_start;
  };
  // Null is refused for "tagline" and "listed" even though both may be absent; only members that
  // are optional in the struct take it. Integer limits are tested one past the end: 4294967296 is
  // 2^32 and 9223372036854775808 is 2^63. The duplicate "releasedAt" carries that same oversized
  // number, yet the duplicate is what gets reported, because the key is rejected before its value
  // is parsed. The bytes c3 28 are invalid UTF-8, since c3 needs a continuation byte and 28 isn't
  // one.
  const Case cases[] = {
      {with_app(R"(,"tagline":null)"), "invalid type: null, expected a string"},
      {with_app(R"(,"listed":null)"), "invalid type: null, expected a boolean"},
      {with_app(R"(,"icon":{})"), "missing field `url`"},
      {with_app(R"(,"screenshots":{})"), "invalid type: map, expected a sequence"},
      {with_app(R"(,"screenshots":[{"url":"u","width":4294967296,"height":1}])"),
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"Platform":"linux","channel":"beta"})", "missing field `platform`"},
      {R"({"platform":"Linux","channel":"beta"})",
       "unknown variant `Linux`, expected one of `macos`, `windows`, `linux`"},
      {R"({"platform":"linux","channel":"beta","apps":["lumen"]})",
       "invalid type: string \"lumen\", expected struct Listing"},
      {R"({"platform":"linux","channel":"beta","apps":[null]})",
       "invalid type: null, expected struct Listing"},
      {R"({"platform":"linux","channel":"beta","pello":5})",
       "invalid type: integer `5`, expected struct Listing"},
      {R"([])", "invalid type: sequence, expected struct Catalog"},
      {with_app(R"(,"platform":{"identifier":"j"})"), "duplicate field `platform`"},
      {with_release(R"(,"releasedAt":9223372036854775808)"), "duplicate field `releasedAt`"},
      // One bad release anywhere makes the whole catalog unreadable.
      {with_app(R"(,"releases":[{"id":"r","version":"1","channel":"stable","releasedAt":1,"artifact":{"url":"u","size":1,"format":"deb"},"signature":{"scheme":"ed25519","value":"v"}},{"id":"s","version":"2","channel":"stable","releasedAt":1,"artifact":{"url":"u","size":1,"format":"deb"},"signature":{"scheme":"rsa","value":"v"}}])"),
       "unknown variant `rsa`, expected `ed25519` or `minisign`"},
      {with_app(R"(,"releases":[{"id":"r","version":"1","channel":"stable","releasedAt":9223372036854775808,"artifact":{"url":"u","size":1,"format":"deb"},"signature":{"scheme":"ed25519","value":"v"}}])"),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {with_app(R"(,"releases":[{"id":"r","version":"1","channel":"stable","releasedAt":1,"signature":{"scheme":"ed25519","value":"v"}}])"),
       "missing field `artifact`"},
      {std::string(R"({"platform":"linux","channel":"beta","locale":")") + "\xc3\x28" + "\"}",
       "invalid unicode code point"},
      {"", "EOF while parsing a value"},
      {"null", "invalid type: null, expected struct Catalog"},
  };
  for (const auto& c : cases) {
    std::string got = failure<Catalog>(c.document);
    // Only the start is compared, which leaves the exact column out of these cases; the next check
    // still requires that a position is given.
    EXPECT_EQ(got.substr(0, c.message_start.size()), c.message_start) << c.document << "\n-> " << got;
    EXPECT_NE(got.find(" at line "), std::string::npos) << got;
  }
}

TEST(CatalogFile, EveryFieldWritesTheGoldenFileAndReadsBack) {
  auto source = read_catalog(fixture("every_field.json"));
  ASSERT_TRUE(source) << source.error().message;
  std::string golden = fixture("every_field.golden.json");
  auto written = write_catalog(*source);
  ASSERT_TRUE(written);
  // The comparison is byte for byte, so member order, indentation and number formatting are all
  // part of the expected result.
  EXPECT_EQ(*written, golden);
  // The written text has no final newline. An editor that adds one to the golden file breaks this
  // test.
  EXPECT_NE(golden.back(), '\n');

  auto again = read_catalog(*written);
  ASSERT_TRUE(again) << again.error().message;
  // Equality holds even though unknown formats are rewritten, because the source was already
  // reduced to ArtifactFormat::unknown when first read.
  EXPECT_EQ(*again, *source);

  // Field for field, the values the fixture holds (so a field that is neither read nor
  // written can't hide behind a matching round trip).
  const Catalog& c = *again;
  EXPECT_EQ(c.platform, Platform::linux);
  EXPECT_EQ(c.channel, Channel::alpha);
  EXPECT_EQ(c.bucket, std::optional<std::uint8_t>(255));
  EXPECT_EQ(c.locale, "fr-FR");
  ASSERT_TRUE(c.pello);
  // INT64_MAX here and UINT64_MAX in the artifact below have no exact double, so a reader or
  // writer that passed integers through floating point would fail.
  EXPECT_EQ(c.pello->releases.at(0).releasedAt, INT64_MAX);
  EXPECT_EQ(c.pello->releases.at(0).artifact.format, ArtifactFormat::unknown);
  ASSERT_EQ(c.apps.size(), 2u);
  const Listing& lumen = c.apps[0];
  EXPECT_EQ(lumen.id, "lumen");
  EXPECT_EQ(lumen.name, "Lumen");
  EXPECT_EQ(lumen.tagline, "Light, tamed");
  EXPECT_EQ(lumen.category, "photo");
  EXPECT_EQ(lumen.status, "beta");
  EXPECT_FALSE(lumen.listed);
  EXPECT_EQ(lumen.accent, "#FF8800");
  EXPECT_EQ(lumen.website, "https://example.test/lumen");
  EXPECT_EQ(lumen.platform.identifier, "test.zembrot.lumen");
  EXPECT_EQ(lumen.platform.minimumOS, "22.04");
  // Order and repeats are kept: "appimage" appears twice. These are plain strings, so "flatpak"
  // survives here, although as an artifact format it would become unknown.
  EXPECT_EQ(lumen.platform.distribution, (std::vector<std::string>{"appimage", "flatpak", "appimage"}));
  EXPECT_TRUE(lumen.platform.pelloInstallable);
  EXPECT_EQ(lumen.platform.listingUrl, "https://example.test/lumen");
  EXPECT_EQ(lumen.icon, Media{"https://cdn.example.test/lumen/icon.png"});
  ASSERT_EQ(lumen.screenshots.size(), 2u);
  // 0 and 4294967295 are the two ends of u32; one more is refused, as the reader tests show.
  EXPECT_EQ(lumen.screenshots[0],
            (Screenshot{"https://cdn.example.test/lumen/1.png", 0, 4294967295u, "Main window"}));
  EXPECT_FALSE(lumen.screenshots[1].alt);
  ASSERT_EQ(lumen.releases.size(), 2u);
  const Release& r = lumen.releases[0];
  EXPECT_EQ(r.id, "rel_lumen_210b1");
  EXPECT_EQ(r.version, "2.1.0-beta.1");
  EXPECT_EQ(r.build, "2100");
  EXPECT_EQ(r.channel, Channel::beta);
  EXPECT_EQ(r.releasedAt, -1);
  EXPECT_EQ(r.minimumOS, "12");
  EXPECT_EQ(r.artifact, (Artifact{"https://api.example.test/a/lumen-2.1.0", UINT64_MAX,
                                  "Lumen-2.1.0.AppImage", ArtifactFormat::appImage}));
  EXPECT_EQ(r.signature, (ReleaseSignature{SignatureScheme::minisign, "c2lnbmF0dXJl"}));
  // Mixes what JSON must escape (quote, backslash, newline, tab, control character 01) with
  // two-byte and four-byte UTF-8, so mistakes in escaping or in multi-byte text show up here.
  EXPECT_EQ(r.notes, "Corrige \"tout\" \\ ligne\nsuivante\ttab \x01 \xc3\xa9 \xf0\x9f\x98\x80");
  EXPECT_EQ(r.notesLocale, "fr-FR");
  EXPECT_EQ(lumen.releases[1].artifact.format, ArtifactFormat::unknown);
  EXPECT_EQ(c.apps[1].id, "quill");
  EXPECT_FALSE(c.apps[1].icon);
}

TEST(CatalogFile, CopiesShareNothing) {
  auto catalog = read_catalog(fixture("every_field.json"));
  ASSERT_TRUE(catalog);
  // listing() gives a pointer into the catalog; clone() turns that into an independent value. The
  // edits below reach a nested struct, a vector and an optional, each of which must leave the
  // catalog as it was.
  Listing copy = catalog->listing("lumen")->clone();
  Release release = copy.releases.at(0).clone();
  copy.releases.at(0).artifact.url = "changed";
  copy.platform.distribution.push_back("changed");
  release.notes.reset();
  EXPECT_EQ(catalog->apps[0].releases[0].artifact.url, "https://api.example.test/a/lumen-2.1.0");
  EXPECT_EQ(catalog->apps[0].platform.distribution.size(), 3u);
  EXPECT_TRUE(catalog->apps[0].releases[0].notes);
}

TEST(CatalogLookup, AppsComeFirstThenTheManager) {
  Catalog c;
  // The manager shares its id with two apps, so the lookup has to choose: the first matching app
  // wins, and pello is considered only when no app matches.
  c.pello = Listing{.id = "same", .name = "manager"};
  c.apps.push_back(Listing{.id = "other", .name = "other"});
  c.apps.push_back(Listing{.id = "same", .name = "first"});
  c.apps.push_back(Listing{.id = "same", .name = "second"});
  ASSERT_NE(c.listing("same"), nullptr);
  EXPECT_EQ(c.listing("same")->name, "first");
  EXPECT_EQ(c.listing("same"), &c.apps[1]);  // read access, no copy
  // Clearing the vector ends the life of the listings that earlier pointers referred to, so the
  // lookup is made afresh.
  c.apps.clear();
  ASSERT_NE(c.listing("same"), nullptr);
  EXPECT_EQ(c.listing("same")->name, "manager");
  // Ids match exactly: neither another case nor a prefix will do.
  EXPECT_EQ(c.listing("SAME"), nullptr);
  EXPECT_EQ(c.listing("sam"), nullptr);
  c.pello.reset();
  EXPECT_EQ(c.listing("same"), nullptr);
}

TEST(CatalogCache, NullMeansNoCachedCatalog) {
  auto none = read_cached_catalog(" null \n");
  // The result has two layers. The outer one says whether the text could be read, the inner one
  // whether it held a catalog. " null \n" succeeds with nothing inside, whereas "nul" fails
  // outright. Reading "null" directly as a Catalog is an error instead.
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  auto some = read_cached_catalog(kMinimal);
  ASSERT_TRUE(some);
  EXPECT_TRUE(*some);
  EXPECT_FALSE(read_cached_catalog("nul"));
}

// Owns a fresh folder for one test and deletes it with its contents on destruction, which also
// happens when an ASSERT returns early.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "catalog-test-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so it needs the writable buffer of a local
    // string; path_ takes its own copy before that string goes away.
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Has to match the name save_catalog gives its temporary file beside the target, for instance
// catalog.json.4321.tmp in process 4321. If the two drift apart, the blocking folder in the
// failed-save test no longer blocks anything.
std::string temp_name() { return "catalog.json." + std::to_string(::getpid()) + ".tmp"; }

TEST(CatalogSave, CreatesFoldersAndLeavesNoTemporaryFile) {
  TempFolder temp;
  auto catalog = read_catalog(fixture("every_field.json"));
  ASSERT_TRUE(catalog);
  // Neither "data" nor "deeper" exists yet, so the save must create both levels.
  fs::path target = temp.path() / "data" / "deeper" / "catalog.json";
  ASSERT_TRUE(save_catalog(target, *catalog));
  EXPECT_EQ(*zembrot::read_file(target), fixture("every_field.golden.json"));
  EXPECT_FALSE(fs::exists(target.parent_path() / temp_name()));
  // Counting the entries catches a leftover under any name, not just the expected one: the target
  // must be alone in its folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);
}

TEST(CatalogSave, AFailedSaveKeepsTheOldFile) {
  TempFolder temp;
  fs::path target = temp.path() / "catalog.json";
  std::ofstream(target) << "old";
  // Something in the way of the temporary file: the write can't start.
  fs::create_directory(temp.path() / temp_name());
  // A folder already holds the temporary name, so that file can't be opened for writing. The
  // target is replaced only after the temporary file is complete, which is why "old" survives.
  auto saved = save_catalog(target, *read_catalog(kMinimal));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().code(), "storage");
  EXPECT_EQ(*zembrot::read_file(target), "old");

  // A folder that can't be created: its parent is a file.
  auto below_file = save_catalog(target / "catalog.json", *read_catalog(kMinimal));
  ASSERT_FALSE(below_file);
  // The text includes the system's own message and number; 20 is ENOTDIR on Linux.
  EXPECT_EQ(below_file.error().message(), "storage: Not a directory (os error 20)");

  // The root path names no file to write. The message has no system error number, unlike the case
  // above.
  auto no_folder = save_catalog(fs::path("/"), *read_catalog(kMinimal));
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error().message(), "storage: a file needs a directory");
}

}  // namespace
}  // namespace pello::catalog

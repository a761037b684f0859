/*
 * Exercises the reading of a configuration from an Info.plist and the plist reader underneath it.
 * Most tests join XML fragments from entry(), have plistutil turn them into a file in a temporary
 * folder, and compare the resulting configuration or error with the expected one. The size, depth
 * and NUL tests bypass plistutil and build the bytes themselves, because they need exact control
 * over what the reader gets. A last group constructs configurations and errors directly to check
 * defaults, equality and hashing. The plistutil and python3 commands must be on the path.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>
#include <unordered_set>

#include "zembrot/kit.h"

namespace zembrot::kit {
namespace {

namespace fs = std::filesystem;

// A folder of Info.plist files, each written by plistutil from the dictionary's entries.
class InfoPlists : public ::testing::Test {
 protected:
  // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and not
  // a string literal. The fatal assertion keeps the test body from running without a folder.
  void SetUp() override {
    char pattern[] = "/tmp/kit-configuration-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Inserts the entries without escaping them, which lets a case pass elements other than strings,
  // such as an integer or a boolean. The first call makes source0.xml and Info0.plist, the second
  // source1.xml and Info1.plist; the counter moves only in the second name, so the two
  // declarations must keep their order.
  fs::path write(std::string_view entries) {
    fs::path source = dir_ / ("source" + std::to_string(count_) + ".xml");
    fs::path target = dir_ / ("Info" + std::to_string(count_++) + ".plist");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // plistutil opens the file.
    std::ofstream(source) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<plist version=\"1.0\"><dict>"
                          << entries << "</dict></plist>\n";
    std::string command = "plistutil -i '" + source.string() + "' -o '" + target.string() +
                          "' -f xml";
    // An ASSERT can't be used in a function that returns a value, so a failed conversion is
    // recorded here and the path is returned all the same.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return target;
  }

  std::expected<ZembrotConfiguration, ConfigurationError> read(std::string_view entries) {
    return ZembrotConfiguration::fromInfoPlist(write(entries));
  }

  fs::path dir_;
  // Number of the next file pair; it keeps several reads within one test from overwriting each
  // other's files.
  int count_ = 0;
};

// Key and value go in unescaped, so neither may contain XML's special characters such as & or <.
std::string entry(std::string_view key, std::string_view value) {
  return "<key>" + std::string(key) + "</key><string>" + std::string(value) + "</string>";
}

// The capitals in the scheme are deliberate test data: a later test expects callbackScheme() to
// return them unchanged.
const std::string redirect = entry("ZembrotOAuthRedirectURI", "Zembrot-Pello:/oauth/callback");
// Two trailing slashes, so that a resource() which strips just one would be noticed.
const std::string api = entry("ZembrotAPIURL", "https://api.example.com//");
const std::string product = entry("ZembrotProductID", "pello");
const std::string client = entry("ZembrotOAuthClientID", "pello-desktop");
// Must stay below its four parts: objects at namespace scope in one file are initialized in the
// order of their definitions.
const std::string complete = redirect + api + product + client;

// The empty dictionary lacks all required keys and reports the redirect; the one holding only the
// redirect reports the API address, though product and client are absent too.
TEST_F(InfoPlists, FailuresNameTheFirstUnusableKeyInReadingOrder) {
  using E = ConfigurationError;
  struct Case {
    const char* what;
    std::string entries;
    ConfigurationError error;
  } cases[] = {
      {"an empty dictionary", "", E::missing("ZembrotOAuthRedirectURI")},
      {"an https redirect", entry("ZembrotOAuthRedirectURI", "HTTPS://x/cb") + api + product + client,
       E::invalid("ZembrotOAuthRedirectURI")},
      {"an http redirect", entry("ZembrotOAuthRedirectURI", "http://localhost/cb") + api + product + client,
       E::invalid("ZembrotOAuthRedirectURI")},
      {"a redirect without a scheme", entry("ZembrotOAuthRedirectURI", "/oauth/callback"),
       E::invalid("ZembrotOAuthRedirectURI")},
      {"a redirect that is no URI", entry("ZembrotOAuthRedirectURI", "zembrot pello:/cb"),
       E::invalid("ZembrotOAuthRedirectURI")},
      {"an empty redirect", entry("ZembrotOAuthRedirectURI", ""), E::invalid("ZembrotOAuthRedirectURI")},
      {"no API and no product", redirect, E::missing("ZembrotAPIURL")},
      {"no product", redirect + api + client, E::missing("ZembrotProductID")},
      {"a product that is a number", redirect + api + client + "<key>ZembrotProductID</key><integer>7</integer>",
       E::invalid("ZembrotProductID")},
      {"an empty product", redirect + api + client + entry("ZembrotProductID", ""),
       E::invalid("ZembrotProductID")},
      {"no client", redirect + api + product, E::missing("ZembrotOAuthClientID")},
      {"a client that is a boolean", redirect + api + product + "<key>ZembrotOAuthClientID</key><true/>",
       E::invalid("ZembrotOAuthClientID")},
      {"an empty access group", complete + entry("ZembrotKeychainAccessGroup", ""),
       E::invalid("ZembrotKeychainAccessGroup")},
      {"plain http to another host", redirect + product + client + entry("ZembrotAPIURL", "http://example.com"),
       E::invalid("ZembrotAPIURL")},
      {"plain http posing as localhost", redirect + product + client +
       entry("ZembrotAPIURL", "http://localhost.example.com/"), E::invalid("ZembrotAPIURL")},
      {"plain http with localhost as user", redirect + product + client +
       entry("ZembrotAPIURL", "http://localhost@example.com/"), E::invalid("ZembrotAPIURL")},
      {"another scheme", redirect + product + client + entry("ZembrotAPIURL", "ftp://x"),
       E::invalid("ZembrotAPIURL")},
      {"an API address without a scheme", redirect + product + client + entry("ZembrotAPIURL", "api.example.com"),
       E::invalid("ZembrotAPIURL")},
      // The API address is read before the product id, even when the product is bad.
      {"bad API before bad product", redirect + entry("ZembrotAPIURL", "ftp://x") + entry("ZembrotProductID", ""),
       E::invalid("ZembrotAPIURL")},
  };
  for (const auto& c : cases) {
    auto result = read(c.entries);
    // Fatal, because error() may be called only on a result that holds no value.
    ASSERT_FALSE(result.has_value()) << c.what;
    EXPECT_EQ(result.error(), c.error) << c.what << ": " << result.error().description();
  }
}

TEST_F(InfoPlists, DescriptionsPointAtTheReadme) {
  EXPECT_EQ(read("").error().description(),
            "Info.plist is missing ZembrotOAuthRedirectURI; see README.md.");
  EXPECT_EQ(read(entry("ZembrotOAuthRedirectURI", "HTTPS://x/cb")).error().description(),
            "Info.plist has an invalid ZembrotOAuthRedirectURI; see README.md.");
}

TEST_F(InfoPlists, AMissingOrUnreadableFileIsAnEmptyDictionary) {
  // A path that doesn't exist and a file that doesn't parse both end in the error an empty
  // dictionary gives, so a caller can't tell these situations apart by the error.
  auto missing = ZembrotConfiguration::fromInfoPlist(dir_ / "nothing-here.plist");
  EXPECT_EQ(missing.error(), ConfigurationError::missing("ZembrotOAuthRedirectURI"));
  std::ofstream(dir_ / "garbage.plist") << "not a plist";
  auto garbage = ZembrotConfiguration::fromInfoPlist(dir_ / "garbage.plist");
  EXPECT_EQ(garbage.error(), ConfigurationError::missing("ZembrotOAuthRedirectURI"));
}

TEST_F(InfoPlists, LocalPlainHTTPAddressesAreAccepted) {
  // Plain http passes for the loopback hosts, whatever the case of scheme or host and with or
  // without a port or path. The last address shows that https needs no such host.
  for (std::string_view address : {"http://127.0.0.1:8080", "http://LOCALHOST/", "http://[::1]/",
                                   "HTTP://localhost:3000/api", "https://x"}) {
    auto result = read(redirect + product + client + entry("ZembrotAPIURL", address));
    ASSERT_TRUE(result.has_value()) << address;
    EXPECT_EQ(result->apiBaseURL.absoluteString(), address);
  }
}

TEST_F(InfoPlists, ACompleteDictionaryGivesTheConfiguration) {
  auto result = read(complete);
  // The streamed message is evaluated only when the assertion fails, so error() isn't called on a
  // successful result.
  ASSERT_TRUE(result.has_value()) << result.error().description();
  const ZembrotConfiguration& configuration = *result;
  EXPECT_EQ(configuration.callbackScheme(), "Zembrot-Pello");
  EXPECT_EQ(configuration.redirectURI.absoluteString(), "Zembrot-Pello:/oauth/callback");
  EXPECT_EQ(configuration.resource(), "https://api.example.com");
  // No entry in the dictionary names scopes, so these four are the defaults of the plist route.
  EXPECT_EQ(configuration.scopes,
            (std::vector<std::string>{"openid", "profile", "email", "offline_access"}));
  EXPECT_EQ(configuration.productID, "pello");
  EXPECT_EQ(configuration.clientID, "pello-desktop");
  // Derived from the product id: the prefix com.zembrot.kit. followed by pello.
  EXPECT_EQ(configuration.keychainService, "com.zembrot.kit.pello");
  // The access group is the optional key: leaving it out is no error, while an empty one is
  // refused above.
  EXPECT_EQ(configuration.keychainAccessGroup, std::nullopt);
}

// Nothing is trimmed. Three spaces count as a non-empty product id and reach the keychain service
// name unchanged.
TEST_F(InfoPlists, StringsAreTakenAsStoredAndTheGroupWhenGiven) {
  auto result = read(redirect + api + client + entry("ZembrotProductID", "   ") +
                     entry("ZembrotKeychainAccessGroup", "TEAM.group"));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->productID, "   ");
  EXPECT_EQ(result->keychainService, "com.zembrot.kit.   ");
  EXPECT_EQ(result->keychainAccessGroup, "TEAM.group");
}

TEST_F(InfoPlists, ResourceKeepsAPathButNoTrailingSlash) {
  auto result = read(redirect + product + client + entry("ZembrotAPIURL", "https://api.example.com/v2/"));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->resource(), "https://api.example.com/v2");
}

// The constructor accepts an ftp address that the plist route refuses, so callers who build a
// configuration directly must check its values themselves.
TEST(ZembrotConfiguration, MemberwiseIsUncheckedAndFixesTheDefaultServiceOnce) {
  ZembrotConfiguration configuration(*URL::parse("ftp://anything"), "one", "client",
                                     *URL::parse("https://x/cb"), {"a"});
  EXPECT_EQ(configuration.keychainService, "com.zembrot.kit.one");
  // The default service is computed at construction. Changing the product id afterwards leaves it
  // at the name made from "one", so stored items would still be looked up under the old service.
  configuration.productID = "two";
  EXPECT_EQ(configuration.keychainService, "com.zembrot.kit.one");

  ZembrotConfiguration custom(*URL::parse("https://x"), "one", "client",
                              *URL::parse("https://x/cb"), {}, "my.service", "group");
  EXPECT_EQ(custom.keychainService, "my.service");
  EXPECT_EQ(custom.keychainAccessGroup, "group");
  // "/cb" parses as a relative reference, which has no scheme to return.
  ZembrotConfiguration noScheme(*URL::parse("https://x"), "p", "c", *URL::parse("/cb"), {});
  EXPECT_EQ(noScheme.callbackScheme(), std::nullopt);

  ZembrotConfiguration copy = custom;
  EXPECT_EQ(copy, custom);
  EXPECT_EQ(std::hash<ZembrotConfiguration>()(copy), std::hash<ZembrotConfiguration>()(custom));
  // Scopes take part in equality, and the copy owns its own list: extending it leaves the original
  // as it was.
  copy.scopes.push_back("x");
  EXPECT_NE(copy, custom);
}

// A binary plist built by hand: a dictionary {"deep": the first array, "kept": "yes"},
// then `levels` arrays each holding `width` references to the next one; the last is
// empty. With a width above one the arrays are shared, as the format allows.
std::string chainedArrays(std::uint32_t levels, std::uint32_t width) {
  std::string out = "bplist00";
  // Entry n is the file position of object n, so each object's position must be pushed immediately
  // before its bytes are written.
  std::vector<std::uint64_t> offsets;
  // Appends a big-endian integer of the given size, highest byte first: be(5, 4) appends 00 00 00
  // 05.
  auto be = [&](std::uint64_t value, int size) {
    for (int shift = (size - 1) * 8; shift >= 0; shift -= 8) out.push_back(char(value >> shift));
  };
  // Array i becomes object 5 + i, and the closing empty array is object 5 + levels.
  const std::uint32_t first = 5;  // objects 0-4: dictionary, two keys, "yes", padding
  offsets.push_back(out.size());
  // The high half of the marker says dictionary, the low half gives two entries.
  out += '\xD2';
  // All key references come first, then all values: objects 1 and 2 are the keys, the first array
  // and object 3 their values.
  be(1, 4), be(2, 4), be(first, 4), be(3, 4);
  // The literal is split because a hex escape takes as many hex digits as follow, and would
  // swallow the d and both e's of "deep". The k and y in the next two strings end the escape by
  // themselves.
  offsets.push_back(out.size()), out += "\x54" "deep";
  offsets.push_back(out.size()), out += "\x54kept";
  offsets.push_back(out.size()), out += "\x53yes";
  offsets.push_back(out.size()), out += '\x08';  // false: unreferenced
  for (std::uint32_t i = 0; i < levels; ++i) {
    offsets.push_back(out.size());
    if (width < 15) {
      out += char(0xA0 | width);
    } else {
      // A count of 15 or more doesn't fit in the marker's low half. The value F there announces an
      // integer object with the count, here one of four bytes.
      out += '\xAF', out += '\x12', be(width, 4);
    }
    // Each reference names the same following array. With width 2 and 40 levels the file holds
    // just 41 arrays, but a reader that copies every reference would build 2^40 of the last one.
    for (std::uint32_t j = 0; j < width; ++j) be(first + i + 1, 4);
  }
  offsets.push_back(out.size()), out += '\xA0';
  // Taken before the table is written, since the trailer has to say where the table starts.
  std::uint64_t table = out.size();
  for (std::uint64_t offset : offsets) be(offset, 4);
  // The trailer is 32 bytes: these six, the two sizes of four for offsets and references, then
  // object count, top object 0 and table position at eight bytes each.
  out += std::string(6, '\0');
  out += '\x04', out += '\x04';
  be(offsets.size(), 8), be(0, 8), be(table, 8);
  return out;
}

// The deep value sits between the required keys and "kept", so finding "kept" shows that the
// reader carried on past it.
std::string nestedArraysXML(std::size_t levels) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" +
                    complete + "<key>deep</key>";
  for (std::size_t i = 0; i < levels; ++i) out += "<array>";
  for (std::size_t i = 0; i < levels; ++i) out += "</array>";
  return out + "<key>kept</key><string>yes</string></dict></plist>";
}

// Info.plists that are too large, too deep or too wide for libplist to build are refused
// before it sees them; a merely deeper value than we read is dropped on its own.
TEST_F(InfoPlists, OversizedAndOverdeepFilesAreRefusedAndDeepValuesDroppedAlone) {
  // The cases place the depth at which a value is dropped somewhere between 60 and 100 arrays. In
  // the binary chain a level costs nine bytes, five for the array and four for its offset, so
  // 116,000 levels take about 1,044,000 bytes and stay below 1 MiB (1,048,576); size alone can't
  // be why that file is refused.
  struct Case {
    const char* what;
    std::string bytes;
    bool readable;   // the configuration's keys are there
    bool deepKept;   // the "deep" entry survived
  } cases[] = {
      {"a value 100 arrays deep beside the keys", nestedArraysXML(100), true, false},
      {"a value 60 arrays deep", nestedArraysXML(60), true, true},
      {"XML nested 70,000 deep in under 1 MiB", nestedArraysXML(70'000), false, false},
      {"XML nested 200,000 deep (3 MB)", nestedArraysXML(200'000), false, false},
      {"over 1 MiB, however plain",
       nestedArraysXML(1) + "<!--" + std::string(std::size_t{1} << 20, 'x') + "-->", false,
       false},
      {"binary nested 100 deep", chainedArrays(100, 1), true, false},
      {"binary nested 116,000 deep in under 1 MiB", chainedArrays(116'000, 1), false, false},
      {"binary sharing one array down 40 levels (2^40 nodes)", chainedArrays(40, 2), false,
       false},
  };
  for (const Case& c : cases) {
    fs::path path = dir_ / "Info.plist";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    // A refused file shows up here as a dictionary without the expected keys, not as an error.
    PropertyListDictionary dictionary = readInfoPlist(path);
    if (c.bytes.starts_with("bplist")) {
      // The hand-built binary files carry only "deep" and "kept".
      EXPECT_EQ(dictionary.contains("kept"), c.readable) << c.what;
    } else {
      EXPECT_EQ(ZembrotConfiguration::fromInfoDictionary(dictionary).has_value(), c.readable)
          << c.what;
      EXPECT_EQ(dictionary.contains("kept"), c.readable) << c.what;
    }
    EXPECT_EQ(dictionary.contains("deep"), c.deepKept) << c.what;
    // The same bytes go to the in-memory reader, which does report refusal, so both entry points
    // must agree.
    EXPECT_EQ(readPropertyListDictionary(c.bytes).has_value(), c.readable) << c.what;
  }
}

TEST_F(InfoPlists, AFileThatIsNoRegularFileReadsAsEmptyWithoutBlocking) {
  // Opening a FIFO for reading normally waits for a writer, and none exists here, so a reader that
  // opened it plainly would hang the test.
  fs::path fifo = dir_ / "Info.plist";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_TRUE(readInfoPlist(fifo).empty());
  EXPECT_TRUE(readInfoPlist(dir_).empty());
}

// Writes a binary plist of a Python dictionary literal with plistlib, which can carry the
// NUL bytes that XML can't.
std::string binaryPlist(const std::string& literal) {
  // The literal lands inside a single-quoted shell argument, so it must not contain a single
  // quote. Backslashes pass through the shell untouched and are interpreted by Python, which is
  // why the callers use raw strings.
  char pattern[] = "/tmp/kit-plist-XXXXXX";
  int fd = ::mkstemp(pattern);
  EXPECT_GE(fd, 0);
  ::close(fd);
  std::string command = "python3 -c 'import plistlib,sys; open(sys.argv[1],\"wb\").write("
                        "plistlib.dumps(" + literal + ", fmt=plistlib.FMT_BINARY))' " + pattern;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(pattern, std::ios::binary);
  // The parentheses around the first iterator keep the line from being parsed as a function
  // declaration. Reading through buffer iterators keeps NUL and whitespace bytes.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ::unlink(pattern);
  return bytes;
}

// NUL bytes in strings and keys never abort: a string holding one is dropped, a document
// whose keys hold one (or an XML document holding one anywhere) is refused.
TEST_F(InfoPlists, NulBytesInStringsAndKeysNeverAbort) {
  const std::string xmlHead =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
  using namespace std::string_literals;
  // plistlib stores ASCII and non-ASCII text in different encodings, hence a case for each kind of
  // key. The s suffix on the XML literals keeps the bytes after the NUL, where a conversion from a
  // plain C string would stop.
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<std::vector<std::string>> keys;  // none: refused
  } cases[] = {
      {"binary: a non-ASCII string with a NUL",
       binaryPlist(R"({"bad": "\u00e9\x00y", "good": "fine"})"), std::vector<std::string>{"good"}},
      {"binary: a non-ASCII key with a NUL",
       binaryPlist(R"({"\u00e9\x00y": "v", "good": "fine"})"), std::nullopt},
      {"binary: an ASCII key with a NUL", binaryPlist(R"({"a\x00b": "v", "good": "fine"})"),
       std::nullopt},
      {"binary: a NUL key nested in an array",
       binaryPlist(R"({"list": [{"\u00e9\x00": 1}], "good": "fine"})"), std::nullopt},
      {"XML: a NUL in a string", xmlHead + "<key>k</key><string>x\0y</string></dict></plist>"s,
       std::nullopt},
      {"XML: a NUL in a key", xmlHead + "<key>a\0b</key><string>v</string></dict></plist>"s,
       std::nullopt},
  };
  for (const Case& c : cases) {
    auto dictionary = readPropertyListDictionary(c.bytes);
    // Past this line both optionals agree, so skipping the refused cases makes both dereferences
    // below valid.
    ASSERT_EQ(dictionary.has_value(), c.keys.has_value()) << c.what;
    if (!dictionary) continue;
    std::vector<std::string> keys;
    for (const auto& [key, value] : *dictionary) keys.push_back(key);
    EXPECT_EQ(keys, *c.keys) << c.what;
  }
}

TEST(ConfigurationError, HashesByCaseAndKey) {
  using E = ConfigurationError;
  // Two of the four are equal, so three remain; the same key as missing and as invalid counts as
  // two errors.
  std::unordered_set<E> errors{E::missing("ZembrotAPIURL"), E::missing("ZembrotAPIURL"),
                               E::invalid("ZembrotAPIURL"), E::missing("ZembrotProductID")};
  EXPECT_EQ(errors.size(), 3u);
  EXPECT_TRUE(errors.contains(E::invalid("ZembrotAPIURL")));
  EXPECT_FALSE(errors.contains(E::invalid("ZembrotProductID")));
  EXPECT_EQ(std::hash<E>()(E::missing("k")), std::hash<E>()(E::missing("k")));
}

}  // namespace
}  // namespace zembrot::kit

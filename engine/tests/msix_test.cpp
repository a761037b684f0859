// The MSIX installer against a PowerShell stand-in: the exact scripts, quoting that no
// name can break out of, how the package query's output is read, manifests and
// versions, and the operations' answers and errors. The installer's own side is what is
// checked: the scripts it sends, the files it keeps, the texts it reports.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "support/fake_powershell.h"
#include "test_engine.h"
#include "windows/msix_installer.h"
#include "windows/msix_queries.h"

namespace pello::install {
namespace {

namespace fs = std::filesystem;
using test_support::FakePackage;
using test_support::FakePowerShell;
using testing::TempDir;
using testing::write_text;
using Script = FakePowerShell::Script;

// Checks the MSIX installer outside the sandbox, with a fake PowerShell that records what it is
// sent and answers from packages the test prepared. A test says what is installed and what adding
// a given path would install, calls the installer, then compares the scripts, the result and the
// package cache. A Rig ties one temporary folder, one fake and one installer together, and the
// recorded calls pile up over its life. Paths have to be registered with the fake before apply or
// restore uses them. The constant here is the end shared by the package queries.
const std::string kQueryTail =
    " | Select-Object Name,Version,InstallLocation,Publisher,PackageFamilyName,SignatureKind"
    " | ConvertTo-Json -Compress";

// Versions here have four parts, as Windows reports them. The family name is what launch builds
// its address from, and the kind "Developer" counts as a direct install, not a store one.
FakePackage notes_package(std::string version, std::string location = "C:\\Apps\\Notes") {
  return FakePackage{"Notes", std::move(version), std::move(location), "CN=Z",
                     "Zembrot.Notes_x", "Developer"};
}

// Versions here are in release form, so 2.0.0 has to match a package reporting 2.0.0.0. Unlike in
// the sandbox tests, the identifier is plain "Notes".
Expected expected_notes(std::string version) {
  return Expected{"notes", "Notes", "Notes", std::move(version), std::nullopt};
}

// This is what the caller believes is installed. It goes to the installer separately from the
// fake's state, and its version decides which cached package is looked for as a backup.
Installation installed_notes(std::string version) {
  return Installation{"notes", "Notes", std::move(version), "C:\\Apps\\Notes",
                      std::nullopt, true, InstallSource::direct};
}

catalog::Listing listing_of(std::string identifier) {
  catalog::Listing listing;
  listing.id = "notes";
  listing.name = "Notes";
  listing.platform.identifier = std::move(identifier);
  return listing;
}

// A download that passes the signature check: a zip's local file header, then anything.
fs::path package_file(const fs::path& path, const std::string& rest = "rest of the package") {
  // Callers point into staging and cache folders that don't exist yet, so the parent is created
  // here.
  fs::create_directories(path.parent_path());
  write_text(path, std::string("PK\x03\x04", 4) + rest);
  return path;
}

// The fake is declared before the installer because members are initialised in that order and the
// installer receives it in its constructor.
struct Rig {
  TempDir dir;
  std::shared_ptr<FakePowerShell> shell = std::make_shared<FakePowerShell>();
  MsixInstaller installer;
  // Passing no Apps folder keeps the installer out of sandbox mode, so its work goes through the
  // shell. Giving a publisher makes queries ignore packages from others.
  explicit Rig(std::optional<std::string> publisher = std::nullopt)
      : installer(dir.path() / "data" / "packages", std::move(publisher), std::nullopt, shell) {}
  fs::path packages() const { return dir.path() / "data" / "packages"; }
  // Only a path: the folder isn't created here, which lets the staging tests check that a refusal
  // leaves none behind.
  fs::path staging() const { return dir.path() / "data" / "staging" / "notes" / "2.0.0"; }
};

TEST(MsixScripts, AreExactlyTheseCommandLines) {
  Rig rig;
  // Both packages have to exist as files, and each path is then registered with the version that
  // adding it installs. Apply and restore ask for the version afterwards.
  const fs::path staged = package_file(rig.staging() / "Notes.msix");
  const fs::path backup = package_file(rig.packages() / "notes-1.0.0.msix");
  rig.shell->install(notes_package("1.0.0.0"));
  rig.shell->provide(staged.string(), notes_package("2.0.0.0"));
  rig.shell->provide(backup.string(), notes_package("1.0.0.0"));
  struct Case {
    const char* what;
    std::function<void()> call;
    std::string script;  // the first one the call sends
  } cases[] = {
      {"package", [&] { rig.installer.package("Notes"); },
       "Get-AppxPackage -Name 'Notes'" + kQueryTail},
      {"apply",
       [&] {
         // The result is ignored: this test looks at the first script sent, and the outcomes have
         // tests of their own.
         rig.installer.apply(Staged{staged, "2.0.0"}, expected_notes("2.0.0"),
                             installed_notes("1.0.0"), rig.dir.path() / "backups");
       },
       "Add-AppxPackage -Path '" + staged.string() + "' -DeferRegistrationWhenPackagesAreInUse"},
      {"restore",
       [&] {
         // Going back to an older version needs -ForceUpdateFromAnyVersion, because
         // Add-AppxPackage otherwise refuses a lower version than the installed one.
         rig.installer.restore(backup, expected_notes("1.0.0"), installed_notes("2.0.0"),
                               rig.dir.path() / "aside");
       },
       "Add-AppxPackage -Path '" + backup.string() +
           "' -ForceUpdateFromAnyVersion -DeferRegistrationWhenPackagesAreInUse"},
      {"launch", [&] { rig.installer.launch(installed_notes("1.0.0")); },
       "Start-Process 'shell:AppsFolder\\Zembrot.Notes_x!App'"},
  };
  // The cases share one Rig and run in order, so launch meets the package that the earlier calls
  // left installed.
  for (const Case& c : cases) {
    // The log keeps growing, so the position before the call marks where this case's scripts
    // begin.
    std::size_t before = rig.shell->calls().size();
    c.call();
    auto calls = rig.shell->calls();
    // launch asks for the family name first.
    std::size_t at = std::string(c.what) == "launch" ? before + 1 : before;
    // Guards the index below: without it a call that sent nothing would read past the end of the
    // log.
    ASSERT_GT(calls.size(), at) << c.what;
    // The whole script travels as one argument after -Command, so no other shell splits or
    // unquotes it on the way.
    EXPECT_EQ(calls[at], (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-Command",
                                                   c.script}))
        << c.what;
  }
}

// PowerShell lets four typographic quotes end a single-quoted literal as well as the plain one, so
// all five have to be doubled. The second half takes hostile names through the installer and reads
// the literals back.
TEST(MsixQuoting, NoNameEndsTheLiteral) {
  struct Case {
    std::string text;
    std::string quoted;
  } cases[] = {
      {"Notes", "'Notes'"},
      {"", "''"},
      {"a'b'c", "'a''b''c'"},
      {"a\u2019b", "'a\u2019\u2019b'"},
      {"\u2018", "'\u2018\u2018'"},
      {"\u2019", "'\u2019\u2019'"},
      {"\u201A", "'\u201A\u201A'"},
      {"\u201B", "'\u201B\u201B'"},
      // Neighbours of the four, and double quotes, mean nothing inside the literal.
      {"\u2017\u201C\"", "'\u2017\u201C\"'"},
  };
  for (const Case& c : cases) EXPECT_EQ(install::quoted(c.text), c.quoted) << c.text;

  // Display names reach the scripts through the staged file name: PowerShell's reading
  // of the literal gives back exactly the path that was staged.
  for (std::string name : {"Pello\u2019s App'; Remove-Item -Recurse x; '", "\u201B\u201A",
                           "it''s \u2018quoted\u2019", "'"}) {
    Rig rig;
    const fs::path download = package_file(rig.dir.path() / "download");
    Expected expected = expected_notes("2.0.0");
    // The display name becomes part of the staged file's name, which is how text from a catalog
    // ends up inside the add script.
    expected.name = name;
    auto staged = rig.installer.stage(download, ArtifactFormat::msix, expected, rig.staging());
    ASSERT_TRUE(staged) << name << ": " << staged.error().message();
    (void)rig.installer.apply(*staged, expected, std::nullopt, rig.dir.path() / "backups");
    // Had a quote ended the literal early, the text read back would be cut short or changed and
    // wouldn't equal the staged path.
    EXPECT_EQ(rig.shell->literals(Script::add), std::vector{staged->path.string()}) << name;
    (void)rig.installer.package(name);
    // The other way in: here the name itself is the query's argument, with no file name cleaning
    // in between.
    EXPECT_EQ(rig.shell->literals(Script::query), std::vector{name});
  }
}

TEST(MsixQuery, ReadsWhatPowerShellPrints) {
  const std::string one =
      R"({"Name":"Notes","Version":"2.1.0.0","InstallLocation":"C:\\A","Publisher":"CN=Z",)"
      R"("PackageFamilyName":"Zembrot.Notes_x","SignatureKind":"Store"})";
  // Takes the value as raw JSON so that a row can try a number, a string or null: kind("1") adds
  // "SignatureKind":1, while an empty text leaves the member out.
  auto kind = [](const std::string& value) {
    std::string member = value.empty() ? "" : R"(,"SignatureKind":)" + value;
    return R"({"Name":"Notes","Version":"2.1.0.0","InstallLocation":"C:\\A")" + member + "}";
  };
  // Leaves out the family name and the signature kind, so the rows using it also show that a
  // package is found without them.
  auto element = [](const std::string& version, const std::string& location) {
    return R"({"Name":"Notes","Version":")" + version + R"(","InstallLocation":")" + location +
           R"(","Publisher":"CN=Z"})";
  };
  struct Case {
    const char* why;
    std::string output;
    std::optional<std::string> publisher = std::nullopt;
    bool fails = false;
    // The package found, by its location; none for no package.
    std::optional<std::string> location = std::nullopt;
    InstallSource source = InstallSource::direct;
  } cases[] = {
      {"an empty object lacks Name and Version", "\r\n{}\r\n"},
      {"one object", one, std::nullopt, false, "C:\\A", InstallSource::store},
      {"SignatureKind 1", kind("1"), std::nullopt, false, "C:\\A", InstallSource::store},
      {"SignatureKind 3", kind("3"), std::nullopt, false, "C:\\A", InstallSource::direct},
      {"SignatureKind 1.0 isn't the integer", kind("1.0"), std::nullopt, false, "C:\\A"},
      {"SignatureKind Developer", kind(R"("Developer")"), std::nullopt, false, "C:\\A"},
      {"SignatureKind store in lower case", kind(R"("store")"), std::nullopt, false, "C:\\A"},
      {"SignatureKind null", kind("null"), std::nullopt, false, "C:\\A"},
      {"no SignatureKind", kind(""), std::nullopt, false, "C:\\A"},
      {"the greater version of two", "[" + element("1.0.0.0", "old") + "," +
                                         element("2.0.0.0", "new") + "]",
       std::nullopt, false, "new"},
      {"the greater version printed first", "[" + element("2.0.0.0", "new") + "," +
                                                element("1.0.0.0", "old") + "]",
       std::nullopt, false, "new"},
      {"equal versions: the last printed", "[" + element("2.0.0.0", "first") + "," +
                                               element("2.0.0.0", "last") + "]",
       std::nullopt, false, "last"},
      {"four parts compare as text", "[" + element("10.0.0.0", "ten") + "," +
                                         element("9.0.0.0", "nine") + "]",
       std::nullopt, false, "nine"},
      {"an element without Version", "[" + element("1.0.0.0", "a") + R"(,{"Name":"Notes"}])"},
      {"an array followed by other text", "[" + element("1.0.0.0", "a") + "] x"},
      {"Name twice", R"({"Name":"Notes","Version":"1.0.0.0","Name":"Notes"})"},
      {"an unknown key twice", R"({"Name":"Notes","Version":"1.0.0.0","X":1,"X":2})"},
      {"Name null", R"({"Name":null,"Version":"1.0.0.0"})"},
      {"Publisher null", R"({"Name":"Notes","Version":"1.0.0.0","Publisher":null})"},
      {"InstallLocation a number", R"({"Name":"Notes","Version":"1.0.0.0","InstallLocation":1})"},
      {"InstallLocation null", R"({"Name":"Notes","Version":"1.0.0.0","InstallLocation":null})",
       std::nullopt, false, ""},
      {"the publisher compared byte for byte", element("1.0.0.0", "a"), "cn=z"},
      {"the required publisher", element("1.0.0.0", "a"), "CN=Z", false, "a"},
      {"only the required publisher's packages count",
       "[" + element("1.0.0.0", "ours") + R"(,{"Name":"Notes","Version":"9.0.0.0","Publisher":"CN=Y"}])",
       "CN=Z", false, "ours"},
      {"padded with no-break and ideographic spaces", "\u00A0\u3000" + one + "\u3000\r\n\u00A0",
       std::nullopt, false, "C:\\A", InstallSource::store},
      {"invalid UTF-8 in a string", "{\"Name\":\"Notes\",\"Version\":\"1.0.0.0\",\"PackageFamilyName\":\"N\xff\"}",
       std::nullopt, false, ""},
      {"another name the wildcard let through", R"({"Name":"NotesPlus","Version":"1.0.0.0","Publisher":"CN=Z"})"},
      {"the name compared byte for byte", R"({"Name":"notes","Version":"1.0.0.0","Publisher":"CN=Z"})"},
      {"only the package of the name asked for",
       "[" + element("1.0.0.0", "ours") + R"(,{"Name":"Notes.Beta","Version":"9.0.0.0","Publisher":"CN=Z"}])",
       std::nullopt, false, "ours"},
      {"nothing printed", ""},
      {"PowerShell exits 1", one, std::nullopt, true},
  };
  for (const Case& c : cases) {
    Rig rig(c.publisher);
    rig.shell->print(c.output);
    // The output stays valid in this row, so the exit status alone has to make the query fail.
    if (c.fails) rig.shell->fail(Script::query, {1, "Get-AppxPackage: access denied\n"});
    auto found = rig.installer.detect(listing_of("Notes"));
    // The query is sent once and with the name alone; publisher and exact name are filtered from
    // the answer, not asked for in the script.
    EXPECT_EQ(rig.shell->literals(Script::query), std::vector<std::string>{"Notes"}) << c.why;
    // Rows without a package end here, before `found` is dereferenced.
    if (!c.location) {
      EXPECT_EQ(found, std::nullopt) << c.why;
      continue;
    }
    ASSERT_TRUE(found) << c.why;
    EXPECT_EQ(found->path.string(), *c.location) << c.why;
    EXPECT_EQ(found->source, c.source) << c.why;
    EXPECT_EQ(found->productId, "notes") << c.why;
    EXPECT_EQ(found->identifier, "Notes") << c.why;
    EXPECT_TRUE(found->writable) << c.why;
    EXPECT_EQ(found->build, std::nullopt) << c.why;
  }

  // The release form of the version reported.
  Rig rig;
  rig.shell->print(one);
  EXPECT_EQ(rig.installer.installed_version("Notes"), "2.1.0");
  EXPECT_EQ(rig.installer.detect(listing_of("Notes"))->version, "2.1.0");
}

TEST(MsixVersions, FourPartsEndingInZeroLoseTheLastPart) {
  const std::pair<const char*, const char*> cases[] = {
      {"2.1.0.0", "2.1.0"},     {"10.0.4.0", "10.0.4"},   {"2.1.0.3", "2.1.0.3"},
      {"2.1.0", "2.1.0"},       {"2.1.0.00", "2.1.0.00"}, {"2.1.0.0.0", "2.1.0.0.0"},
      {"1.0.0.1", "1.0.0.1"},   {"...0", ".."},           {"", ""},
  };
  for (auto [version, release] : cases) EXPECT_EQ(release_version(version), release) << version;
}

// The rows fix a plain text search rather than full XML: a prefixed tag, single quotes or spaces
// around = aren't recognised, and tags left open further on do no harm.
TEST(MsixManifest, ReadsTheThreeAttributes) {
  auto manifest = [](std::string name, std::string version,
                     std::optional<std::string> executable = std::nullopt) {
    return PackageManifest{std::move(name), std::move(version), std::move(executable)};
  };
  // Leaves Package and Applications unclosed on purpose of the row: only the two opening tags are
  // looked at.
  const std::string application = R"(<Applications><Application Id="App" Executable="run.sh"/>)";
  struct Case {
    const char* why;
    std::string text;
    // None means the whole read fails, which takes a lacking name or version. Without an
    // Executable the manifest is still read, with that field empty.
    std::optional<PackageManifest> read;
  } cases[] = {
      {"plain", R"(<Package><Identity Name="N" Version="1.0.0.0"/>)" + application,
       manifest("N", "1.0.0.0", "run.sh")},
      {"IdentityRef before Identity",
       R"(<IdentityRef Name="x"/><Identity Name="N" Version="1.0.0.0">)",
       manifest("N", "1.0.0.0")},
      {"a Publisher holding = and a comma comes first",
       R"(<Identity Publisher="CN=Z, O=a=b" Name="N" Version="1.0.0.0">)",
       manifest("N", "1.0.0.0")},
      {"any white space before the attribute",
       "<Identity\n\tName=\"N\"\u3000Version=\"1\"/>", manifest("N", "1")},
      {"spaces around =", R"(<Identity Name = "N" Version="1.0.0.0">)", std::nullopt},
      {"single quotes", R"(<Identity Name='N' Version="1.0.0.0">)", std::nullopt},
      {"a namespace prefix", R"(<m:Identity Name="N" Version="1.0.0.0">)", std::nullopt},
      {"only the first Identity counts",
       R"(<Identity Name="N"/><Identity Name="N" Version="1.0.0.0"/>)", std::nullopt},
      {"no closing >", R"(<Identity Name="N" Version="1.0.0.0")", std::nullopt},
      {"no closing quote", R"(<Identity Name="N" Version="1.0.0.0>)", std::nullopt},
      {"the needle at the very end", "<Identity", std::nullopt},
      {"names are case-sensitive", R"(<Identity name="N" Version="1.0.0.0">)", std::nullopt},
      {"entities decoded in one pass each, &amp; last",
       R"(<Identity Name="a&amp;amp;b &quot;&apos;&lt;&gt;" Version="&#65;">)",
       manifest("a&amp;b \"'<>", "&#65;")},
      {"an Application without Executable",
       R"(<Identity Name="N" Version="1"/><Application Id="App"/>)", manifest("N", "1")},
      {"invalid UTF-8", "<Identity Name=\"N\xff\" Version=\"1\"/>", std::nullopt},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_text(dir.path() / "AppxManifest.xml", c.text);
    // read takes the folder and finds AppxManifest.xml in it. In the entity row &amp;amp; gives
    // &amp; and isn't decoded a second time, and the numeric &#65; stays as written.
    EXPECT_EQ(PackageManifest::read(dir.path()), c.read) << c.why;
  }
  TempDir empty;
  EXPECT_EQ(PackageManifest::read(empty.path()), std::nullopt) << "no manifest";
}

TEST(MsixApply, KeepsEachAppliedPackageForTheNextRollback) {
  Rig rig;
  // The contents differ from package to package, so comparing the cached file's text shows which
  // one was copied.
  const fs::path first = package_file(rig.staging() / "Notes.msix", "version 2");
  rig.shell->install(notes_package("1.0.0.0", "C:\\old"));
  // The new location differs from the old one, so the result below has to come from a query made
  // after the add, not from the installation passed in.
  rig.shell->provide(first.string(), notes_package("2.0.0.0", "C:\\Program Files\\Notes_2"));

  // A copy this installer didn't apply has no cached package: no backup.
  auto applied = rig.installer.apply(Staged{first, "2.0.0"}, expected_notes("2.0.0"),
                                     installed_notes("1.0.0"), rig.dir.path() / "backups");
  ASSERT_TRUE(applied) << applied.error().message();
  EXPECT_EQ(*applied, (Applied{"C:\\Program Files\\Notes_2", std::nullopt}));
  const fs::path cached = rig.packages() / "notes-2.0.0.msix";
  EXPECT_EQ(testing::read_text(cached), testing::read_text(first));
  // The fake notes for each add whether it was forced; an ordinary update must not be.
  EXPECT_EQ(rig.shell->forced(), std::vector{false});

  // The next update finds the package of the version it replaces.
  const fs::path second = package_file(rig.dir.path() / "staging3" / "Notes.msix", "version 3");
  rig.shell->provide(second.string(), notes_package("3.0.0.0", "C:\\Program Files\\Notes_3"));
  // The installed version given is 2.0.0, so the backup returned is the notes-2.0.0.msix that the
  // first apply kept.
  applied = rig.installer.apply(Staged{second, "3.0.0"}, expected_notes("3.0.0"),
                                installed_notes("2.0.0"), rig.dir.path() / "backups");
  ASSERT_TRUE(applied) << applied.error().message();
  EXPECT_EQ(*applied, (Applied{"C:\\Program Files\\Notes_3", cached}));
  EXPECT_TRUE(fs::exists(rig.packages() / "notes-3.0.0.msix"));

  // A product id or version with "/" or ":" still names one file in the cache.
  Expected odd = expected_notes("4:0/0");
  // The characters are dropped, not replaced: "a/b:c" becomes abc and "4:0/0" becomes 400, which
  // together give abc-400.msix.
  odd.productId = "a/b:c";
  const fs::path third = package_file(rig.dir.path() / "staging4" / "Notes.msix");
  rig.shell->provide(third.string(), notes_package("4:0/0", "C:\\x"));
  ASSERT_TRUE(rig.installer.apply(Staged{third, "4:0/0"}, odd, std::nullopt, "/b"));
  EXPECT_TRUE(fs::is_regular_file(rig.packages() / "abc-400.msix"));
  // Counts direct entries only: notes-2.0.0, notes-3.0.0 and abc-400. A separator left in a name
  // would have made a folder instead.
  EXPECT_EQ(std::distance(fs::directory_iterator(rig.packages()), fs::directory_iterator()), 3);
}

// An add that reports success isn't enough: apply asks for the version again and fails if it isn't
// the expected one.
TEST(MsixApply, ChecksTheVersionWindowsReports) {
  struct Case {
    const char* why;
    std::optional<FakePackage> after;  // what the query finds after the add
    std::string message;
  } cases[] = {
      {"the old version still there", notes_package("1.0.0.0"),
       "Windows reports version 1.0.0 after installing 2.0.0"},
      {"no package at all", std::nullopt, "Windows reports version none after installing 2.0.0"},
      {"a version Windows writes otherwise", notes_package("2.0.0.1"),
       "Windows reports version 2.0.0.1 after installing 2.0.0"},
  };
  for (const Case& c : cases) {
    Rig rig;
    const fs::path staged = package_file(rig.staging() / "Notes.msix");
    // "No package" is played by an add that installs one called Other, which the query for Notes
    // then passes over.
    FakePackage added = c.after.value_or(FakePackage{"Other", "2.0.0.0"});
    rig.shell->provide(staged.string(), added);
    auto applied = rig.installer.apply(Staged{staged, "2.0.0"}, expected_notes("2.0.0"),
                                       std::nullopt, rig.dir.path() / "backups");
    ASSERT_FALSE(applied) << c.why;
    EXPECT_EQ(applied.error(), PelloError(PelloError::Install{c.message, false})) << c.why;
    // The package is cached after the version check, so one that didn't take effect can't become a
    // later backup.
    EXPECT_FALSE(fs::exists(rig.packages() / "notes-2.0.0.msix")) << c.why;
  }

  // A refusal of the package manager is PowerShell's own text.
  Rig rig;
  const fs::path staged = package_file(rig.staging() / "Notes.msix");
  // The spaces and the line end around the text are trimmed: "  denied\n" is reported as "denied".
  rig.shell->fail(Script::add, {1, "  denied\n"});
  auto applied = rig.installer.apply(Staged{staged, "2.0.0"}, expected_notes("2.0.0"),
                                     std::nullopt, rig.dir.path() / "backups");
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error(),
            PelloError(PelloError::Install{"powershell.exe failed: denied", false}));
  EXPECT_EQ(rig.shell->calls().size(), 1u) << "nothing is asked after a failed add";
}

TEST(MsixRestore, AddsTheKeptPackageOverTheNewerOne) {
  Rig rig;
  const fs::path backup = package_file(rig.packages() / "notes-1.0.0.msix");
  // The package of the version being left has to be in the cache, since restore returns it as the
  // way forward again.
  const fs::path newer = package_file(rig.packages() / "notes-2.0.0.msix");
  rig.shell->install(notes_package("2.0.0.0"));
  rig.shell->provide(backup.string(), notes_package("1.0.0.0"));
  auto restored = rig.installer.restore(backup, expected_notes("1.0.0"), installed_notes("2.0.0"),
                                        rig.dir.path() / "aside");
  ASSERT_TRUE(restored) << restored.error().message();
  EXPECT_EQ(*restored, (Applied{"C:\\Apps\\Notes", newer}));
  // Restoring is a downgrade, so the add has to be a forced one.
  EXPECT_EQ(rig.shell->forced(), std::vector{true});
  EXPECT_EQ(std::distance(fs::directory_iterator(rig.packages()), fs::directory_iterator()), 2)
      << "a restored package isn't cached again";

  // Without the newer version's package there is nothing to roll forward to.
  fs::remove(newer);
  // The same restore again, but now notes-2.0.0.msix is gone: it still succeeds and just has no
  // backup to return.
  restored = rig.installer.restore(backup, expected_notes("1.0.0"), installed_notes("2.0.0"),
                                   rig.dir.path() / "aside");
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->backup, std::nullopt);
}

TEST(MsixRestore, Failures) {
  struct Case {
    const char* why;
    bool backup_exists;
    std::optional<FakePackage> after;
    PelloError error;
    // Zero shows that the file is checked before any script runs; two are the add and the query
    // that follows it.
    std::size_t scripts;
  } cases[] = {
      {"a missing backup, before PowerShell runs", false, notes_package("1.0.0.0"),
       PelloError::NothingToRollBack{"notes"}, 0},
      {"Windows kept the newer version", true, notes_package("2.0.0.0"),
       PelloError::install("Windows didn't go back to the previous version"), 2},
      {"no package after the add", true, std::nullopt,
       PelloError::install("Windows didn't go back to the previous version"), 2},
  };
  for (const Case& c : cases) {
    Rig rig;
    const fs::path backup = rig.packages() / "notes-1.0.0.msix";
    // The path is registered with the fake in every row, so when the file is absent only the
    // installer's own check can stop the restore.
    if (c.backup_exists) package_file(backup);
    rig.shell->provide(backup.string(), c.after.value_or(FakePackage{"Other", "1.0.0.0"}));
    auto restored = rig.installer.restore(backup, expected_notes("1.0.0"),
                                          installed_notes("2.0.0"), rig.dir.path() / "aside");
    ASSERT_FALSE(restored) << c.why;
    EXPECT_EQ(restored.error(), c.error) << c.why;
    EXPECT_EQ(rig.shell->calls().size(), c.scripts) << c.why;
  }
}

// Launch needs the family name to address the app, so an empty one gives the same error as no
// package at all.
TEST(MsixLaunch, NeedsAPackageWithAFamilyName) {
  struct Case {
    const char* why;
    std::optional<FakePackage> installed;
    std::optional<std::string> error;
  } cases[] = {
      {"started through the shell's application folder", notes_package("1.0.0.0"), std::nullopt},
      {"an empty family name", FakePackage{"Notes", "1.0.0.0", "C:\\A", "CN=Z", "", nullptr},
       "install failed: the package isn't installed"},
      {"no package", std::nullopt, "install failed: the package isn't installed"},
  };
  for (const Case& c : cases) {
    Rig rig;
    if (c.installed) rig.shell->install(*c.installed);
    auto launched = rig.installer.launch(installed_notes("1.0.0"));
    if (!c.error) {
      EXPECT_TRUE(launched) << c.why;
      // The address is the family name, an exclamation mark and the application id App.
      EXPECT_EQ(rig.shell->literals(Script::start),
                std::vector<std::string>{"shell:AppsFolder\\Zembrot.Notes_x!App"});
      continue;
    }
    ASSERT_FALSE(launched) << c.why;
    EXPECT_EQ(launched.error().message(), *c.error) << c.why;
    // A refused launch may have sent its query, but no start script.
    EXPECT_TRUE(rig.shell->literals(Script::start).empty()) << c.why;
  }
}

// The format is checked as well as the first four bytes: the AppImage row has a zip's opening
// bytes and is refused all the same, while an empty zip is refused because it opens with its end
// record, not a file header.
TEST(MsixStage, ChecksTheFormatAndTheZipSignature) {
  struct Case {
    const char* why;
    std::optional<std::string> bytes;  // none: no file at all
    ArtifactFormat format;
    // A predicate, because for the three-byte file only the start of the message is fixed; the
    // other rows compare the whole error.
    std::function<bool(const PelloError&)> check;
  } cases[] = {
      {"three bytes", std::string("PK\x03", 3), ArtifactFormat::msix,
       [](const PelloError& e) {
         auto* v = e.as<PelloError::Verification>();
         return v && v->message.starts_with("unreadable package: ");
       }},
      {"a missing download", std::nullopt, ArtifactFormat::msix,
       [](const PelloError& e) {
         return e == PelloError::verification(
                         "unreadable package: No such file or directory (os error 2)");
       }},
      {"an empty zip's end record", std::string("PK\x05\x06", 4) + std::string(18, '\0'),
       ArtifactFormat::msix,
       [](const PelloError& e) {
         return e == PelloError::verification("the download isn't an MSIX package");
       }},
      {"an AppImage", std::string("PK\x03\x04", 4), ArtifactFormat::appImage,
       [](const PelloError& e) {
         return e == PelloError(PelloError::Unavailable{"notes", "AppImage isn't an MSIX package"});
       }},
  };
  for (const Case& c : cases) {
    Rig rig;
    const fs::path download = rig.dir.path() / "download";
    if (c.bytes) write_text(download, *c.bytes);
    auto staged = rig.installer.stage(download, c.format, expected_notes("2.0.0"), rig.staging());
    ASSERT_FALSE(staged) << c.why;
    EXPECT_TRUE(c.check(staged.error())) << c.why << ": " << staged.error().message();
    // The checks come before the staging folder is made, so a refusal leaves nothing to clean up.
    EXPECT_FALSE(fs::exists(rig.staging())) << c.why;
  }

  // Outside the sandbox a zip passes as it is: the package manager judges it on adding.
  Rig rig;
  const fs::path download = package_file(rig.dir.path() / "download", "not really a package");
  Expected expected = expected_notes("2.0.0");
  // The name is cleaned before it becomes a file name: the leading space and dots and the slash
  // go, so " ..No/tes" is staged as Notes.msix.
  expected.name = " ..No/tes";
  auto staged = rig.installer.stage(download, ArtifactFormat::msix, expected, rig.staging());
  ASSERT_TRUE(staged) << staged.error().message();
  EXPECT_EQ(*staged, (Staged{rig.staging() / "Notes.msix", "2.0.0"}));
  // The staged file is a copy: the download is still there and has the same text.
  EXPECT_EQ(testing::read_text(staged->path), testing::read_text(download));
  // Staging sends no script, so PowerShell first hears of the package when it is applied.
  EXPECT_TRUE(rig.shell->calls().empty());
}

}  // namespace
}  // namespace pello::install

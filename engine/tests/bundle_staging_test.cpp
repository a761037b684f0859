// Staging app bundles: unpacking zip and tar.gz downloads made by the real archivers,
// reading Info.plist in its three forms, the identity checks, hostile archives and the
// order and outcome of the system's signature tools.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "macos/bundle_info.h"
#include "macos/bundle_installer.h"
#include "macos/openstep_plist.h"
#include "support/app_bundles.h"
#include "support/fake_command_runner.h"
#include "test_engine.h"

namespace pello::install {
namespace {

namespace fs = std::filesystem;
using test_support::app_keys;
using test_support::exited;
using test_support::FakeCommandRunner;
using test_support::make_bundle;
using test_support::notes;
using test_support::run_tool;
using test_support::tar_gz;
using test_support::ToolCall;
using test_support::xml_plist;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// The same keys in every form: an octal escape, a quote and a \U escape in the text
// form; the same characters as they stand in the others.
const std::string kExecutable = "Notes \"\xC3\xA9\"";
// What each of the three forms must read as, in the order identifier, version, build, program
// name.
const BundleInfo kInfo{"com.example.notes", "2.0", "42", kExecutable};

std::string xml_info() {
  return xml_plist({{"CFBundleIdentifier", "com.example.notes"},
                    {"CFBundleShortVersionString", "2.0"},
                    {"CFBundleVersion", "42"},
                    {"CFBundleExecutable", kExecutable}});
}

// The raw string hands its backslashes to the parser unchanged: \156 is octal 110, an "n", and
// \U0032 is a "2". The signature and URL keys are not part of BundleInfo, but their data, nested
// array, single quotes and trailing comma must still parse or the whole file is lost.
const char kTextInfo[] = R"(// Written by hand, as old projects still have them.
{
  /* who the app is */
  CFBundleIdentifier = "com.example.\156otes";
  CFBundleShortVersionString = "\U0032.0";
  CFBundleVersion = 42; // unquoted
  CFBundleExecutable = "N\157tes \"\U00e9\"";
  CFBundleSignature = <4e6f 7465>;
  CFBundleURLTypes = ( { CFBundleURLSchemes = ( notes, 'x-notes' ); }, );
}
)";

// The ASCII text as UTF-16 with its byte-order mark.
std::string utf16(std::string_view ascii, bool big_endian) {
  // The byte-order mark comes first and tells the reader which byte of each pair is the high one.
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  // Each character becomes two bytes, one of them zero: "A" is 00 41 in big-endian and 41 00 in
  // little-endian. This holds for ASCII input only.
  for (char c : ascii) {
    if (big_endian) out += '\0';
    out += c;
    if (!big_endian) out += '\0';
  }
  return out;
}

// The list of roots is empty because these tests only stage and launch. The command runner comes
// from the caller, who can then look at the recorded calls.
std::unique_ptr<BundleInstaller> installer(std::shared_ptr<CommandRunner> commands,
                                           CodeSigning signing = code_signing::skip{},
                                           bool sandboxed = false) {
  return std::make_unique<BundleInstaller>(std::vector<fs::path>{}, std::move(signing),
                                           std::move(commands), InstallLocation::automatic,
                                           sandboxed);
}

TEST(BundleStaging, UnpacksAndChecksTarGzArchives) {
  // Each case builds a source folder, packs it and stages the archive. A case without an error
  // must end in a staged bundle; one with an error must give that error.
  struct Case {
    const char* what;
    // Fills `src` and returns the names to archive; `src` is archived with GNU tar.
    std::function<std::vector<std::string>(const fs::path& src)> fill;
    Expected expected;
    std::optional<PelloError> error;  // none: staged at unpacked/Notes.app
    ArtifactFormat format = ArtifactFormat::appTarGz;
    bool truncate = false;   // cut the archive in half
    bool prefix = false;     // the error's message only has to start with the expected one
  };
  // The text is captured by value because the returned function runs later, when the table is
  // walked.
  auto with_plist = [](std::string plist) {
    return [plist](const fs::path& src) {
      make_bundle(src / "Notes.app", plist);
      return std::vector<std::string>{"Notes.app"};
    };
  };
  Expected release = notes("2.0");
  // With a build set, the app's CFBundleVersion has to match it too; notes() alone leaves the
  // build open.
  release.build = "42";
  Expected no_build_release = notes("2.0");
  no_build_release.build = "42";
  // app_keys adds no CFBundleVersion here, which is why this app is reported as "build unknown"
  // against a release that asks for 42.
  auto keys_without_build = app_keys("com.example.notes", "2.0");
  auto verification = [](std::string message) { return PelloError::verification(std::move(message)); };
  // The refusals show what is compared: identifier, version, and the build if the release names
  // one. An Info.plist whose top level isn't a dictionary, or whose identifier isn't a string,
  // counts as unreadable. The dmg case packs an ordinary tar.gz, so it is refused for its format
  // and not for its contents.
  const Case cases[] = {
      {"XML", with_plist(xml_info()), release, std::nullopt},
      {"binary",
       [](const fs::path& src) {
         // The binary form is made from the same XML, converted in place, so both must read as the
         // same values.
         make_bundle(src / "Notes.app", xml_info());
         fs::path plist = src / "Notes.app" / "Contents" / "Info.plist";
         run_tool("plistutil", {"-i", plist.native(), "-o", plist.native(), "-f", "bin"});
         // Guards the test itself: if the tool left the file as XML, this case would only repeat
         // the one before.
         EXPECT_EQ(read_text(plist).substr(0, 8), "bplist00");
         return std::vector<std::string>{"Notes.app"};
       },
       release, std::nullopt},
      {"text", with_plist(kTextInfo), release, std::nullopt},
      {"text in UTF-16, little-endian", with_plist(utf16(kTextInfo, false)), release, std::nullopt},
      {"text in UTF-16, big-endian", with_plist(utf16(kTextInfo, true)), release, std::nullopt},
      {"an empty build in the release skips the comparison",
       with_plist(xml_plist(app_keys("com.example.notes", "2.0"))), notes("2.0"), std::nullopt},
      {"older version", with_plist(xml_plist(app_keys("com.example.notes", "1.0"))), notes("2.0"),
       verification("the app is version 1.0, not 2.0")},
      {"no CFBundleVersion", with_plist(xml_plist(keys_without_build)), no_build_release,
       verification("the app is build unknown, not 42")},
      {"another identifier", with_plist(xml_plist(app_keys("com.example.other", "2.0"))),
       notes("2.0"), verification("the app is com.example.other, not com.example.notes")},
      {"two apps at the top",
       [](const fs::path& src) {
         // With two bundles there is no telling which one is meant, so staging refuses instead of
         // picking by name.
         make_bundle(src / "Notes.app", xml_info());
         make_bundle(src / "Helper.app", xml_info());
         return std::vector<std::string>{"Notes.app", "Helper.app"};
       },
       notes("2.0"), verification("the archive holds 2 apps, not one")},
      {"the app inside a folder",
       [](const fs::path& src) {
         // Bundles are counted at the top of the archive only, so one inside a plain folder counts
         // as none.
         make_bundle(src / "Notes" / "Notes.app", xml_info());
         return std::vector<std::string>{"Notes"};
       },
       notes("2.0"), verification("the archive holds 0 apps, not one")},
      {"an upper-case extension",
       [](const fs::path& src) {
         // The extension is compared with its case, as in the search for installed copies.
         make_bundle(src / "Notes.APP", xml_info());
         return std::vector<std::string>{"Notes.APP"};
       },
       notes("2.0"), verification("the archive holds 0 apps, not one")},
      {"top level an array",
       with_plist("<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>com.example.notes"
                  "</string></array></plist>"),
       notes("2.0"), verification("the app has no readable Info.plist")},
      {"an integer identifier",
       with_plist("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier"
                  "</key><integer>7</integer></dict></plist>"),
       notes("2.0"), verification("the app has no readable Info.plist")},
      {"a text array", with_plist("( com.example.notes )"), notes("2.0"),
       verification("the app has no readable Info.plist")},
      {"truncated gzip", with_plist(xml_info()), release, verification("unreadable archive: "),
       ArtifactFormat::appTarGz, true, true},
      {"dmg", with_plist(xml_info()), release,
       PelloError(PelloError::Unavailable{"notes", "Dmg isn't a Mac app archive"}),
       ArtifactFormat::dmg},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fs::path src = dir.path() / "src";
    fs::create_directories(src);
    fs::path archive = dir.path() / "download.tar.gz";
    // The fill function runs first, while the arguments are evaluated, so the files exist by the
    // time tar starts.
    tar_gz(archive, src, c.fill(src));
    // Half an archive still starts with a valid gzip header, so the failure turns up while
    // unpacking and not at the first bytes.
    if (c.truncate) fs::resize_file(archive, fs::file_size(archive) / 2);
    fs::path staging = dir.path() / "staging" / "notes" / "2.0";
    auto commands = std::make_shared<FakeCommandRunner>();
    // A signature is required, yet the sandbox flag is set: the recorded calls must still be empty
    // at the end, whichever way the case goes.
    auto staged = installer(commands, code_signing::required{"ABCDE12345"}, true)
                      ->stage(archive, c.format, c.expected, staging);
    if (!c.error) {
      ASSERT_TRUE(staged.has_value()) << staged.error().message();
      // The bundle lands in a subfolder "unpacked" of the staging folder, the same place the zip
      // test expects.
      EXPECT_EQ(*staged, (Staged{staging / "unpacked" / "Notes.app", c.expected.version}));
      auto info = bundle_info(staged->path);
      ASSERT_TRUE(info);
      EXPECT_EQ(info->identifier, "com.example.notes");
      // The cases with a build that succeed all carry the full set of keys, so the whole
      // BundleInfo can be compared.
      if (c.expected.build) {
        EXPECT_EQ(*info, kInfo);
      }
    } else if (c.prefix) {
      ASSERT_FALSE(staged.has_value());
      EXPECT_EQ(staged.error().code(), c.error->code());
      // The end of this message tells why the archive couldn't be read and isn't pinned down, so
      // the code and the start of the text are compared.
      EXPECT_TRUE(staged.error().message().starts_with(c.error->message())) << staged.error().message();
    } else {
      ASSERT_FALSE(staged.has_value());
      EXPECT_EQ(staged.error(), *c.error) << staged.error().message();
    }
    // A sandbox never runs the system's tools, and the download stays where it was.
    EXPECT_TRUE(commands->calls().empty());
    EXPECT_TRUE(fs::exists(archive));
  }
}

// Text property lists: what reads, and what is no property list at all.
TEST(TextPlist, ReadsValuesAndRefusesBrokenText) {
  // Escapes take at most three octal digits, so "\0601" is a "0" and then a plain "1". Two \U
  // halves join into one character: D83D and DE00 give U+1F600. A half on its own becomes the
  // replacement character U+FFFD, and the text after it is kept.
  struct Case {
    std::string text;
    // A final semicolon may be left out, and a repeated key takes its last value. After the
    // top-level value only spaces and closed comments may follow. Data needs whole bytes, so the
    // three digits of <abc> are refused, and 300 nested arrays go beyond the depth the parser
    // accepts.
    std::optional<std::string> value;  // the string under "k"; none: unparsable
  } cases[] = {
      {"{ k = v; }", "v"},
      {"{ k = v }", "v"},
      {"\xEF\xBB\xBF{ k = \"a b\"; }", "a b"},
      {"{ k = \"\\a\\t\\n\\\\\\'\"; }", "\a\t\n\\'"},
      {"{ k = \"\\UD83D\\UDE00\"; }", "\xF0\x9F\x98\x80"},
      {"{ k = \"\\UD83Dx\"; }", "\xEF\xBF\xBDx"},
      {"{ k = \"\\101\\0601\"; }", "A01"},
      {"{ k = a; k = b; }", "b"},
      {"/* c */ { // c\n k /* c */ = v; } // end", "v"},
      {"{ k = v; ", std::nullopt},
      {"{ k = v; } x", std::nullopt},
      {"{ k = <abc>; }", std::nullopt},
      {"{ k = <zz>; }", std::nullopt},
      {"{ k = v; } /* open", std::nullopt},
      {"{ k = \"open; }", std::nullopt},
      {"{ k v; }", std::nullopt},
      {"{ = v; }", std::nullopt},
      {"", std::nullopt},
      {std::string(300, '(') + std::string(300, ')'), std::nullopt},
      {"\xFF\xFE{\0", std::nullopt},
  };
  for (const Case& c : cases) {
    auto value = openstep::parse(c.text);
    if (!c.value) {
      EXPECT_FALSE(value) << c.text;
      continue;
    }
    ASSERT_TRUE(value) << c.text;
    const openstep::Value* k = value->find("k");
    // Checked with an assertion because the pointer is dereferenced right after; find gives null
    // for a key that isn't there.
    ASSERT_NE(k, nullptr) << c.text;
    EXPECT_EQ(k->text, *c.value) << c.text;
  }
  // Spaces between the digits of a data value are ignored: "00ff 10" is the three bytes 00, FF and
  // 10.
  auto data = openstep::parse("{ d = < 00ff 10 >; a = ( x, { y = z; } ); }");
  ASSERT_TRUE(data);
  EXPECT_EQ(data->find("d")->kind, openstep::Value::Kind::data);
  // The length is given because the first byte is zero; without it the expected string would be
  // empty.
  EXPECT_EQ(data->find("d")->text, std::string("\x00\xFF\x10", 3));
  EXPECT_EQ(data->find("a")->items.size(), 2u);
}

// A hostile tar made with Python's tarfile: `entries` is Python code adding members to
// the open archive `t`, with `outside` a folder beside the staging folder.
void python_tar(const fs::path& archive, const fs::path& outside, const std::string& entries) {
  // Python's tarfile stores names and links exactly as given, whereas GNU tar would strip a
  // leading slash or "../" while packing. A valid Info.plist goes in first, so that an archive is
  // refused for its extra entries and not for lacking an app. The entries continue the "with"
  // block and need its four spaces of indentation.
  std::string script =
      "import io, sys, tarfile\n"
      "archive, outside = sys.argv[1], sys.argv[2]\n"
      "def add(t, name, kind=tarfile.REGTYPE, data=b'', link='', devmajor=0):\n"
      "    info = tarfile.TarInfo(name)\n"
      "    info.type = kind\n"
      "    info.size = len(data)\n"
      "    info.linkname = link\n"
      "    info.mode = 0o644\n"
      "    info.devmajor = devmajor\n"
      "    info.devminor = 3 if devmajor else 0\n"
      "    t.addfile(info, io.BytesIO(data) if data else None)\n"
      "with tarfile.open(archive, 'w:gz') as t:\n"
      "    add(t, 'Notes.app/Contents/Info.plist', data=open(sys.argv[3], 'rb').read())\n" +
      entries;
  // The script reads the Info.plist that lies beside the archive, so the caller has to write it
  // before calling this.
  run_tool("/usr/bin/python3", {"-c", script, archive.native(), outside.native(),
                       (archive.parent_path() / "Info.plist").native()});
}

TEST(BundleStaging, HostileTarEntriesNeverLeaveTheFolder) {
  // A link may be stored, but a later entry that would go through it fails the whole archive. An
  // entry with the link's own name replaces the link instead, so what follows lands inside the
  // folder. The last name has 10 + 21 * 201 + 1 = 4232 bytes, more than the 4096 of Linux's
  // PATH_MAX.
  struct Case {
    const char* what;
    std::string entries;
    // True where the archive still stages because the odd entry ends up inside the folder or is
    // left out; otherwise the whole archive is refused.
    bool stages;
    std::pair<std::string, std::string> unpacked = {};  // a file inside and its text, when staged
  } cases[] = {
      {"a climbing and an absolute name",
       "    add(t, '../x', data=b'climbed')\n"
       "    add(t, '/abs/y', data=b'absolute')\n",
       true, {"abs/y", "absolute"}},
      {"a symbolic link out, then a file through it",
       "    add(t, 'l', tarfile.SYMTYPE, link=outside)\n"
       "    add(t, 'l/z', data=b'through')\n",
       false},
      {"a link in the app, then a file through it",
       "    add(t, 'Notes.app/l', tarfile.SYMTYPE, link=outside)\n"
       "    add(t, 'Notes.app/l/z', data=b'through')\n",
       false},
      {"a hard link out of the folder",
       "    add(t, 'Notes.app/passwd', tarfile.LNKTYPE, link='../../etc/passwd')\n", false},
      {"a hard link to an absolute path",
       "    add(t, 'Notes.app/passwd', tarfile.LNKTYPE, link='/etc/passwd')\n", false},
      {"a FIFO", "    add(t, 'Notes.app/fifo', tarfile.FIFOTYPE)\n", false},
      {"a character device", "    add(t, 'Notes.app/null', tarfile.CHRTYPE, devmajor=1)\n", false},
      {"a link in the app, then a folder of its name",
       "    add(t, 'Notes.app/l', tarfile.SYMTYPE, link=outside)\n"
       "    info = tarfile.TarInfo('Notes.app/l')\n"
       "    info.type = tarfile.DIRTYPE\n"
       "    info.mode = 0o700\n"
       "    info.mtime = 0\n"
       "    t.addfile(info)\n"
       "    add(t, 'Notes.app/l/z', data=b'inside')\n",
       true, {"Notes.app/l/z", "inside"}},
      {"a link in the app, then a file of its name",
       "    add(t, 'Notes.app/l', tarfile.SYMTYPE, link=outside + '/f')\n"
       "    add(t, 'Notes.app/l', data=b'replaces the link')\n",
       true, {"Notes.app/l", "replaces the link"}},
      {"a name of PATH_MAX bytes", "    add(t, 'Notes.app/' + ('d' * 200 + '/') * 21 + 'f', data=b'deep')\n", false},
  };
  const std::string passwd = read_text("/etc/passwd");
  // The link count is kept because a hard link to this file would raise it without changing a byte
  // of its text.
  struct stat passwd_before;
  ASSERT_EQ(::stat("/etc/passwd", &passwd_before), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fs::path outside = dir.path() / "outside";
    fs::create_directories(outside);
    // Set explicitly so that the umask has no say in the mode compared at the end.
    fs::permissions(outside, fs::perms(0755));
    // Taken before unpacking. The folder entry in the archive carries mode 0700 and time 0, so
    // applying it through the link would change both values here.
    const fs::file_time_type outside_time = fs::last_write_time(outside);
    // python_tar puts this file into the archive, so it must exist first, and it must match the
    // release for the good cases to pass the identity check.
    write_text(dir.path() / "Info.plist", xml_plist(app_keys("com.example.notes", "2.0")));
    fs::path archive = dir.path() / "download.tar.gz";
    python_tar(archive, outside, c.entries);
    fs::path staging = dir.path() / "staging";
    auto staged = installer(std::make_shared<FakeCommandRunner>())
                      ->stage(archive, ArtifactFormat::appTarGz, notes("2.0"), staging);
    if (c.stages) {
      ASSERT_TRUE(staged.has_value()) << staged.error().message();
      // Unpacking happens in staging/unpacked, so "../x" would end up here if it were followed;
      // the next check covers one folder further up.
      EXPECT_FALSE(fs::exists(staging / "x"));
      EXPECT_FALSE(fs::exists(dir.path() / "x"));
      // An absolute name loses its leading slash: "/abs/y" is written as unpacked/abs/y and not at
      // the root of the file system.
      EXPECT_EQ(read_text(staging / "unpacked" / c.unpacked.first), c.unpacked.second);
      EXPECT_FALSE(fs::exists("/abs/y"));
    } else {
      ASSERT_FALSE(staged.has_value());
      EXPECT_EQ(staged.error().code(), "verification");
      EXPECT_TRUE(staged.error().message().starts_with("verification failed: unreadable archive: "))
          << staged.error().message();
    }
    // Catches files written through a link; the mode and time below catch a change that leaves no
    // file behind.
    EXPECT_TRUE(fs::is_empty(outside));
    // Nothing reached it through a link: neither its mode nor its time changed.
    EXPECT_EQ(fs::status(outside).permissions(), fs::perms(0755));
    EXPECT_EQ(fs::last_write_time(outside), outside_time);
  }
  struct stat passwd_after;
  ASSERT_EQ(::stat("/etc/passwd", &passwd_after), 0);
  EXPECT_EQ(read_text("/etc/passwd"), passwd);
  // A link made to the real file by one of the cases would still count here, even if its temporary
  // folder were gone by name only.
  EXPECT_EQ(passwd_after.st_nlink, passwd_before.st_nlink);
}

TEST(BundleStaging, RunsTheSignatureToolsInOrderAndReadsTheirOutcome) {
  const std::string team = "ABCDE12345";
  // The leading "=" tells codesign that the requirement itself follows and not the path of a file
  // that holds it. The Team ID stands inside quotes in this text, so a quote in the ID would end
  // the string early and change what is required.
  const std::string requirement =
      "=anchor apple generic and certificate leaf[subject.OU] = \"ABCDE12345\"";
  struct Case {
    const char* what;
    CodeSigning signing;
    bool sandboxed;
    // Runs after the default answers are set, so it names only the tool that behaves differently
    // in that case.
    std::function<void(FakeCommandRunner&)> script;  // answers beyond the defaults
    std::vector<std::string> programs;                // called, in order
    std::optional<PelloError> error;
  };
  // Unpacking comes first because the other tools need the bundle it produces, and the quarantine
  // mark is removed only after both checks have passed.
  const std::vector<std::string> all{"/usr/bin/ditto", "/usr/bin/codesign", "/usr/sbin/spctl",
                                     "/usr/bin/xattr"};
  const std::vector<std::string> ditto_only{"/usr/bin/ditto"};
  auto none = [](FakeCommandRunner&) {};
  // The Team ID is checked after unpacking but before codesign, so a bad one stops after ditto. A
  // failing codesign or spctl ends the sequence and the tools after it don't run. A failing xattr
  // is ignored, and the app still stages.
  const Case cases[] = {
      {"all pass", code_signing::required{team}, false, none, all, std::nullopt},
      {"a Team ID with a hyphen", code_signing::required{"AB-CD"}, false, none, ditto_only,
       PelloError(PelloError::Config{"the Team ID must be letters and digits"})},
      {"an empty Team ID", code_signing::required{""}, false, none, ditto_only,
       PelloError(PelloError::Config{"the Team ID must be letters and digits"})},
      {"a quote in the Team ID", code_signing::required{"A\" or true"}, false, none, ditto_only,
       PelloError(PelloError::Config{"the Team ID must be letters and digits"})},
      {"codesign refuses", code_signing::required{team}, false,
       [](FakeCommandRunner& f) {
         // The spaces and the line break around the tool's output must be gone from the message.
         f.answer("/usr/bin/codesign", exited(1, "  a sealed resource is missing\n"));
       },
       {"/usr/bin/ditto", "/usr/bin/codesign"},
       PelloError::verification(
           "code signature: install failed: /usr/bin/codesign failed: a sealed resource is missing")},
      {"Gatekeeper refuses", code_signing::required{team}, false,
       [](FakeCommandRunner& f) { f.answer("/usr/sbin/spctl", exited(3, "rejected")); },
       {"/usr/bin/ditto", "/usr/bin/codesign", "/usr/sbin/spctl"},
       PelloError::verification("Gatekeeper: install failed: /usr/sbin/spctl failed: rejected")},
      {"quarantine removal fails", code_signing::required{team}, false,
       [](FakeCommandRunner& f) { f.answer("/usr/bin/xattr", exited(1, "no such xattr")); }, all,
       std::nullopt},
      {"ditto fails", code_signing::required{team}, false,
       [](FakeCommandRunner& f) { f.answer("/usr/bin/ditto", exited(1, "bad zip")); }, ditto_only,
       PelloError::install("/usr/bin/ditto failed: bad zip")},
      {"no ditto on this machine", code_signing::required{team}, false,
       [](FakeCommandRunner& f) {
         // A tool that can't be started is told apart from one that ran and failed: "couldn't run"
         // with the system's error, against "failed" with the tool's own output.
         f.answer("/usr/bin/ditto", std::unexpected(test_support::start_error(ENOENT)));
       },
       ditto_only,
       PelloError::install("couldn't run /usr/bin/ditto: No such file or directory (os error 2)")},
      {"skip", code_signing::skip{}, false, none, ditto_only, std::nullopt},
      {"a sandbox", code_signing::required{team}, true, none, ditto_only, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fs::path src = dir.path() / "src";
    make_bundle(src / "Notes.app", xml_plist(app_keys("com.example.notes", "2.0")));
    fs::path zip = dir.path() / "download.zip";
    {
      // zip stores names relative to where it runs.
      std::string script = "cd \"$1\" && zip -qry \"$2\" Notes.app";
      // The word "sh" fills $0, so the source folder is $1 and the archive $2. Passed as
      // arguments, the paths need no quoting inside the script.
      run_tool("/bin/sh", {"-c", script, "sh", src.native(), zip.native()});
    }
    auto commands = std::make_shared<FakeCommandRunner>();
    // ditto is answered by a function that really unpacks the zip, since the later steps need a
    // bundle on disk; for the other tools an exit code is enough.
    commands->on("/usr/bin/ditto", test_support::extract_zip);
    commands->answer("/usr/bin/codesign", exited(0));
    commands->answer("/usr/sbin/spctl", exited(0));
    commands->answer("/usr/bin/xattr", exited(0));
    // Has to follow the defaults above, which would otherwise overwrite the answer of the case.
    c.script(*commands);
    fs::path staging = dir.path() / "staging";
    auto staged = installer(commands, c.signing, c.sandboxed)
                      ->stage(zip, ArtifactFormat::appZip, notes("2.0"), staging);
    // Compared for failures as well, since where the sequence stops is as much part of the result
    // as the error.
    EXPECT_EQ(commands->programs(), c.programs);
    if (c.error) {
      ASSERT_FALSE(staged.has_value());
      EXPECT_EQ(staged.error(), *c.error) << staged.error().message();
    } else {
      ASSERT_TRUE(staged.has_value()) << staged.error().message();
      EXPECT_EQ(staged->path, staging / "unpacked" / "Notes.app");
      // The program inside has come through too, not just the bundle's folder.
      EXPECT_TRUE(fs::exists(staged->path / "Contents" / "MacOS" / "run"));
    }
    const std::string app = (staging / "unpacked" / "Notes.app").native();
    const std::vector<ToolCall> expected_calls{
        {"/usr/bin/ditto", {"-x", "-k", zip.native(), (staging / "unpacked").native()}},
        {"/usr/bin/codesign", {"--verify", "--deep", "--strict", "-R", requirement, app}},
        {"/usr/sbin/spctl", {"--assess", "--type", "execute", app}},
        {"/usr/bin/xattr", {"-dr", "com.apple.quarantine", app}},
    };
    auto calls = commands->calls();
    // Goes up to the shorter list, so a case that stops early is checked on the calls it made. The
    // number of calls is already settled by the comparison of the programs.
    for (std::size_t i = 0; i < calls.size() && i < expected_calls.size(); ++i)
      EXPECT_EQ(calls[i], expected_calls[i]) << i;
  }

  // Outside a sandbox an app is opened by the system.
  auto commands = std::make_shared<FakeCommandRunner>();
  commands->answer("/usr/bin/open", exited(0));
  // No such bundle needs to exist, because the path is only passed on to the faked open command.
  Installation installed{"notes", "com.example.notes", "2.0", "/Applications/Notes.app",
                         std::nullopt, true, InstallSource::direct};
  EXPECT_TRUE(installer(commands, code_signing::required{team})->launch(installed).has_value());
  // One call and no more: launching doesn't run the signature tools again, even with a signature
  // required.
  EXPECT_EQ(commands->calls(), (std::vector<ToolCall>{{"/usr/bin/open", {"/Applications/Notes.app"}}}));
  // A new answer for the same program replaces the earlier one, so the same runner serves for the
  // failure.
  commands->answer("/usr/bin/open", exited(1, "  LSOpen failed\n"));
  EXPECT_EQ(installer(commands)->launch(installed).error(),
            PelloError::install("/usr/bin/open failed: LSOpen failed"));
}

}  // namespace
}  // namespace pello::install

// The MSIX installer's sandbox mode with nothing faked: packages are real zips (made by
// zip and Python's zipfile), unpacked by bsdtar into folders that are swapped in and out,
// kept in the package cache, rolled back and launched.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "catalog/catalog.h"
#include "system/alias_commands.h"
#include "system/files.h"
#include "system/platform_installer.h"
#include "test_engine.h"
#include "windows/msix_installer.h"
#include "support/eventually.h"

namespace pello::install {
namespace {

using pello::testing::eventually;

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// Runs the MSIX installer in sandbox mode over packages built on disk. Helpers write a manifest
// and a zip, stage unpacks and checks it, apply moves the unpacked folder into the target and
// keeps the package in the cache, and restore and launch work from what is installed. A Sandbox
// holds the temporary folder and the installer, and the tests build a new one for each case, so no
// state passes between cases. Stage has to succeed before apply, and the version detected just
// before the swap decides which cached package comes back as the backup. The host needs zip,
// python3 and bsdtar.
std::string manifest_text(const std::string& name, const std::string& version,
                          const std::string& executable = "run.sh") {
  // The values go into the XML unescaped, so callers pass text without quotes, ampersands or angle
  // brackets.
  return R"(<?xml version="1.0" encoding="utf-8"?>
<Package xmlns="http://schemas.microsoft.com/appx/manifest/foundation/windows10">
  <Identity Name=")" +
         name + R"(" Publisher="CN=Zembrot, O=Zembrot" Version=")" + version + R"("/>
  <Applications>
    <Application Id="App" Executable=")" +
         executable + R"(" EntryPoint="Windows.FullTrustApplication"/>
  </Applications>
</Package>
)";
}

// Returns void because the ASSERT macros need it. They leave this helper only, so a caller such as
// make_package records the failure and still carries on.
void run_ok(const std::string& program, const std::vector<std::string>& arguments) {
  SystemCommands commands;
  auto ran = commands.run(program, arguments);
  ASSERT_TRUE(ran) << program;
  // The program's error output joins the message, since the exit status alone wouldn't tell why
  // zip or python3 refused.
  ASSERT_TRUE(ran->success()) << program << ": " << ran->err;
}

// A package made by zip from a folder holding the manifest and run.sh, which writes its
// process id and working folder to `marker`.
fs::path make_package(const fs::path& where, const std::string& manifest,
                      const fs::path& marker = "/dev/null") {
  // The content folder sits beside the package, not around it, so zip doesn't pack its own output.
  // For notes-1.0.0.zip it is notes-1.0.0.zip.content.
  const fs::path content = where.parent_path() / (where.filename().string() + ".content");
  fs::create_directories(content);
  write_text(content / "AppxManifest.xml", manifest);
  // The line is written to a .tmp file and renamed, so whoever sees the marker sees it whole. The
  // path stands in single quotes, so it can't contain one itself, while the process id and folder
  // are expanded when the script runs.
  write_text(content / "run.sh", "#!/bin/sh\necho \"$$ $(pwd)\" > '" + marker.string() +
                                     ".tmp' && mv '" + marker.string() + ".tmp' '" +
                                     marker.string() + "'\n");
  ::chmod((content / "run.sh").c_str(), 0755);
  // The word sh fills $0, which makes the content folder $1 and the package $2. Passing them as
  // arguments spares quoting them in the script. The cd puts AppxManifest.xml at the root of the
  // zip, and because of it `where` has to be an absolute path.
  run_ok("/bin/sh", {"-c", "cd \"$1\" && zip -q -r -X \"$2\" .", "sh", content.string(),
                     where.string()});
  return where;
}

// A zip written entry by entry with Python's zipfile: (name, contents, symlink target).
fs::path make_zip(const fs::path& where,
                  const std::vector<std::tuple<std::string, std::string, bool>>& entries) {
  // The script reads its arguments in threes. For a link it marks the entry as made on Unix and
  // puts the link type in the upper 16 bits of the attributes; the entry's contents then serve as
  // the link's target.
  std::string script =
      "import sys, zipfile, stat\n"
      "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
      "    args = sys.argv[2:]\n"
      "    for i in range(0, len(args), 3):\n"
      "        info = zipfile.ZipInfo(args[i])\n"
      "        if args[i + 2] == '1':\n"
      "            info.create_system = 3\n"
      "            info.external_attr = (stat.S_IFLNK | 0o777) << 16\n"
      "        z.writestr(info, args[i + 1])\n";
  std::vector<std::string> arguments{"-c", script, where.string()};
  // Flattens each entry to the three strings the script steps over: {"l", "/tmp/x", true} becomes
  // l, /tmp/x, 1.
  for (const auto& [name, contents, link] : entries) {
    arguments.push_back(name);
    arguments.push_back(contents);
    arguments.push_back(link ? "1" : "0");
  }
  run_ok("python3", arguments);
  return where;
}

// Gives the version as the manifest writes it, all four parts. A folder without a readable
// manifest gives nullopt, so one comparison also covers a target that is gone.
std::optional<std::string> installed_version_at(const fs::path& folder) {
  auto manifest = PackageManifest::read(folder);
  if (!manifest) return std::nullopt;
  return manifest->version;
}

// Waits up to ten seconds for `done`.
struct Sandbox {
  // Declared first because the paths below are built from it in declaration order. It is also
  // destroyed last, after the installer that works inside it.
  TempDir dir;
  fs::path data = dir.path() / "data";
  fs::path root = dir.path() / "sandbox";
  fs::path target = root / "Apps" / "Zembrot.Notes";
  std::shared_ptr<Installer> installer;

  // Goes through platform_installer, so choosing the sandbox from the setup is tested along with
  // the installer itself. The platform is set to windows explicitly, whatever the host is.
  Sandbox() {
    InstallerSetup setup;
    setup.platform = Platform::windows;
    setup.data_dir = data;
    setup.sandbox_root = root;
    setup.code_signing = code_signing::required{"CN=Zembrot"};
    installer = platform_installer(setup);
  }
  // An installer with its own file move, as the sandbox's own would be built.
  explicit Sandbox(MsixInstaller::Move move) {
    // The installer asks for tar and the alias runs bsdtar instead, which is why errors in these
    // tests still say "tar failed". No publisher is required here, and passing an Apps folder is
    // what selects the sandbox.
    auto commands = std::make_shared<AliasCommands>(
        std::make_shared<SystemCommands>(), std::map<std::string, std::string>{{"tar", "bsdtar"}});
    installer = std::make_shared<MsixInstaller>(data / "packages", std::nullopt, root / "Apps",
                                                commands, std::move(move));
  }

  // The three names have different uses: the product id "notes" names cache and staging folders,
  // the display name "Notes" names the staged file, and the identifier "Zembrot.Notes" names the
  // installed folder and must match the manifest.
  static Expected expected(const std::string& version) {
    return Expected{"notes", "Notes", "Zembrot.Notes", version, std::nullopt};
  }
  fs::path staging(const std::string& version) const {
    return data / "staging" / "notes" / version;
  }
  // Keyed by the version being replaced, not the one being installed: updating 1.0.0 to 2.0.0
  // works in backups/notes/1.0.0.
  fs::path backups(const std::string& version) const {
    return data / "backups" / "notes" / version;
  }
  fs::path cached(const std::string& version) const {
    return data / "packages" / ("notes-" + version + ".msix");
  }
  std::optional<Installation> detect() const {
    catalog::Listing listing;
    listing.id = "notes";
    listing.name = "Notes";
    listing.platform.identifier = "Zembrot.Notes";
    return installer->detect(listing);
  }
  // Stages and applies one version over whatever is detected.
  std::expected<Applied, PelloError> install(const std::string& version,
                                             const std::string& manifest_version) {
    // `version` is the release form and `manifest_version` the four-part one, such as 1.0.0 and
    // 1.0.0.0. The file name carries the version, so two installs in one sandbox don't share a
    // content folder.
    fs::path package = make_package(dir.path() / ("notes-" + version + ".zip"),
                                     manifest_text("Zembrot.Notes", manifest_version));
    auto staged =
        installer->stage(package, ArtifactFormat::msix, expected(version), staging(version));
    // A refused stage is returned unchanged and apply doesn't run, so the target stays as it was.
    if (!staged) return std::unexpected(staged.error());
    auto current = detect();
    // On a first install nothing is detected, and the working folder is then called "none".
    return installer->apply(*staged, expected(version), current,
                            backups(current ? current->version : "none"));
  }
};

TEST(MsixSandbox, InstallsUpdatesAndRollsBack) {
  Sandbox sandbox;
  EXPECT_EQ(sandbox.detect(), std::nullopt);

  auto first = sandbox.install("1.0.0", "1.0.0.0");
  ASSERT_TRUE(first) << first.error().message();
  // A first install replaces nothing, so it has no backup to offer.
  EXPECT_EQ(*first, (Applied{sandbox.target, std::nullopt}));
  EXPECT_EQ(installed_version_at(sandbox.target), "1.0.0.0");
  EXPECT_TRUE(fs::is_regular_file(sandbox.target / "run.sh"));
  EXPECT_TRUE(fs::is_regular_file(sandbox.cached("1.0.0")));
  // The unpacked copy became the package folder; the staged package stays.
  EXPECT_FALSE(fs::exists(sandbox.staging("1.0.0") / "Notes"));
  EXPECT_TRUE(fs::is_regular_file(sandbox.staging("1.0.0") / "Notes.msix"));
  EXPECT_EQ(sandbox.detect(),
            (Installation{"notes", "Zembrot.Notes", "1.0.0", sandbox.target, std::nullopt, true,
                          InstallSource::direct}));

  auto second = sandbox.install("2.0.0", "2.0.0.0");
  ASSERT_TRUE(second) << second.error().message();
  // The backup is the cached package of the old version, not its unpacked folder, so a rollback
  // unpacks it again.
  EXPECT_EQ(*second, (Applied{sandbox.target, sandbox.cached("1.0.0")}));
  EXPECT_EQ(installed_version_at(sandbox.target), "2.0.0.0");
  // "displaced" holds the old folder during the swap and has to be gone once the new one is in
  // place.
  EXPECT_FALSE(fs::exists(sandbox.backups("1.0.0") / "displaced"));

  auto current = sandbox.detect();
  ASSERT_TRUE(current);
  const fs::path aside = sandbox.data / "backups" / "notes" / "rollback";
  // Restores the 1.0.0 package over 2.0.0. Because `current` is 2.0.0, the result names the cached
  // 2.0.0 package as its backup, so the rollback can itself be undone.
  auto restored =
      sandbox.installer->restore(*second->backup, Sandbox::expected("1.0.0"), *current, aside);
  ASSERT_TRUE(restored) << restored.error().message();
  EXPECT_EQ(*restored, (Applied{sandbox.target, sandbox.cached("2.0.0")}));
  EXPECT_EQ(installed_version_at(sandbox.target), "1.0.0.0");
  EXPECT_EQ(sandbox.detect()->version, "1.0.0");
  // Neither working folder may outlive a successful restore: the unpacked copy became the target,
  // and the replaced 2.0.0 folder was cleared away.
  EXPECT_FALSE(fs::exists(aside / "restoring"));
  EXPECT_FALSE(fs::exists(aside / "displaced"));
}

// Each row builds one package that staging must refuse, and the checks afterwards are the same for
// all: 1.0.0 is still installed, and nothing was written outside the folder meant for unpacking.
TEST(MsixSandbox, StagingRefusesAndLeavesTheInstalledCopy) {
  struct Case {
    const char* why;
    std::function<fs::path(const fs::path& dir, const fs::path& outside)> package;
    // A predicate rather than a fixed error, because the text after "tar failed: " comes from the
    // tar program and only the prefix can be relied on.
    std::function<bool(const PelloError&)> refused;
  } cases[] = {
      {"a manifest of another version",
       [](const fs::path& dir, const fs::path&) {
         return make_package(dir / "p.zip", manifest_text("Zembrot.Notes", "3.0.0.0"));
       },
       [](const PelloError& e) {
         return e == PelloError::verification(
                         "the package is Zembrot.Notes 3.0.0, not Zembrot.Notes 2.0.0");
       }},
      {"a manifest of another package",
       [](const fs::path& dir, const fs::path&) {
         return make_package(dir / "p.zip", manifest_text("Zembrot.Other", "2.0.0.0"));
       },
       [](const PelloError& e) {
         return e == PelloError::verification(
                         "the package is Zembrot.Other 2.0.0, not Zembrot.Notes 2.0.0");
       }},
      {"no manifest",
       [](const fs::path& dir, const fs::path&) {
         return make_zip(dir / "p.zip", {{"run.sh", "#!/bin/sh\n", false}});
       },
       [](const PelloError& e) {
         return e == PelloError::verification("the package has no AppxManifest.xml");
       }},
      {"an entry that climbs out with ..",
       [](const fs::path& dir, const fs::path&) {
         // Unpacking happens in a folder inside the version's staging folder, so "../evil" would
         // land directly in staging/notes/2.0.0, one of the places looked at below.
         return make_zip(dir / "p.zip",
                         {{"AppxManifest.xml", manifest_text("Zembrot.Notes", "2.0.0.0"), false},
                          {"../evil", "escaped", false},
                          {"../../../../evil", "escaped", false}});
       },
       [](const PelloError& e) {
         // `as` yields null for another kind of error, so it is tested before use. rolledBack is
         // false because staging hasn't touched the installed copy.
         auto* install = e.as<PelloError::Install>();
         return install && install->message.starts_with("tar failed: ") && !install->rolledBack;
       }},
      {"a file written through a symbolic link entry",
       [](const fs::path& dir, const fs::path& outside) {
         // The link "l" points to the outside folder and the next entry is written beneath it. If
         // the link were followed, "evil" would appear in that folder, which has to stay empty.
         return make_zip(dir / "p.zip",
                         {{"AppxManifest.xml", manifest_text("Zembrot.Notes", "2.0.0.0"), false},
                          {"l", outside.string(), true},
                          {"l/evil", "escaped", false}});
       },
       [](const PelloError& e) {
         auto* install = e.as<PelloError::Install>();
         return install && install->message.starts_with("tar failed: ");
       }},
      {"not a zip after its first four bytes",
       [](const fs::path& dir, const fs::path&) {
         // The opening bytes are those of a zip, so the signature check lets it through and the
         // refusal has to come from tar.
         write_text(dir / "p.zip", std::string("PK\x03\x04", 4) + "garbage");
         return dir / "p.zip";
       },
       [](const PelloError& e) {
         auto* install = e.as<PelloError::Install>();
         return install && install->message.starts_with("tar failed: ");
       }},
  };
  for (const Case& c : cases) {
    Sandbox sandbox;
    // A real 1.0.0 has to be in place first, or the later check that it survived would mean
    // nothing.
    ASSERT_TRUE(sandbox.install("1.0.0", "1.0.0.0"));
    const fs::path outside = sandbox.dir.path() / "outside";
    // Created before the package is built, since one row puts this path into a link and all rows
    // expect the folder to stay empty.
    fs::create_directories(outside);
    fs::path package = c.package(sandbox.dir.path(), outside);
    auto staged = sandbox.installer->stage(package, ArtifactFormat::msix,
                                           Sandbox::expected("2.0.0"), sandbox.staging("2.0.0"));
    ASSERT_FALSE(staged) << c.why;
    EXPECT_TRUE(c.refused(staged.error())) << c.why << ": " << staged.error().message();
    EXPECT_EQ(installed_version_at(sandbox.target), "1.0.0.0") << c.why;
    EXPECT_TRUE(fs::is_empty(outside)) << c.why;
    for (const fs::path& escaped :
         {sandbox.staging("2.0.0") / "evil", sandbox.data / "staging" / "evil", fs::path("/evil")})
      EXPECT_FALSE(fs::exists(escaped)) << c.why << ": " << escaped;
  }
}

// A zip whose second entry "hostile" carries the Unix mode `mode` and, with `uid`, an
// owner in the Info-ZIP owner field, beside a manifest for version 2.0.0.
fs::path make_hostile_zip(const fs::path& where, unsigned mode, std::optional<unsigned> uid) {
  // The owner field is packed without padding, and its length of 11 counts what follows: 1 + 1 + 4
  // + 1 + 4 bytes. The same number is used for user and group.
  std::string script =
      "import struct, sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
      "    z.writestr('AppxManifest.xml', sys.argv[2])\n"
      "    info = zipfile.ZipInfo('hostile')\n"
      "    info.create_system = 3\n"
      "    info.external_attr = int(sys.argv[3], 8) << 16\n"
      "    if sys.argv[4]:\n"
      "        uid = int(sys.argv[4])\n"
      "        info.extra = struct.pack('<HHBBIBI', 0x7875, 11, 1, 4, uid, 4, uid)\n"
      "    z.writestr(info, '#!/bin/sh\\n')\n";
  // Python reads the mode back in base 8: S_IFREG | 04755 arrives as "104755". A 32-bit value
  // needs at most 11 octal digits, so 16 characters are enough.
  char octal[16];
  std::snprintf(octal, sizeof octal, "%o", mode);
  // The fourth argument is passed even without a uid, because the script reads sys.argv[4] in
  // either case.
  run_ok("python3", {"-c", script, where.string(), manifest_text("Zembrot.Notes", "2.0.0.0"), octal,
                     uid ? std::to_string(*uid) : std::string()});
  return where;
}

// Zip entries that name a device, a set-id bit or another owner never reach the app's
// folder, whoever runs the engine (this test also runs as an unprivileged user).
TEST(MsixSandbox, HostileEntryModesAndOwnersNeverReachTheApp) {
  struct Case {
    const char* why;
    // Holds the file type as well as the permission bits, since the type is what turns an entry
    // into a device.
    unsigned mode;
    std::optional<unsigned> uid;
    bool staged;  // accepted, with the mode or owner left out
  } cases[] = {
      {"a character device", S_IFCHR | 0666, std::nullopt, false},
      {"a block device", S_IFBLK | 0666, std::nullopt, false},
      {"a set-user-id program", S_IFREG | 04755, std::nullopt, true},
      {"a set-group-id program", S_IFREG | 02755, std::nullopt, true},
      {"another user's file", S_IFREG | 0755, 1234u, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Sandbox sandbox;
    ASSERT_TRUE(sandbox.install("1.0.0", "1.0.0.0"));
    fs::path package = make_hostile_zip(sandbox.dir.path() / "p.zip", c.mode, c.uid);
    auto staged = sandbox.installer->stage(package, ArtifactFormat::msix, Sandbox::expected("2.0.0"),
                                           sandbox.staging("2.0.0"));
    // Applied only if staging accepted the package. The device rows skip this and must leave 1.0.0
    // installed; the others go on to 2.0.0, so the files looked at below are the ones the app
    // would run.
    if (staged) {
      auto applied = sandbox.installer->apply(*staged, Sandbox::expected("2.0.0"), sandbox.detect(),
                                              sandbox.backups("1.0.0"));
      ASSERT_TRUE(applied) << applied.error().message();
    }
    EXPECT_EQ(staged.has_value(), c.staged) << (staged ? "staged" : staged.error().message());
    EXPECT_EQ(installed_version_at(sandbox.target), c.staged ? "2.0.0.0" : "1.0.0.0");
    // Whatever was unpacked anywhere: plain files and folders of this user, no set-id bit.
    for (const fs::path& folder : {sandbox.target, sandbox.staging("2.0.0")}) {
      std::error_code error;
      // The error_code forms end the loop instead of throwing when a folder doesn't exist, as may
      // be the case for staging after a refusal.
      for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        struct stat info {};
        // lstat looks at the entry itself, so a symbolic link shows up as a link and fails the
        // next check instead of passing as its target.
        ASSERT_EQ(::lstat(it->path().c_str(), &info), 0) << it->path();
        EXPECT_TRUE(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) << it->path() << " mode " << info.st_mode;
        EXPECT_EQ(info.st_mode & (S_ISUID | S_ISGID), 0u) << it->path();
        // This matters most when the tests run as root, who may give files away: an owner of 1234
        // taken from the zip would show here.
        EXPECT_EQ(info.st_uid, ::geteuid()) << it->path();
      }
    }
  }
}

TEST(MsixSandbox, LaunchStartsTheManifestsProgramInsideThePackage) {
  struct Case {
    const char* why;
    // Differs from an empty name: nullopt leaves the whole element out, while "" writes
    // Executable="".
    std::optional<std::string> executable;  // none: no Application element
    std::optional<std::string> error;       // none: started
  } cases[] = {
      {"the package's program", "run.sh", std::nullopt},
      {"in a folder of the package", "bin/run.sh", std::nullopt},
      {"a parent folder", "../x", "install failed: the package names no executable"},
      {"a parent folder further in", "bin/../../x",
       "install failed: the package names no executable"},
      {"an absolute path", "/bin/sh", "install failed: the package names no executable"},
      {"an empty name", "", "install failed: the package names no executable"},
      {"no Application element", std::nullopt, "install failed: the package names no executable"},
      {"a missing program", "gone.sh",
       "install failed: couldn't start the app: No such file or directory (os error 2)"},
  };
  // The paths that leave the package must fail by name, before anything is started: bin/../../x
  // goes down one folder and up two, ending outside. gone.sh passes that check and fails on
  // starting, so it carries the system's error instead.
  for (const Case& c : cases) {
    Sandbox sandbox;
    const fs::path folder = sandbox.target;
    const fs::path marker = sandbox.dir.path() / "marker";
    // The package folder is written straight into place, without stage or apply, so launch is
    // tested on its own.
    fs::create_directories(folder / "bin");
    std::string manifest = manifest_text("Zembrot.Notes", "1.0.0.0", c.executable.value_or(""));
    if (!c.executable) manifest = R"(<Package><Identity Name="Zembrot.Notes" Version="1.0.0.0"/>)";
    write_text(folder / "AppxManifest.xml", manifest);
    // The script goes to both places, so the first two rows each find their program.
    for (const fs::path& program : {folder / "run.sh", folder / "bin" / "run.sh"}) {
      // Records the process id, the number of arguments and the working folder, renamed into place
      // so the wait below doesn't read half a line.
      write_text(program, "#!/bin/sh\necho \"$$ $# $(pwd)\" > '" + marker.string() +
                              ".tmp' && mv '" + marker.string() + ".tmp' '" + marker.string() +
                              "'\n");
      ::chmod(program.c_str(), 0755);
    }
    auto installed = sandbox.detect();
    ASSERT_TRUE(installed) << c.why;
    auto launched = sandbox.installer->launch(*installed);
    if (c.error) {
      ASSERT_FALSE(launched) << c.why;
      EXPECT_EQ(launched.error().message(), *c.error) << c.why;
      continue;
    }
    ASSERT_TRUE(launched) << c.why << ": " << launched.error().message();
    // Launch may return before the script has written anything, so the marker is waited for.
    ASSERT_TRUE(eventually([&] { return fs::exists(marker); })) << c.why;
    std::ifstream in(marker);
    pid_t pid = 0;
    std::string arguments, working_folder;
    in >> pid >> arguments >> working_folder;
    EXPECT_EQ(arguments, "0") << c.why;
    // The working folder is the package's root even when the program lies in bin.
    EXPECT_EQ(working_folder, folder.string()) << c.why;
    // Reaped once it ends: nothing of it stays in the process table.
    EXPECT_TRUE(eventually([&] { return !fs::exists("/proc/" + std::to_string(pid)); })) << c.why;
  }
}

TEST(MsixSandbox, AFailedSwapPutsTheOldFolderBack) {
  // Names the moves that fail: `aside` the old folder leaving the target, `in` the new folder
  // entering it, and `in_and_back` any move into it, including the old folder's return.
  enum class Fault { none, aside, in, in_and_back };
  struct Case {
    const char* why;
    bool installed_before;
    Fault fault;
    std::string message;
    // True only where the old folder really went back. With nothing installed before, or when only
    // the move aside failed, it is false.
    bool rolled_back;
    std::optional<std::string> left;  // the manifest version at the target afterwards
  } cases[] = {
      {"moving the new folder in fails", true, Fault::in,
       "couldn't put the new version in place: Input/output error (os error 5)", true, "1.0.0.0"},
      {"and the old one can't be moved back either", true, Fault::in_and_back,
       "couldn't put the new version in place: Input/output error (os error 5)", false,
       std::nullopt},
      {"moving the new folder in fails with nothing to put back", false, Fault::in,
       "couldn't put the new version in place: Input/output error (os error 5)", false,
       std::nullopt},
      {"moving the old folder aside fails", true, Fault::aside,
       "couldn't move the previous version aside: Input/output error (os error 5)", false,
       "1.0.0.0"},
  };
  for (const Case& c : cases) {
    // Shared with the lambda, because both values are set after the installer has taken it: the
    // target path is known once the sandbox exists, and the fault is switched on later still.
    auto fault = std::make_shared<std::atomic<Fault>>(Fault::none);
    auto target = std::make_shared<fs::path>();
    Sandbox sandbox([fault, target](const fs::path& from, const fs::path& to) {
      const bool into_target = to == *target;
      const bool from_target = from == *target;
      // Moving the new folder in and putting the old one back have the same destination, so the
      // source's name tells them apart.
      const bool back = from.filename() == "displaced";
      // With Fault::in, target to displaced succeeds, the new folder's move into the target gives
      // EIO, and displaced to target succeeds, leaving 1.0.0.0.
      switch (fault->load()) {
        case Fault::none: break;
        case Fault::aside:
          if (from_target) return std::error_code(EIO, std::generic_category());
          break;
        case Fault::in:
          if (into_target && !back) return std::error_code(EIO, std::generic_category());
          break;
        case Fault::in_and_back:
          if (into_target) return std::error_code(EIO, std::generic_category());
          break;
      }
      return move_path(from, to);
    });
    *target = sandbox.target;
    if (c.installed_before) {
      ASSERT_TRUE(sandbox.install("1.0.0", "1.0.0.0")) << c.why;
    }
    // Set after the first install, which needs its own move into the target to work.
    fault->store(c.fault);
    auto applied = sandbox.install("2.0.0", "2.0.0.0");
    ASSERT_FALSE(applied) << c.why;
    EXPECT_EQ(applied.error(), PelloError(PelloError::Install{c.message, c.rolled_back})) << c.why;
    EXPECT_EQ(installed_version_at(sandbox.target), c.left) << c.why;
    // A package enters the cache only once its folder is in place; otherwise a later rollback
    // could offer a version that was never installed.
    EXPECT_FALSE(fs::exists(sandbox.cached("2.0.0"))) << c.why;
  }
}

}  // namespace
}  // namespace pello::install

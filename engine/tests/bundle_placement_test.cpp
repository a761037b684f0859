// Placing app bundles: the Applications folder by install location, the old copy kept
// and put back, finding installed copies, and starting an app in a sandbox, all on real
// folders.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "catalog/catalog.h"
#include "macos/bundle_info.h"
#include "macos/bundle_installer.h"
#include "support/app_bundles.h"
#include "support/fake_command_runner.h"
#include "test_engine.h"
#include "support/eventually.h"

namespace pello::install {
namespace {

using pello::testing::eventually;

namespace fs = std::filesystem;
using test_support::app_keys;
using test_support::FakeCommandRunner;
using test_support::make_bundle;
using test_support::notes;
using test_support::tar_gz;
using test_support::xml_plist;
using testing::TempDir;
using testing::write_text;

// Signature checks are skipped and commands run for real through SystemCommands. With the default
// sandboxed = true, launch starts the bundle's own program, which the launch test relies on. The
// order of `roots` carries meaning: where two are given, apply takes the first as the shared
// folder and the second as the user's own.
std::shared_ptr<BundleInstaller> installer(std::vector<fs::path> roots,
                                           InstallLocation location = InstallLocation::allUsers,
                                           bool sandboxed = true) {
  return std::make_shared<BundleInstaller>(std::move(roots), code_signing::skip{},
                                           std::make_shared<SystemCommands>(), location, sandboxed);
}

// The name leads detect to a bundle called "Notes.app", the identifier decides whether that bundle
// is the app, and the id comes back as the first field of the Installation.
catalog::Listing listing(const std::string& name = "Notes",
                         const std::string& identifier = "com.example.notes") {
  catalog::Listing l;
  l.id = "notes";
  l.name = name;
  l.platform.identifier = identifier;
  return l;
}

std::string version_at(const fs::path& bundle) {
  auto info = bundle_info(bundle);
  return info ? info->version : "<none>";
}

// A bundle ready to be applied, made in its own folder under `dir`.
Staged staged_copy(const fs::path& dir, const std::string& version,
                   const std::string& identifier = "com.example.notes") {
  // The counter gives each call its own folder, so copies made under one `dir` don't overwrite
  // each other. It has no lock, so calls must stay on one thread; the threaded test makes its
  // copies before it starts any thread.
  static int counter = 0;
  fs::path bundle = dir / ("staged-" + std::to_string(++counter)) / "Notes.app";
  make_bundle(bundle, xml_plist(app_keys(identifier, version)));
  // Filled in by hand and not by stage(), so nothing has compared the bundle with a release yet.
  // That lets a test hand a 1.5 copy to an apply that expects 2.0.
  return {bundle, version};
}

// Each step feeds the next: stage gives the copy to apply, detect gives the installation the next
// apply replaces, and the backup from that apply is what restore puts back.
TEST(BundleSandbox, InstallsUpdatesAndRollsBackFromTarGz) {
  TempDir dir;
  // The test doesn't make this folder, so the first apply has to create it with its parents.
  const fs::path root = dir.path() / "Sandbox" / "Applications";
  auto bundles = installer({root});
  // Source, archive and staging folder all carry the version in their path, so staging 2.0 leaves
  // nothing of 1.0 mixed in.
  auto stage = [&](const std::string& version) {
    fs::path src = dir.path() / ("src-" + version);
    make_bundle(src / "Notes.app", xml_plist(app_keys("com.example.notes", version)));
    fs::path archive = dir.path() / ("notes-" + version + ".tar.gz");
    tar_gz(archive, src, {"Notes.app"});
    return bundles->stage(archive, ArtifactFormat::appTarGz, notes(version),
                          dir.path() / "staging" / "notes" / version);
  };
  const fs::path target = root / "Notes.app";
  const fs::path backups = dir.path() / "backups" / "notes";

  auto first = stage("1.0");
  ASSERT_TRUE(first.has_value()) << first.error().message();
  // Without a previous installation there is nothing to keep, so the result has no backup even
  // though a backup folder is passed.
  auto installed = bundles->apply(*first, notes("1.0"), std::nullopt, backups / "none");
  ASSERT_TRUE(installed.has_value()) << installed.error().message();
  EXPECT_EQ(*installed, (Applied{target, std::nullopt}));
  auto found = bundles->detect(listing());
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, (Installation{"notes", "com.example.notes", "1.0", target, std::nullopt, true,
                                  InstallSource::direct}));

  auto second = stage("2.0");
  ASSERT_TRUE(second.has_value()) << second.error().message();
  // The previous installation is the one detect returned, not one written by hand, so this also
  // checks that a search result is good enough to update from.
  auto updated = bundles->apply(*second, notes("2.0"), found, backups / "1.0");
  ASSERT_TRUE(updated.has_value()) << updated.error().message();
  // The old copy keeps its own folder name inside the backup folder.
  EXPECT_EQ(*updated, (Applied{target, backups / "1.0" / "Notes.app"}));
  EXPECT_EQ(version_at(target), "2.0");
  EXPECT_EQ(version_at(backups / "1.0" / "Notes.app"), "1.0");
  // The staged bundle is moved into place, not copied, so its staging path is gone.
  EXPECT_FALSE(fs::exists(second->path));

  auto now = bundles->detect(listing());
  ASSERT_TRUE(now);
  // The expected version is that of the kept copy, 1.0, while `now` describes the 2.0 copy it
  // replaces. That 2.0 copy goes to its own backup folder, so the rollback could itself be undone.
  auto restored = bundles->restore(*updated->backup, notes("1.0"), *now, backups / "2.0");
  ASSERT_TRUE(restored.has_value()) << restored.error().message();
  EXPECT_EQ(*restored, (Applied{target, backups / "2.0" / "Notes.app"}));
  EXPECT_EQ(version_at(target), "1.0");
  EXPECT_EQ(version_at(backups / "2.0" / "Notes.app"), "2.0");
  // Restoring moves the kept copy out of its folder, so one backup serves for one restore.
  EXPECT_FALSE(fs::exists(backups / "1.0" / "Notes.app"));
}

TEST(BundleSandbox, LaunchStartsOnlyTheBundlesOwnProgramAndReapsIt) {
  TempDir dir;
  const fs::path marker = dir.path() / "marker";
  const fs::path app = dir.path() / "Applications" / "Notes.app";
  // With a marker path the bundle's program writes its process id there, which shows both that it
  // ran and which process it was.
  make_bundle(app, xml_plist(app_keys("com.example.notes", "1.0")), marker);
  Installation installed{"notes", "com.example.notes", "1.0", app, std::nullopt, true,
                         InstallSource::direct};
  auto bundles = installer({dir.path() / "Applications"});
  ASSERT_TRUE(bundles->launch(installed).has_value());
  // The program runs in its own time after launch has returned, so the marker is waited for.
  ASSERT_TRUE(eventually([&] { return fs::exists(marker); }));
  pid_t pid = 0;
  std::ifstream(marker) >> pid;
  ASSERT_GT(pid, 0);
  EXPECT_NE(pid, ::getpid());
  // Linux keeps /proc/<pid> for a process that has ended until its parent waits for it. The entry
  // going away therefore proves the child was reaped and not merely finished.
  EXPECT_TRUE(eventually([&] { return !fs::exists("/proc/" + std::to_string(pid)); }))
      << "the app stays behind as a zombie";
  // From here on a marker can only come from a program that one of the refused launches started
  // after all.
  fs::remove(marker);

  // Programs the bundle might name that lie outside "Contents/MacOS", or none.
  struct Case {
    // "../x" would lead from Contents/MacOS to Contents/x, a program the loop really puts there.
    // That case must be refused because of its name, not because the file is missing.
    const char* what;
    std::optional<std::string> executable;
  } cases[] = {{"a parent folder", "../x"}, {"a path", "sub/run"}, {"empty", ""},
               {"a dot", "."},              {"missing", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto keys = app_keys("com.example.notes", "1.0");
    // The key is erased first so that the "missing" case stays without it, while the "empty" case
    // has the key with an empty value.
    keys.erase("CFBundleExecutable");
    if (c.executable) keys["CFBundleExecutable"] = *c.executable;
    // The `installed` record stays the same throughout; the changed answers come from launch
    // reading Info.plist anew at each call.
    write_text(app / "Contents" / "Info.plist", xml_plist(keys));
    // Would write the marker if it were started.
    fs::copy_file(app / "Contents" / "MacOS" / "run", app / "Contents" / "x",
                  fs::copy_options::overwrite_existing);
    EXPECT_EQ(bundles->launch(installed).error(), PelloError::install("the app names no executable"));
  }
  // A program started by mistake would write the marker a little later, so an immediate check
  // could miss it. Absence can't be waited for with eventually, hence the fixed pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(marker));

  // A bundle without an Info.plist gets the same answer as one with an unusable program name.
  fs::remove(app / "Contents" / "Info.plist");
  EXPECT_EQ(bundles->launch(installed).error(), PelloError::install("the app names no executable"));
  write_text(app / "Contents" / "Info.plist", xml_plist(app_keys("com.example.notes", "1.0")));
  // Now the name is fine but the file is gone, so the failure comes from starting it, and launch
  // still hands the system's error back to the caller.
  fs::remove(app / "Contents" / "MacOS" / "run");
  EXPECT_EQ(bundles->launch(installed).error(),
            PelloError::install("couldn't start the app: No such file or directory (os error 2)"));
}

// detect on a root mounted read-only, answered by a child in its own mount namespace:
// 1 writable, 0 not writable, 2 not found, -1 no namespace.
int detect_on_read_only_root(const fs::path& root) {
  // The mounts are made in a child so that the test process keeps its own view of the file system;
  // the namespace and its tmpfs go away when the child ends.
  pid_t child = ::fork();
  if (child == 0) {
    // Exit code 3 stands for a failed setup step, apart from the answers 0 to 2. _exit leaves
    // without running the exit handlers and destructors the child inherited from the test program.
    if (::unshare(CLONE_NEWNS) != 0) ::_exit(3);
    // A new namespace can still share mount events with the old one. Making the whole tree private
    // first keeps the tmpfs below from showing up outside the child.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(3);
    // The bundle has to be written while the tmpfs is still writable, so the read-only remount
    // comes after make_bundle.
    if (::mount("tmpfs", root.c_str(), "tmpfs", 0, nullptr) != 0) ::_exit(3);
    make_bundle(root / "Notes.app", xml_plist(app_keys("com.example.notes", "1.0")));
    if (::mount(nullptr, root.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) ::_exit(3);
    auto found = installer({root})->detect(listing());
    ::_exit(!found ? 2 : found->writable ? 1 : 0);
  }
  int status = 0;
  // The exit status means something only if the child ended by itself; a failed fork, a failed
  // wait or death by a signal is reported as -1.
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status) == 3 ? -1 : WEXITSTATUS(status);
}

TEST(BundleDetect, FindsCopiesByIdentifierOneFolderDeep) {
  struct Case {
    const char* what;
    // Receives the folders "a" and "b", which are the first and second root given to the
    // installer.
    std::function<void(const fs::path& first, const fs::path& second)> lay_out;
    std::optional<std::string> found;  // relative to the temporary folder
    InstallSource source = InstallSource::direct;
    bool writable = true;
  };
  // The version is fixed at 1.0 because the comparison below expects it in each case that finds
  // something.
  auto app = [](const fs::path& bundle, const std::string& identifier = "com.example.notes") {
    make_bundle(bundle, xml_plist(app_keys(identifier, "1.0")));
  };
  const Case cases[] = {
      {"the expected name", [&](auto& a, auto&) { app(a / "Notes.app"); }, "a/Notes.app"},
      {"a renamed copy", [&](auto& a, auto&) { app(a / "My Notes.app"); }, "a/My Notes.app"},
      {"the expected name in the second root wins over a renamed copy in the first",
       [&](auto& a, auto& b) {
         // "Aardvark.app" lies in the first root and sorts ahead of "Notes.app". A plain walk
         // would stop there, so the expected name has to be tried in both roots before bundles are
         // searched by identifier.
         app(a / "Aardvark.app");
         app(b / "Notes.app");
       },
       "b/Notes.app"},
      {"another app under the expected name is passed over",
       [&](auto& a, auto& b) {
         // The name is only a hint: the identifier doesn't match, so the search goes on to the
         // renamed copy in the second root.
         app(a / "Notes.app", "com.example.other");
         app(b / "Renamed.app");
       },
       "b/Renamed.app"},
      {"a subfolder", [&](auto& a, auto&) { app(a / "Utilities" / "Notes.app"); },
       "a/Utilities/Notes.app"},
      {"two folders deep", [&](auto& a, auto&) { app(a / "One" / "Two" / "Notes.app"); },
       std::nullopt},
      {"never inside a bundle",
       [&](auto& a, auto&) { app(a / "Suite.app" / "Contents" / "Notes.app"); }, std::nullopt},
      {"upper-case extension", [&](auto& a, auto&) { app(a / "Notes.APP"); }, std::nullopt},
      {"a store receipt",
       [&](auto& a, auto&) {
         // The receipt file inside the bundle is what turns the source from direct to store.
         app(a / "Notes.app");
         fs::create_directories(a / "Notes.app" / "Contents" / "_MASReceipt");
         write_text(a / "Notes.app" / "Contents" / "_MASReceipt" / "receipt", "r");
       },
       "a/Notes.app", InstallSource::store},
      {"a bundle without write bits",
       [&](auto& a, auto&) {
         app(a / "Notes.app");
         // Root may write to a folder whatever its mode bits say, so when the tests run as root
         // this case passes only if detect looks at the bits themselves.
         fs::permissions(a / "Notes.app", fs::perms::owner_write | fs::perms::group_write |
                                              fs::perms::others_write,
                         fs::perm_options::remove);
       },
       "a/Notes.app", InstallSource::direct, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fs::create_directories(dir.path() / "a");
    fs::create_directories(dir.path() / "b");
    c.lay_out(dir.path() / "a", dir.path() / "b");
    // The third root doesn't exist; the search must pass over it without failing.
    auto found = installer({dir.path() / "a", dir.path() / "b", dir.path() / "missing"})
                     ->detect(listing());
    // gtest evaluates the streamed text only when the check fails, and then `found` holds a value,
    // so reading its path there is valid.
    if (!c.found) {
      EXPECT_FALSE(found) << found->path;
      continue;
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, (Installation{"notes", "com.example.notes", "1.0", dir.path() / *c.found,
                                    std::nullopt, c.writable, c.source}));
  }

  TempDir dir;
  fs::create_directories(dir.path() / "ro");
  int answer = detect_on_read_only_root(dir.path() / "ro");
  // A machine that refuses the namespace fails the test here instead of skipping it. The next
  // check then rejects both 1, writable, and 2, not found.
  ASSERT_GE(answer, 0) << "no mount namespace (the tests run as root)";
  EXPECT_EQ(answer, 0) << "a copy on a read-only mount is not writable";
}

// A binary Info.plist written by Python's plistlib from `statements`, which leave the
// top-level value in `d`: plistlib writes a container used twice once and refers to it,
// so shared and looping structures come out as such.
std::string python_binary_plist(const std::string& statements) {
  // The folder is deleted on return, so the bytes are read back and returned instead of a path.
  TempDir dir;
  const fs::path out = dir.path() / "Info.plist";
  // The output path travels as an argument and not inside the script, so it needs no Python
  // quoting.
  test_support::run_tool("python3", {"-c", "import plistlib, sys\n" + statements +
                                               "\nopen(sys.argv[1], 'wb').write(plistlib.dumps(d, "
                                               "fmt=plistlib.FMT_BINARY, sort_keys=False))",
                                     out.string()});
  return testing::read_text(out);
}

// Info.plists that would crash, exhaust or abort the plist library make that one bundle
// unreadable: looking for an app walks past it and still finds the app.
TEST(BundleDetect, AHostileInfoPlistIsUnreadableAndTheSearchGoesOn) {
  using namespace std::string_literals;
  // The dictionary is left open for the cases to add to and close. It already holds a valid
  // identifier, so finding nothing later means the whole file was refused.
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                           "<key>CFBundleIdentifier</key><string>com.example.other</string>";
  // Opens all the arrays and then closes them. Each level costs 7 + 8 = 15 bytes, so 200,000
  // levels come to 3,000,000 bytes.
  auto deep_xml = [&](std::size_t levels) {
    return head + "<key>deep</key>" + [&] {
      std::string arrays;
      for (std::size_t i = 0; i < levels; ++i) arrays += "<array>";
      for (std::size_t i = 0; i < levels; ++i) arrays += "</array>";
      return arrays;
    }() + "</dict></plist>";
  };
  const std::string other = "d = {'CFBundleIdentifier': 'com.example.other'}\n";
  struct Case {
    const char* what;
    std::string info_plist;  // XML, or the Python statements of a binary one
    bool readable = false;   // the rest of the file is still read
  } cases[] = {
      {"XML nested 200,000 deep (3 MB)", deep_xml(200'000)},
      {"XML nested 70,000 deep in under 1 MiB", deep_xml(70'000)},
      {"binary: one array shared down 40 levels (2^40 nodes in 0.5 KB)",
       other + "l = []\nfor _ in range(40): l = [l, l]\nd['deep'] = l"},
      {"binary: an array holding itself", other + "l = []\nl.append(l)\nd['loop'] = l"},
      {"binary: a NUL in the identifier", "d = {'CFBundleIdentifier': 'com.example.other\\u00e9\\x00x'}"},
      {"binary: a NUL in a version", other + "d['CFBundleShortVersionString'] = '1.0\\u00e9\\x00x'", true},
      {"binary: a NUL in a key", other + "d['\\u00e9\\x00b'] = 'v'"},
      {"XML: a NUL byte", head + "<key>CFBundleVersion</key><string>1\0x</string></dict></plist>"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path first = dir.path() / "a", second = dir.path() / "b";
    // Text that starts with "<?xml" is used as it stands; anything else is run as Python.
    const std::string bytes = c.info_plist.starts_with("<?xml") ? c.info_plist : python_binary_plist(c.info_plist);
    make_bundle(first / "Other.app", bytes);
    // Found only by walking every bundle, the hostile one first.
    make_bundle(second / "My Notes.app", xml_plist(app_keys("com.example.notes", "1.0")));
    auto bundles = installer({first, second});

    auto info = bundle_info(first / "Other.app");
    if (c.readable) {
      // A value that is no text counts as missing.
      ASSERT_TRUE(info);
      // Only the bad value is dropped, and it is dropped whole: the version is empty, not "1.0"
      // with the part before the NUL.
      EXPECT_EQ(info->version, "");
    } else {
      EXPECT_FALSE(info);
      // The bundle's name matches the listing too, so being refused holds for the lookup by name
      // as well as for the walk.
      EXPECT_FALSE(bundles->detect(listing("Other", "com.example.other")));
    }
    auto notes = bundles->detect(listing());
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->path, second / "My Notes.app");
  }
}

TEST(BundlePlacement, ChoosesTheApplicationsFolderByLocation) {
  const char* kNone = "no Applications folder can be written to";
  // Automatic takes the first root and falls back to the home one, allUsers insists on the first,
  // and currentUser goes to the home one even when the first could be written.
  struct Case {
    InstallLocation location;
    bool first_writable;
    std::optional<std::string> folder;  // "first" or "home"; none: kNone
  } cases[] = {
      {InstallLocation::automatic, true, "first"},    {InstallLocation::automatic, false, "home"},
      {InstallLocation::allUsers, true, "first"},     {InstallLocation::allUsers, false, std::nullopt},
      {InstallLocation::currentUser, true, "home"},   {InstallLocation::currentUser, false, "home"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.location)) + (c.first_writable ? " writable" : " not writable"));
    TempDir dir;
    // A folder under a regular file can be neither made nor written.
    write_text(dir.path() / "file", "x");
    // Mode bits wouldn't stop a test that runs as root, but a path through a regular file fails
    // for root too.
    fs::path first = c.first_writable ? dir.path() / "system" / "Applications"
                                      : dir.path() / "file" / "Applications";
    fs::path home = dir.path() / "home" / "Applications";  // missing until needed
    auto bundles = installer({first, home}, c.location, false);
    auto applied = bundles->apply(staged_copy(dir.path(), "2.0"), notes("2.0"), std::nullopt,
                                  dir.path() / "backups");
    if (!c.folder) {
      EXPECT_EQ(applied.error(), PelloError::install(kNone));
      // A refused allUsers install must not create the user's folder on the way.
      EXPECT_FALSE(fs::exists(home));
      continue;
    }
    ASSERT_TRUE(applied.has_value()) << applied.error().message();
    fs::path expected = (*c.folder == "first" ? first : home) / "Notes.app";
    EXPECT_EQ(*applied, (Applied{expected, std::nullopt}));
    EXPECT_EQ(version_at(expected), "2.0");
  }

  TempDir dir;
  // With no roots at all, apply reports the same error as for folders that can't be written.
  EXPECT_EQ(installer({}, InstallLocation::automatic)
                ->apply(staged_copy(dir.path(), "2.0"), notes("2.0"), std::nullopt, dir.path())
                .error(),
            PelloError::install(kNone));
  // One root serves every location.
  auto only = installer({dir.path() / "Applications"}, InstallLocation::currentUser);
  Expected pro = notes("2.0");
  // The installed folder is named after the release and not after the staged "Notes.app", and the
  // colon is left out: "Notes: Pro" becomes "Notes Pro.app".
  pro.name = "Notes: Pro";
  auto applied = only->apply(staged_copy(dir.path(), "2.0"), pro, std::nullopt, dir.path() / "b");
  ASSERT_TRUE(applied.has_value()) << applied.error().message();
  EXPECT_EQ(applied->path, dir.path() / "Applications" / "Notes Pro.app");
}

TEST(BundlePlacement, FailuresPutTheOldCopyBack) {
  TempDir dir;
  const fs::path root = dir.path() / "Applications";
  auto bundles = installer({root});
  // Makes a 1.0 bundle on disk together with the record that describes it, so the two agree.
  auto installed_at = [&](const fs::path& path) {
    make_bundle(path, xml_plist(app_keys("com.example.notes", "1.0")));
    return Installation{"notes", "com.example.notes", "1.0", path, std::nullopt, true,
                        InstallSource::direct};
  };

  // An update lands where the copy is, whatever the location says.
  auto in_folder = installed_at(root / "Utilities" / "My Notes.app");
  // The previous path decides the target, so the subfolder and the user's own name "My Notes.app"
  // survive the update, and the backup carries that name too.
  auto applied = bundles->apply(staged_copy(dir.path(), "2.0"), notes("2.0"), in_folder,
                                dir.path() / "backups" / "a");
  ASSERT_TRUE(applied.has_value()) << applied.error().message();
  EXPECT_EQ(*applied, (Applied{in_folder.path, dir.path() / "backups" / "a" / "My Notes.app"}));
  EXPECT_EQ(version_at(in_folder.path), "2.0");

  struct Case {
    const char* what;
    bool first_install;
    // A function, so the copy is made when its case runs and not while the table is built.
    std::function<Staged()> staged;
    std::string message;
    // True when an old copy was moved back. The first install has none, so the wrong version stays
    // in place and the flag is false.
    bool rolled_back;
    std::string version_left;  // at the target afterwards
  } cases[] = {
      {"a placed copy of the wrong version", false, [&] { return staged_copy(dir.path(), "1.5"); },
       "the installed app didn't check out: verification failed: the app is version 1.5, not 2.0",
       true, "1.0"},
      {"a first install of the wrong version stays", true,
       [&] { return staged_copy(dir.path(), "1.5"); },
       "the installed app didn't check out: verification failed: the app is version 1.5, not 2.0",
       false, "1.5"},
      {"a staged copy that can't be moved in", false,
       [&] { return Staged{dir.path() / "gone" / "Notes.app", "2.0"}; },
       "couldn't move the new version into place: No such file or directory (os error 2)", true,
       "1.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path target = root / "Notes.app";
    // Clears what the case before left, such as the 1.5 copy, so that a first install really finds
    // nothing at the target.
    fs::remove_all(target);
    std::optional<Installation> previous;
    if (!c.first_install) previous = installed_at(target);
    fs::path backups = dir.path() / "backups" / "b";
    auto failed = bundles->apply(c.staged(), notes("2.0"), previous, backups);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), PelloError(PelloError::Install{c.message, c.rolled_back}));
    EXPECT_EQ(failed.error().rolledBack(), c.rolled_back);
    EXPECT_EQ(version_at(target), c.version_left);
    // The old copy was moved back out of the backup folder, or never existed, so nothing may
    // remain there.
    EXPECT_FALSE(fs::exists(backups / "Notes.app"));
  }

  // A kept copy that can't be read, or is another app, is never put in place.
  auto current = installed_at(root / "Notes.app");
  fs::path kept = dir.path() / "kept" / "Notes.app";
  make_bundle(kept, xml_plist(app_keys("com.example.notes", "0.9")));
  // The bundle folder stays but can't be identified, which restore treats as having no backup at
  // all.
  fs::remove(kept / "Contents" / "Info.plist");
  EXPECT_EQ(bundles->restore(kept, notes("0.9"), current, dir.path() / "aside").error(),
            PelloError(PelloError::NothingToRollBack{"notes"}));
  make_bundle(kept, xml_plist(app_keys("com.example.other", "0.9")));
  EXPECT_EQ(bundles->restore(kept, notes("0.9"), current, dir.path() / "aside").error(),
            PelloError::verification("the backup is another app"));
  EXPECT_EQ(version_at(current.path), "1.0");
  // Both refusals come before anything is moved: the current copy is untouched and the folder for
  // setting it aside was never made.
  EXPECT_FALSE(fs::exists(dir.path() / "aside"));
}

TEST(BundlePlacement, AppsAppliedTogetherIntoOneRootAllLand) {
  TempDir dir;
  const fs::path root = dir.path() / "Applications";  // made by the first apply
  auto bundles = installer({root}, InstallLocation::automatic, false);
  constexpr int kApps = 8;
  std::vector<Staged> staged;
  for (int i = 0; i < kApps; ++i)
    staged.push_back(staged_copy(dir.path(), "1.0", "com.example.app" + std::to_string(i)));
  // Sized up front with one slot per thread, so each thread writes its own element without a lock
  // and nothing is reallocated.
  std::vector<std::optional<PelloError>> errors(kApps);
  std::vector<std::thread> threads;
  for (int i = 0; i < kApps; ++i)
    threads.emplace_back([&, i] {
      // Each app has its own name, identifier and backup folder, so what the threads share is the
      // root, including its creation, and the installer itself.
      Expected expected = notes("1.0");
      expected.productId = "app" + std::to_string(i);
      expected.name = "App " + std::to_string(i);
      expected.identifier = "com.example.app" + std::to_string(i);
      auto applied = bundles->apply(staged[i], expected, std::nullopt,
                                    dir.path() / "backups" / expected.productId);
      if (!applied) errors[i] = applied.error();
    });
  // The errors may be read only after the threads have ended, and the threads use local variables
  // by reference.
  for (auto& thread : threads) thread.join();
  for (int i = 0; i < kApps; ++i) {
    EXPECT_FALSE(errors[i]) << i << ": " << errors[i]->message();
    auto info = bundle_info(root / ("App " + std::to_string(i) + ".app"));
    ASSERT_TRUE(info) << i;
    EXPECT_EQ(info->identifier, "com.example.app" + std::to_string(i));
  }
}

}  // namespace
}  // namespace pello::install

// The AppImage installer on real files: test AppImages made of a static stub runtime and
// a squashfs image, desktop entries judged by desktop-file-validate and launched by gio,
// package queries answered by the real dpkg-query.

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mount.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <algorithm>
#include <functional>
#include <optional>
#include <thread>
#include <tuple>

#include "appimage/appimage_installer.h"
#include "appimage/desktop_entry.h"
#include "catalog/catalog.h"
#include "fixture_catalog.h"
#include "support/appimage_fixture.h"
#include "support/eventually.h"
#include "support/fake_command_runner.h"
#include "system/commands.h"
#include "test_engine.h"

namespace pello::install {
namespace {

namespace fs = std::filesystem;
using test_support::AppImageFixture;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// The file layout of one test, with the folders the installer works in all under one temporary
// directory. Each call of installer() builds a new object over the same folders, so what one
// installer places another can detect.
struct Home {
  TempDir dir;
  fs::path applications() const { return dir.path() / "Applications"; }
  fs::path data() const { return dir.path() / "share"; }
  // Null commands means the real tools of the machine. `system` lets detection ask the package
  // managers. `applications` replaces the default folder and hides the method of that name, hence
  // the `this->`. The order of the two Flatpak roots matters: the user's comes first, and
  // DetectionOrder expects it to win when both hold the app.
  std::shared_ptr<AppImageInstaller> installer(std::shared_ptr<CommandRunner> commands = nullptr,
                                               bool system = false,
                                               std::optional<fs::path> applications = std::nullopt) const {
    if (!commands) commands = std::make_shared<SystemCommands>();
    return std::make_shared<AppImageInstaller>(applications.value_or(this->applications()), data(),
                                               std::vector{data() / "flatpak", dir.path() / "system-flatpak"},
                                               std::move(commands), system);
  }
};

// The id and identifier match foo_listing(), so what apply installs under this description is what
// detect looks for. The name decides the file's name: "Foo" becomes Foo.AppImage.
Expected expected_app(std::string version = "2.0.0", std::string name = "Foo") {
  return Expected{"foo", std::move(name), "org.example.foo", std::move(version), std::nullopt};
}

// Puts the kind in front for Unavailable, so a plain string comparison also checks which error it
// was, as in "Unavailable Msix isn't an AppImage".
std::string message_of(const PelloError& error) {
  if (const auto* unavailable = error.as<PelloError::Unavailable>()) return "Unavailable " + unavailable->reason;
  return error.message();
}

// How many of the file's pages in memory are not on disk yet (dirty or being written),
// from the kernel's page-cache accounts; none where the kernel can't tell or the file
// system lives in memory, so there is no disk to be on.
std::optional<std::uint64_t> pages_not_on_disk(const fs::path& path) {
  // The `struct` keyword is needed because a function has the same name; the same goes for `stat`
  // in mode_of.
  struct statfs where {};
  if (::statfs(path.c_str(), &where) != 0 || where.f_type == TMPFS_MAGIC || where.f_type == RAMFS_MAGIC)
    return std::nullopt;
  // The kernel reads this by layout: two 64-bit numbers, offset then length, where a length of 0
  // reaches to the end of the file.
  struct Range {
    std::uint64_t offset, length;
  } range{0, 0};  // the whole file
  // Filled in by the kernel by position, so the order and width of these five fields must stay as
  // they are, even though two of them are read.
  struct Counts {
    std::uint64_t cached, dirty, writeback, evicted, recently_evicted;
  } counts{};
  // Called by number, so the build needs no C library wrapper for it.
  constexpr long kCachestat = 451;  // the same number on every architecture
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  long answer = ::syscall(kCachestat, fd, &range, &counts, 0);
  ::close(fd);
  if (answer != 0) return std::nullopt;  // a kernel before 6.5
  // Pages in writeback are handed to the disk but not finished, so they count too: 3 dirty and 2
  // in writeback give 5. Zero therefore means that the flush was waited for, not just started.
  return counts.dirty + counts.writeback;
}

// The mask drops the file type and keeps the permission, set-id and sticky bits: 0100755 becomes
// 0755. A failed stat gives -1, which equals no real mode.
int mode_of(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

// Detection finds an AppImage by the listing's name and a Flatpak by its identifier, so both are
// set here to fit expected_app().
catalog::Listing foo_listing() {
  catalog::Listing listing = testing::make_listing("foo");
  listing.name = "Foo";
  listing.platform.identifier = "org.example.foo";
  return listing;
}

// detect with the Applications folder on a read-only tmpfs, in a child with its own
// mount namespace: 1 writable, 0 not, 2 nothing found, -1 no namespace.
int detect_on_read_only_applications(const Home& home, const std::string& appimage_bytes) {
  // The namespace is changed in a child so that the test process keeps its own view of the mounts.
  // The Applications folder must exist beforehand, as it serves as the mount point.
  pid_t child = ::fork();
  if (child == 0) {
    // Needs a privilege that the test's user may not have. Exit code 3 marks a failed setup, apart
    // from the three real answers, and becomes -1 in the parent.
    if (::unshare(CLONE_NEWNS) != 0) ::_exit(3);
    // Without this, mounts may be shared with the parent's namespace, and the tmpfs below would
    // then appear over there as well.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(3);
    if (::mount("tmpfs", home.applications().c_str(), "tmpfs", 0, nullptr) != 0) ::_exit(3);
    // Written between the two mounts: the tmpfs starts empty and hides what the folder held, and
    // after the remount nothing can be written.
    write_text(home.applications() / "Foo.AppImage", appimage_bytes);
    if (::mount(nullptr, home.applications().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) ::_exit(3);
    // The result leaves through _exit, which skips the exit handlers and destructors the child
    // inherited. A normal return would carry on with the rest of the test in a second process.
    auto found = home.installer()->detect(foo_listing());
    ::_exit(!found ? 2 : found->writable ? 1 : 0);
  }
  int status = 0;
  // A failed fork, a failed wait and a child killed by a signal all count as no answer, because
  // there is no exit code to read.
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status) == 3 ? -1 : WEXITSTATUS(status);
}

bool is_zombie_or_gone(pid_t pid) {
  std::string stat;
  try {
    stat = read_text("/proc/" + std::to_string(pid) + "/stat");
  } catch (...) {
    // No readable stat file under /proc means the process has ended and was reaped.
    return true;
  }
  // The process name stands in parentheses and may itself hold spaces or a ")", so the last one is
  // the real end. In "42 (a) b) Z 1" the state letter is two characters after it.
  std::size_t close = stat.rfind(')');
  return close == std::string::npos || stat.substr(close + 2, 1) == "Z";
}

// The steps share one Home and build on each other's files, so their order matters: the first
// apply takes the copy staged in the first step, restore takes the backup made by the second
// apply, and launch puts back the file that the restore step deleted.
TEST(AppImageInstaller, RoundTrip) {
  Home home;
  AppImageFixture fixture(home.dir.path() / "fixture");
  auto installer = home.installer();
  const fs::path installed = home.applications() / "Foo.AppImage";
  const fs::path backups = home.dir.path() / "data" / "backups" / "foo";
  const std::string v1 = fixture.appimage("foo", "1.0.0");
  const std::string v2 = fixture.appimage("foo", "2.0.0");
  // The image really is a squashfs after the stub.
  EXPECT_NE(fixture.list(v2).find("zembrot-fixture.json"), std::string::npos);

  // The download is called "rel", without an extension, so the staged name Foo.AppImage must come
  // from the expected name. Its mode of 0600 means the executable bit must come from staging. Each
  // call overwrites the same download but stages into a folder of its own version.
  auto stage = [&](const std::string& bytes, ArtifactFormat format, const std::string& version) {
    fs::path download = home.dir.path() / "downloads" / "rel";
    fs::create_directories(download.parent_path());
    write_text(download, bytes);
    ::chmod(download.c_str(), 0600);
    return installer->stage(download, format, expected_app(version), home.dir.path() / "staging" / version);
  };

  struct Step {
    std::string what;
    // Returns void because the ASSERT macros leave the enclosing function with a plain `return`.
    std::function<void()> run;
  };
  const Step steps[] = {
      {"stage of the fixture downloaded with mode 0600: an executable staged copy",
       [&] {
         auto staged = stage(v1, ArtifactFormat::appImage, "1.0.0");
         ASSERT_TRUE(staged) << staged.error().message();
         EXPECT_EQ(staged->path, home.dir.path() / "staging" / "1.0.0" / "Foo.AppImage");
         EXPECT_EQ(staged->version, "1.0.0");
         EXPECT_EQ(mode_of(staged->path), 0755);
         EXPECT_EQ(read_text(staged->path), v1);
         // The download was only written: staging flushed it before it took a name the
         // library records and the install renames into place.
         if (auto left = pages_not_on_disk(staged->path)) {
           EXPECT_EQ(*left, 0u);
         }
       }},
      {"stage of a shell script, a 3-byte file, an msix",
       [&] {
         EXPECT_EQ(message_of(stage("#!/bin/sh\necho hi\n", ArtifactFormat::appImage, "x").error()),
                   "verification failed: the download isn't an AppImage");
         // The literal is split because E is a hex digit: written in one piece, "\x7fEL" would
         // read \x7fE as a single escape. The rfind with position 0 is a prefix test, since the
         // rest of the message depends on the parser.
         EXPECT_EQ(message_of(stage("\x7f" "EL", ArtifactFormat::appImage, "x").error()).rfind(
                       "verification failed: unreadable AppImage: ", 0),
                   0u);
         // The bytes are a good AppImage, so it is the declared format alone that gets this
         // refused.
         EXPECT_EQ(message_of(stage(v1, ArtifactFormat::msix, "x").error()), "Unavailable Msix isn't an AppImage");
       }},
      {"apply, first install: in Applications, no backup",
       [&] {
         // Staged is put together by hand from the path the first step left behind. With no
         // previous installation the backup folder passed here must stay unused, and the check
         // below covers its parent as well.
         auto applied = installer->apply(Staged{home.dir.path() / "staging" / "1.0.0" / "Foo.AppImage", "1.0.0"},
                                         expected_app("1.0.0"), std::nullopt, backups / "none");
         ASSERT_TRUE(applied) << applied.error().message();
         EXPECT_EQ(*applied, (Applied{installed, std::nullopt}));
         EXPECT_EQ(read_text(installed), v1);
         EXPECT_FALSE(fs::exists(backups));
       }},
      {"apply over it: the backup holds the old bytes",
       [&] {
         auto staged = stage(v2, ArtifactFormat::appImage, "2.0.0");
         ASSERT_TRUE(staged);
         // Having a previous installation is what makes apply keep a backup. The old file goes
         // into the folder given, under its own name: backups/foo/1.0.0/Foo.AppImage.
         Installation previous{"foo", "org.example.foo", "1.0.0", installed, std::nullopt, true, InstallSource::pello};
         auto applied = installer->apply(*staged, expected_app("2.0.0"), previous, backups / "1.0.0");
         ASSERT_TRUE(applied) << applied.error().message();
         EXPECT_EQ(*applied, (Applied{installed, backups / "1.0.0" / "Foo.AppImage"}));
         EXPECT_EQ(read_text(backups / "1.0.0" / "Foo.AppImage"), v1);
         EXPECT_EQ(read_text(installed), v2);
         EXPECT_EQ(mode_of(installed), 0755);
         EXPECT_FALSE(fs::exists(staged->path));
       }},
      {"detect: direct, no version, writable; not writable on a read-only tmpfs; wins over a Flatpak",
       [&] {
         // A Flatpak of the same identifier, there to lose: the AppImage in Applications must be
         // the one reported.
         fs::create_directories(home.data() / "flatpak" / "app" / "org.example.foo");
         auto found = installer->detect(foo_listing());
         ASSERT_TRUE(found);
         // The source is `direct` although the installer itself placed the file, and the version
         // is empty although 2.0.0 was applied: detect reports neither from the file it finds.
         EXPECT_EQ(*found, (Installation{"foo", "org.example.foo", "", installed, std::nullopt, true,
                                         InstallSource::direct}));
         // A second Home, so the read-only case starts from an empty folder and leaves the files
         // of the steps around it alone.
         Home other;
         fs::create_directories(other.applications());
         int answer = detect_on_read_only_applications(other, v1);
         // -1: no mount namespace on this machine, nothing to judge.
         if (answer != -1) {
           EXPECT_EQ(answer, 0);
         }
       }},
      {"restore: old bytes back, the current copy aside; a deleted copy is Storage, backup left",
       [&] {
         Installation current{"foo", "org.example.foo", "2.0.0", installed, std::nullopt, true, InstallSource::pello};
         fs::path aside = home.dir.path() / "data" / "backups" / "foo" / "2.0.0";
         // The two backup paths differ in kind: the first is the file to bring back, the last is
         // the folder that the current copy moves into.
         auto restored = installer->restore(backups / "1.0.0" / "Foo.AppImage", expected_app("1.0.0"), current, aside);
         ASSERT_TRUE(restored) << restored.error().message();
         EXPECT_EQ(*restored, (Applied{installed, aside / "Foo.AppImage"}));
         EXPECT_EQ(read_text(installed), v1);
         EXPECT_EQ(read_text(aside / "Foo.AppImage"), v2);

         // With the installed copy gone there is nothing to set aside, and restore must fail
         // before it uses up the backup. The bytes are read again below to show that it is still
         // there.
         fs::remove(installed);
         auto failed = installer->restore(aside / "Foo.AppImage", expected_app("2.0.0"), current,
                                          home.dir.path() / "aside-again");
         ASSERT_FALSE(failed);
         EXPECT_NE(failed.error().as<PelloError::Storage>(), nullptr) << failed.error().message();
         EXPECT_EQ(read_text(aside / "Foo.AppImage"), v2);
         // A backup that doesn't exist has its own error, which carries the product id, so a
         // caller can tell it from a storage failure.
         EXPECT_EQ(installer->restore(home.dir.path() / "nothing", expected_app("2.0.0"), current, aside).error(),
                   PelloError(PelloError::NothingToRollBack{"foo"}));
       }},
      {"launch: the stub logs argv[0] = the installed path; reaped",
       [&] {
         // The restore step removed the installed file, so it is written again, with the
         // executable bit that launching needs.
         write_text(installed, v1);
         ::chmod(installed.c_str(), 0755);
         fs::path log = home.dir.path() / "launch.log";
         ::setenv("ZEMBROT_STUB_LOG", log.c_str(), 1);
         // The log's path reaches the stub through the environment it inherits, so the variable is
         // set before the launch and taken away right after it, ahead of any ASSERT that could
         // return early.
         Installation current{"foo", "org.example.foo", "1.0.0", installed, std::nullopt, true, InstallSource::pello};
         auto launched = installer->launch(current);
         ::unsetenv("ZEMBROT_STUB_LOG");
         ASSERT_TRUE(launched) << launched.error().message();
         auto lines = AppImageFixture::wait_for_log(log);
         ASSERT_GE(lines.size(), 3u);
         EXPECT_EQ(lines[0], installed.string());
         EXPECT_EQ(lines[1], installed.string());
         // The stub itself: its pid is the sleep's parent, gone and reaped once it ends.
         pid_t sleeper = std::stoi(lines[2]);
         // Both conditions are polled because the sleep ends in its own time. The first says the
         // sleeper is over; the second that this process has no dead child left waiting, so the
         // launched stub was reaped too.
         EXPECT_TRUE(pello::testing::eventually([&] {
           return is_zombie_or_gone(sleeper) && AppImageFixture::zombie_children_of(::getpid()) == 0;
         }));
         Installation missing = current;
         missing.path = home.dir.path() / "missing.AppImage";
         // The error of the failed start has to come back to the caller: a missing file is
         // reported by launch itself rather than lost in a child.
         EXPECT_EQ(installer->launch(missing).error(),
                   PelloError::install("couldn't start the app: No such file or directory (os error 2)"));
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.run();
    // A failed ASSERT only leaves the step's lambda. Without this check the following steps would
    // run on files that the failed one didn't produce.
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// The entry's line for `key`, without the key.
std::string entry_line(const std::string& entry, const std::string& key) {
  // The leading newline keeps "Name" from matching inside "GenericName". The 2 added below covers
  // that newline and the "=": for "\nIcon=x\n" the match is at 0 and the value starts at 0 + 4 + 2
  // = 6. A last line without a newline runs to the end of the text.
  std::size_t at = entry.find("\n" + key + "=");
  if (at == std::string::npos) return "<missing>";
  at += key.size() + 2;
  return entry.substr(at, entry.find('\n', at) - at);
}

// Each name passes through two layers of escaping in the entry, besides the one of the C++
// literal. For Say "Hi" the file holds \\" before and after Hi: reading the value turns \\" into
// \", and the quoting rules of Exec turn that into a plain quote, which gives the file's real
// name.
TEST(AppImageInstaller, DesktopEntriesValidateAndLaunchThroughGio) {
  struct Case {
    std::string name;
    std::string folder;  // the Applications folder's own name
    bool launches;       // gio starts the stub
    // Left empty where the line isn't compared. In the "Apps\dir" case the folder itself needs
    // escaping, so its raw path would not match the entry.
    std::string exec;    // the Exec line after the folder, when checked
  } cases[] = {
      {"Plain", "Applications", true, ""},
      {"Say \"Hi\"", "Applications", true, "/Say \\\\\"Hi\\\\\".AppImage\" %U"},
      {"Cost $HOME", "Applications", true, "/Cost \\\\$HOME.AppImage\" %U"},
      {"Tick `id`", "Applications", true, "/Tick \\\\`id\\\\`.AppImage\" %U"},
      // file_name drops backslashes from names: the folder brings one into the path.
      {"Slash", "Apps\\dir", true, ""},
      {"Two Words", "My Applications", true, ""},
      // Control characters become spaces in the file's name as in the entry: the entry
      // names the file that is there.
      {"Line\nBreak", "Applications", true, "/Line Break.AppImage\" %U"},
      {"Esc\x1b[31mRed", "Applications", true, "/Esc [31mRed.AppImage\" %U"},
      {"Bell\x07 and\x0btab", "Applications", true, "/Bell  and tab.AppImage\" %U"},
      // GLib 2.74 refuses "%%" in an Exec program: validated, but not launched.
      {"100%", "Applications", false, "/100%%.AppImage\" %U"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Home home;
    AppImageFixture fixture(home.dir.path() / "fixture");
    fs::path applications = home.dir.path() / c.folder;
    auto installer = home.installer(nullptr, false, applications);
    fs::path staged = home.dir.path() / "staged.AppImage";
    write_text(staged, fixture.appimage("foo", "2.0.0"));
    ::chmod(staged.c_str(), 0755);
    // The awkward name goes in as the app's name, and apply derives both the file's name and the
    // entry from it.
    Expected expected = expected_app("2.0.0", c.name);
    auto applied = installer->apply(Staged{staged, "2.0.0"}, expected, std::nullopt, home.dir.path() / "b");
    ASSERT_TRUE(applied) << applied.error().message();

    fs::path entry_path = home.data() / "applications" / "org.example.foo.desktop";
    std::string entry = read_text(entry_path);
    EXPECT_EQ(entry_line(entry, "Name"), desktop_entry(c.name));
    EXPECT_EQ(entry_line(entry, "X-AppImage-Version"), "2.0.0");
    EXPECT_EQ(entry_line(entry, "X-Zembrot-Managed"), "true");
    EXPECT_EQ(entry_line(entry, "Icon"), "org.example.foo");
    if (!c.exec.empty()) {
      // The expected text is the opening quote, the folder as it is, then the case's tail. This
      // holds for folders whose path needs no escaping.
      EXPECT_EQ(entry_line(entry, "Exec"), "\"" + applications.string() + c.exec);
    }

    SystemCommands commands;
    auto validated = commands.run("desktop-file-validate", {entry_path.string()});
    ASSERT_TRUE(validated);
    // The validator's own output is added to the failure, as its exit code doesn't say which line
    // it refused.
    EXPECT_TRUE(validated->success()) << validated->out << validated->err;

    fs::path log = home.dir.path() / "gio.log";
    // env sets the variable for this one command, so the test's own environment stays unchanged
    // from case to case.
    auto launched = commands.run("/usr/bin/env", {"ZEMBROT_STUB_LOG=" + log.string(), "gio", "launch",
                                                  entry_path.string()});
    ASSERT_TRUE(launched);
    if (c.launches) {
      auto lines = AppImageFixture::wait_for_log(log);
      ASSERT_GE(lines.size(), 1u) << launched->err;
      // The path the stub was started with must equal the path apply returned. An unescaped $HOME
      // or backtick, or a path split at a space, would show up here as a different path or as no
      // start at all.
      EXPECT_EQ(lines[0], applied->path.string());
    } else {
      EXPECT_FALSE(launched->success());
      // That nothing started can only be judged after some time: a stub launched by mistake might
      // not have written its log yet.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      EXPECT_FALSE(fs::exists(log));
    }
  }
}

// The version dpkg-query gives for the one package asked about.
std::string dpkg_version(const std::string& package) {
  SystemCommands commands;
  auto ran = commands.run("dpkg-query", {"-W", "-f=${Version}", package});
  // The fallback text is no valid version, so a test that compares against it fails visibly when
  // dpkg-query is absent.
  return ran && ran->success() ? ran->out : std::string("<no dpkg>");
}

TEST(AppImageInstaller, DetectionOrder) {
  const std::string bash_version = dpkg_version("bash");
  struct Case {
    std::string what;
    std::string id;
    std::string identifier;
    std::function<void(const Home&)> lay_out;
    bool system;
    std::optional<Installation> found;  // path relative to the temporary folder unless absolute
    std::function<void(const Home&)> also = nullptr;
  };
  auto folder = [](const fs::path& p) { fs::create_directories(p); };
  // The last case creates share/flatpak/x, which is exactly where share/flatpak/app/../x leads.
  // The folder is there to be found, so only refusing the identifier gives no result.
  const Case cases[] = {
      {"a package of dpkg", "bash", "org.gnu.bash", [](const Home&) {}, true,
       Installation{"bash", "org.gnu.bash", bash_version, "/usr", std::nullopt, false, InstallSource::packageManager}},
      {"an unknown id, no rpm on this machine", "zembrot-no-such-package", "x", [](const Home&) {}, true,
       std::nullopt},
      {"user Flatpak before the system's", "foo", "org.example.foo",
       [&](const Home& h) {
         folder(h.data() / "flatpak" / "app" / "org.example.foo");
         folder(h.dir.path() / "system-flatpak" / "app" / "org.example.foo");
       },
       false, Installation{"foo", "org.example.foo", "", "share/flatpak/app/org.example.foo", std::nullopt, false,
                           InstallSource::flatpak}},
      {"a Flatpak with its \"current\" link", "foo", "org.example.foo",
       [&](const Home& h) {
         // The link leads to x86_64/stable, yet the path expected back is the app's folder, not
         // the link or its target.
         fs::path app = h.dir.path() / "system-flatpak" / "app" / "org.example.foo";
         folder(app / "x86_64" / "stable");
         fs::create_directory_symlink("x86_64/stable", app / "current");
       },
       false, Installation{"foo", "org.example.foo", "", "system-flatpak/app/org.example.foo", std::nullopt, false,
                           InstallSource::flatpak}},
      {"a Flatpak identifier that climbs out", "foo", "../x",
       [&](const Home& h) { folder(h.data() / "flatpak" / "x"); }, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Home home;
    c.lay_out(home);
    catalog::Listing listing = testing::make_listing(c.id);
    listing.name = "Foo";
    listing.platform.identifier = c.identifier;
    std::optional<Installation> found = home.installer(nullptr, c.system)->detect(listing);
    std::optional<Installation> expected = c.found;
    // The temporary folder's name isn't known when the table is built, so relative paths are
    // completed here. "/usr" is absolute and stays.
    if (expected && expected->path.is_relative()) expected->path = home.dir.path() / expected->path;
    EXPECT_EQ(found, expected);
  }

  // The queries, as a spy sees them: "--" before the product id.
  Home home;
  auto spy = std::make_shared<test_support::FakeCommandRunner>();
  // An id in the shape of an option. Without the "--" dpkg-query would take it as the folder of
  // its database instead of a package's name.
  catalog::Listing listing = testing::make_listing("--admindir=/x");
  EXPECT_EQ(home.installer(spy, true)->detect(listing), std::nullopt);
  EXPECT_EQ(spy->calls(),
            (std::vector<test_support::ToolCall>{
                {"dpkg-query", {"-W", "-f=${Package}|${Status}|${Version}\\n", "--", "--admindir=/x"}},
                {"rpm", {"-q", "--qf", "%{NAME}|installed|%{VERSION}\\n", "--", "--admindir=/x"}}}));

  // Statuses: only "installed" or one ending in " installed" counts, and only on the
  // line of the package asked about.
  struct Answer {
    std::string dpkg;
    std::string rpm;
    // Empty optional and empty string differ: no value means not found, "" means installed with no
    // version given, as with rpm's blank "  \n".
    std::optional<std::string> version;
  } answers[] = {
      {"foo|install ok installed|1.5-2", "", "1.5-2"},
      {"foo|deinstall ok config-files|1.5-2", "foo|installed|1.2", "1.2"},
      {"foo|unknown ok not-installed|", "foo|installed", std::nullopt},
      {"", "foo|installed|  \n", ""},
      {"food|install ok installed|1.0\nfo|install ok installed|1.0", "package foo is not installed\n", std::nullopt},
      {"foo|install ok installed|1.0-1\nfoo|install ok installed|1.0-2\n", "", "1.0-1"},
  };
  // In the second row dpkg's status ends in "config-files", so rpm is asked and its 1.2 counts. In
  // the third, "not-installed" has a hyphen where a space is required, and rpm's line lacks its
  // third field. "food" and "fo" show that names must match in full, and the last row that the
  // first of two matching lines wins.
  for (const Answer& a : answers) {
    SCOPED_TRACE(a.dpkg + " / " + a.rpm);
    auto runner = std::make_shared<test_support::FakeCommandRunner>();
    runner->answer("dpkg-query", test_support::exited(0, "", a.dpkg));
    runner->answer("rpm", test_support::exited(0, "", a.rpm));
    auto found = home.installer(runner, true)->detect(testing::make_listing("foo"));
    EXPECT_EQ(found ? std::optional(found->version) : std::nullopt, a.version);
  }

  // A fake rpm first on PATH, as the system runner finds it.
  fs::path bin = home.dir.path() / "bin";
  fs::create_directories(bin);
  write_text(bin / "rpm", "#!/bin/sh\nprintf 'zembrot-no-such-package|installed|1.2'\n");
  ::chmod((bin / "rpm").c_str(), 0755);
  // Copied into a string because the pointer from getenv may no longer hold the old value once
  // setenv has run.
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  ::setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
  // The old folders stay on PATH behind the new one, so dpkg-query can still be found. It doesn't
  // know this package, which is what brings the question to rpm.
  auto by_rpm = home.installer(nullptr, true)->detect(testing::make_listing("zembrot-no-such-package"));
  ::setenv("PATH", path.c_str(), 1);
  // PATH is restored before this line, since a failed ASSERT returns at once and would leave the
  // fake rpm in place for later tests.
  ASSERT_TRUE(by_rpm);
  EXPECT_EQ(by_rpm->version, "1.2");
  EXPECT_EQ(by_rpm->source, InstallSource::packageManager);

  // In a sandbox no tool runs, even with nothing else found.
  auto sandboxed = std::make_shared<test_support::FakeCommandRunner>();
  EXPECT_EQ(home.installer(sandboxed, false)->detect(testing::make_listing("bash")), std::nullopt);
  EXPECT_TRUE(sandboxed->calls().empty());
}

// A check looks for every listing of the catalog at once: each package manager is asked
// once, about the listings not found as files (rpm only about what dpkg-query doesn't
// have), and its answer, which comes in the manager's own order, reaches the listing it
// names and no other.
TEST(AppImageInstaller, EachPackageManagerIsAskedOnceForAllListings) {
  Home home;
  fs::create_directories(home.applications());
  // The content is no AppImage at all: detection goes by the file's place and name.
  write_text(AppImageInstaller::appimage_path(home.applications(), "Placed"), "x");
  fs::create_directories(home.data() / "flatpak" / "app" / "org.example.flat");
  // Put into rpm's "package ... is not installed" message, this id would break the line, and the
  // second part would read as an installed version of the first listing. It must therefore not
  // reach either tool.
  const std::string forged = "line\nzembrot-no-such-package|installed|9.9";
  std::vector<catalog::Listing> listings;
  for (const auto& [id, name, identifier] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"zembrot-no-such-package", "Missing", "x"},
           {"coreutils", "Core", "x"},
           {"placed", "Placed", "x"},
           {"bas*", "Pattern", "x"},  // dpkg-query's pattern for bash, but no package's name
           {"flat", "Flat", "org.example.flat"},
           {"bash", "Shell", "x"},
           {forged, "Forged", "x"},  // could bring a line of its own into rpm's answer
       }) {
    catalog::Listing listing = testing::make_listing(id);
    listing.name = name;
    listing.platform.identifier = identifier;
    listings.push_back(std::move(listing));
  }

  auto spy = std::make_shared<test_support::FakeCommandRunner>();
  // The question goes on to the real dpkg-query while the spy notes the call, so both the
  // arguments and the handling of real answers are tested.
  spy->on("dpkg-query", [](const std::vector<std::string>& arguments) {
    SystemCommands real;
    return real.run("dpkg-query", arguments);
  });
  // rpm without these packages: it names each one it doesn't have on standard output.
  spy->on("rpm", [](const std::vector<std::string>& arguments) {
    std::string out;
    // What follows "--" are the names. The exit code is their number, as rpm counts the packages
    // it couldn't find: two names give 2. A non-zero code is thus an ordinary answer here.
    auto names = std::find(arguments.begin(), arguments.end(), "--");
    for (auto name = names + 1; name < arguments.end(); ++name) out += "package " + *name + " is not installed\n";
    return test_support::exited(static_cast<int>(arguments.end() - names - 1), "", out);
  });
  // Results come back by position, one for each listing in the order given, with an empty one
  // where nothing was found. The expected list below relies on this.
  std::vector<std::optional<Installation>> found = home.installer(spy, true)->detect_all(listings);

  // What detection reports for a package: "/usr" in place of a file's own path, and not writable,
  // because the package manager owns the files.
  auto package = [](const std::string& id, std::string version) {
    return Installation{id, "x", std::move(version), "/usr", std::nullopt, false, InstallSource::packageManager};
  };
  const std::vector<std::optional<Installation>> expected = {
      std::nullopt,
      package("coreutils", dpkg_version("coreutils")),
      Installation{"placed", "x", "", AppImageInstaller::appimage_path(home.applications(), "Placed"), std::nullopt,
                   true, InstallSource::direct},
      std::nullopt,
      Installation{"flat", "org.example.flat", "", home.data() / "flatpak" / "app" / "org.example.flat",
                   std::nullopt, false, InstallSource::flatpak},
      package("bash", dpkg_version("bash")),
      std::nullopt,
  };
  EXPECT_EQ(found, expected);
  // "placed" and "flat" were found as files and are asked about nowhere, and the forged id is left
  // out. dpkg-query's pattern match for "bas*" names other packages, so that listing still counts
  // as not found and goes on to rpm with the missing one.
  EXPECT_EQ(spy->calls(),
            (std::vector<test_support::ToolCall>{
                {"dpkg-query",
                 {"-W", "-f=${Package}|${Status}|${Version}\\n", "--", "zembrot-no-such-package", "coreutils", "bas*",
                  "bash"}},
                {"rpm", {"-q", "--qf", "%{NAME}|installed|%{VERSION}\\n", "--", "zembrot-no-such-package", "bas*"}}}));
}

}  // namespace
}  // namespace pello::install

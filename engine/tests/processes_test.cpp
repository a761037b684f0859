// The process list: which running processes belong to an app on disk.

#include "system/processes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/system_children.h"
#include "test_engine.h"

namespace pello::install {
namespace {

namespace fs = std::filesystem;
using test_support::BackgroundChild;
using Ids = std::vector<std::uint32_t>;

// Calls belongs_to directly with made-up paths, so no process is started and nothing has to exist
// on disk. The executable and the first two arguments match when they are the target or lie under
// it, component by component: "/T/X.app2/x" shares the letters of "/T/X.app" but not a component.
// APPIMAGE matches by equality alone, neither above nor below the target.
TEST(BelongsTo, ComparesWholeComponentsAndAppImageByEquality) {
  struct Case {
    const char* why;
    std::string target;
    // nullopt stands for a process whose executable isn't known. Rows that use it show that an
    // argument or APPIMAGE is enough for a match.
    std::optional<fs::path> executable;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    bool belongs;
  } cases[] = {
      {"executable inside the bundle", "/T/X.app", "/T/X.app/Contents/MacOS/x", {}, {}, true},
      {"the executable is the target", "/T/x.AppImage", "/T/x.AppImage", {}, {}, true},
      {"sibling whose name only begins like the bundle", "/T/X.app", "/T/X.app2/x", {}, {}, false},
      {"repeated and trailing separators", "/T//X.app/", "/T/X.app//Contents", {}, {}, true},
      {"'..' is not resolved", "/T/X.app", "/T/Other/../X.app/x", {}, {}, false},
      {"relative target never matches an absolute path", "T/X.app", "/T/X.app/x", {}, {}, false},
      {"a replaced executable is not the new copy",
       "/T/x.AppImage",
       "/T/x.AppImage (deleted)",
       {},
       {},
       false},
      {"program name inside", "/T/X.app", std::nullopt, {"/T/X.app/Contents/MacOS/x"}, {}, true},
      {"first argument inside",
       "/T/X.app",
       std::nullopt,
       {"/usr/bin/python3", "/T/X.app/m.py"},
       {},
       true},
      {"only the first two arguments count",
       "/T/X.app",
       std::nullopt,
       {"python3", "-u", "/T/X.app/m.py"},
       {},
       false},
      {"APPIMAGE names the target",
       "/T/x.AppImage",
       "/tmp/.mount_a/AppRun",
       {},
       {"HOME=/h", "APPIMAGE=/T/x.AppImage"},
       true},
      {"APPIMAGE compared by components",
       "/T/x.AppImage",
       std::nullopt,
       {},
       {"APPIMAGE=/T//x.AppImage"},
       true},
      {"APPIMAGE below the target is no match",
       "/T",
       std::nullopt,
       {},
       {"APPIMAGE=/T/x.AppImage"},
       false},
      {"APPIMAGE above the target is no match",
       "/T/x.AppImage",
       std::nullopt,
       {},
       {"APPIMAGE=/T"},
       false},
      {"empty APPIMAGE matches nothing", "/", std::nullopt, {}, {"APPIMAGE="}, false},
      {"empty APPIMAGE, relative target", "x", std::nullopt, {}, {"APPIMAGE="}, false},
      {"another variable", "/T/x.AppImage", std::nullopt, {}, {"XAPPIMAGE=/T/x.AppImage"}, false},
      {"empty target belongs to nothing", "", "/T/x", {"", "/T"}, {"APPIMAGE="}, false},
  };
  // Paths repeat from row to row, so the failure message carries the row's description to tell
  // which one broke.
  for (const Case& c : cases) {
    EXPECT_EQ(belongs_to(c.target, c.executable, c.arguments, c.environment), c.belongs) << c.why;
  }
}

// A test folder in its resolved form, as executables are shown by the system.
struct Folder {
  // Declared before path, because members are initialized in this order and path is computed from
  // dir. Swapping the two would read a folder that isn't constructed yet.
  testing::TempDir dir;
  fs::path path = fs::canonical(dir.path());
};

// Makes a real executable file inside the folder, so that a process started from it shows a path
// there. copy_file fails when the destination exists, so call this once per folder.
fs::path copy_sleep(const fs::path& folder) {
  fs::create_directories(folder);
  fs::path copy = folder / "sleep";
  fs::copy_file("/bin/sleep", copy);
  return copy;
}

// Runs real children and compares whole id lists, so one process too many fails as surely as one
// missing.
TEST(SystemProcesses, FindsTheProcessesOfAnApp) {
  Folder t;
  fs::path bundle = t.path / "X.app";
  fs::path inside = copy_sleep(bundle / "Contents" / "MacOS");
  // Starting through this link gives the child an argument outside the bundle, while the system
  // shows the link's target as its executable. The first child is therefore found by its
  // executable and not by its program name.
  fs::path launcher = t.path / "launcher";  // outside the bundle
  fs::create_symlink(inside, launcher);
  fs::path alias = t.path / "alias.app";
  fs::create_symlink(bundle, alias);
  // A comparison of plain text would count this folder as part of "X.app".
  fs::path sibling = copy_sleep(t.path / "X.app2");
  // No file is created here. The path appears just in the second child's environment, which is the
  // one thing tying that child to it, since it runs "/bin/sleep".
  fs::path appimage = t.path / "x.AppImage";

  BackgroundChild first(launcher, {launcher.string(), "60"});
  BackgroundChild second("/bin/sleep", {"sleep", "60"}, {"APPIMAGE=" + appimage.string()});
  BackgroundChild third(sibling, {sibling.string(), "60"});
  // An empty APPIMAGE must not match the empty path asked for below.
  BackgroundChild empty("/bin/sleep", {"sleep", "60"}, {"APPIMAGE="});

  SystemProcesses processes;
  EXPECT_EQ(processes.running(bundle), Ids{first.id()});
  EXPECT_EQ(processes.running(alias), Ids{first.id()}) << "through the resolved path";
  // The trailing separator adds an empty last component to the path, which must not prevent the
  // match.
  EXPECT_EQ(processes.running(t.path / "X.app/"), Ids{first.id()});
  EXPECT_EQ(processes.running(appimage), Ids{second.id()});
  EXPECT_EQ(processes.running(t.path / "X.app2"), Ids{third.id()});
  // The path doesn't exist, so it can't be resolved on disk. The answer is an empty list and not
  // an error.
  EXPECT_EQ(processes.running(t.path / "nothing"), Ids{});
  EXPECT_EQ(processes.running(""), Ids{});

  // The test folder contains both copied executables, so the first and third children count. The
  // second doesn't: its APPIMAGE lies below the folder, and that value has to equal the target.
  Ids all = processes.running(t.path);
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
  EXPECT_EQ(all.size(), 2u) << "the bundle's and the sibling's executables";

  // Callers on several threads each get the whole answer.
  std::vector<std::thread> threads;
  // Sized before the threads start, so the elements stay where they are. Each thread writes its
  // own element, which needs no lock, and the joins come before the answers are read.
  std::vector<Ids> answers(4);
  for (std::size_t i = 0; i < answers.size(); ++i)
    threads.emplace_back([&, i] { answers[i] = processes.running(bundle); });
  for (std::thread& thread : threads) thread.join();
  for (const Ids& answer : answers) EXPECT_EQ(answer, Ids{first.id()});
}

// Asks for the test binary itself, its folder and the root. All three contain this process's
// executable, so it would be listed if it weren't left out on purpose.
TEST(SystemProcesses, NeverListsTheCallingProcess) {
  fs::path self = fs::canonical("/proc/self/exe");
  // getpid returns a signed type, while the ids are unsigned 32-bit numbers. The cast lets both
  // comparisons below work on one type.
  const auto own = static_cast<std::uint32_t>(::getpid());
  SystemProcesses processes;
  for (const fs::path& path : {self, self.parent_path(), fs::path("/")}) {
    Ids ids = processes.running(path);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), own), 0) << path;
  }
  // The table itself does see this process: leaving it out is the list's decision.
  auto table = read_process_table("/proc");
  auto me =
      std::find_if(table.begin(), table.end(), [&](const ProcessInfo& p) { return p.pid == own; });
  // Stops the test here when the process isn't in the table, because the next line dereferences
  // the iterator.
  ASSERT_NE(me, table.end());
  EXPECT_EQ(me->executable, self);
}

// A running process keeps its old file after the path is given to a new one, so the path alone no
// longer identifies it. A child that carries APPIMAGE still names the path and is found.
TEST(SystemProcesses, AReplacedAppImageIsFoundOnlyThroughItsChildren) {
  Folder t;
  fs::path appimage = copy_sleep(t.path / "Applications");
  // The program name is plain "sleep", so the arguments can't match the path and the executable
  // alone decides.
  BackgroundChild old_copy(appimage, {"sleep", "60"});
  // Replacing the file leaves the running process on the old, now nameless, copy.
  fs::remove(appimage);
  // The path exists again, but the old process's executable is now shown with " (deleted)" at its
  // end. That makes the last component differ from the file's name.
  fs::copy_file("/bin/sleep", appimage);
  SystemProcesses processes;
  EXPECT_EQ(processes.running(appimage), Ids{});

  BackgroundChild child("/bin/sleep", {"sleep", "60"}, {"APPIMAGE=" + appimage.string()});
  // The old copy is still running at this point, so the single id also shows that it stays
  // unlisted.
  EXPECT_EQ(processes.running(appimage), Ids{child.id()});
}

// A process folder as the system lays it out.
void fake_process(const fs::path& proc, const std::string& name,
                  const std::optional<std::string>& exe, const std::optional<std::string>& cmdline,
                  const std::optional<std::string>& environ_bytes) {
  fs::path dir = proc / name;
  fs::create_directories(dir);
  // The link's target doesn't have to exist: a link can be created and read while it points
  // nowhere. nullopt leaves the entry out altogether, which differs from an empty one.
  if (exe) fs::create_symlink(*exe, dir / "exe");
  // Binary mode and a std::string keep the NUL bytes that separate the arguments.
  if (cmdline) std::ofstream(dir / "cmdline", std::ios::binary) << *cmdline;
  if (environ_bytes) std::ofstream(dir / "environ", std::ios::binary) << *environ_bytes;
}

// Reads a made-up process folder, which fixes the exact bytes and so the edge cases of splitting
// them.
TEST(SystemProcesses, ReadsWhatEachProcessShows) {
  testing::TempDir proc;
  using namespace std::string_literals;
  // The s suffix keeps the text after the first NUL, where a plain literal would end. The two NULs
  // after "--flag" enclose an empty argument, and the last NUL ends "last" without adding another,
  // which makes four arguments.
  fake_process(proc.path(), "41", "/opt/App/bin/app", "/opt/App/bin/app\0--flag\0\0last\0"s,
               "A=1\0APPIMAGE=/x.AppImage\0BAD=\xff\0"s);
  // A process that rewrote its command line without the final NUL, and whose details
  // are otherwise unknown.
  fake_process(proc.path(), "7", std::nullopt, "renamed"s, std::nullopt);
  fake_process(proc.path(), "self", "/usr/bin/other", std::nullopt, std::nullopt);
  // Begins with digits but isn't a number as a whole. A parser that stops at the first other
  // character would list it as process 12.
  fake_process(proc.path(), "12x", "/usr/bin/other", std::nullopt, std::nullopt);

  auto table = read_process_table(proc.path());
  // A folder's entries come in no fixed order, so the table is sorted by id before it is checked
  // by position.
  std::sort(table.begin(), table.end(),
            [](const ProcessInfo& a, const ProcessInfo& b) { return a.pid < b.pid; });
  // Fatal on purpose, since the lines below index the first two entries.
  ASSERT_EQ(table.size(), 2u) << "only numeric folders are processes";
  EXPECT_EQ(table[0].pid, 7u);
  EXPECT_EQ(table[0].executable, std::nullopt);
  // Text after the last NUL, or with no NUL at all, still counts as an argument.
  EXPECT_EQ(table[0].arguments, std::vector<std::string>{"renamed"});
  EXPECT_TRUE(table[0].environment.empty());
  EXPECT_EQ(table[1].pid, 41u);
  EXPECT_EQ(table[1].executable, fs::path("/opt/App/bin/app"));
  EXPECT_EQ(table[1].arguments,
            (std::vector<std::string>{"/opt/App/bin/app", "--flag", "", "last"}));
  EXPECT_EQ(table[1].environment, (std::vector<std::string>{"A=1", "APPIMAGE=/x.AppImage"}))
      << "entries that aren't UTF-8 are skipped";

  SystemProcesses processes(proc.path());
  // The braces make a list holding the one id 41, not a list of 41 elements.
  EXPECT_EQ(processes.running("/opt/App"), Ids{41});
  EXPECT_EQ(processes.running("/x.AppImage"), Ids{41});
  EXPECT_EQ(processes.running("/opt/Ap"), Ids{});
  // Just the skipped folders "self" and "12x" link to this path, so a match would mean one of them
  // was taken for a process.
  EXPECT_EQ(processes.running("/usr/bin/other"), Ids{});
}

// Run by CTest a second time as an unprivileged user: as root every environment is
// readable, so the test can only mean something there.
TEST(SystemProcesses, AnotherUsersEnvironmentStaysUnread) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every process's environment";
  auto table = read_process_table("/proc");
  std::size_t others = 0;
  bool found_self = false;
  for (const auto& process : table) {
    struct stat info;
    // The process can end between reading the table and this call, so a failure here is expected
    // and the entry is passed over.
    if (::stat(("/proc/" + std::to_string(process.pid)).c_str(), &info) != 0) continue;  // gone meanwhile
    if (process.pid == static_cast<std::uint32_t>(::getpid())) {
      found_self = true;
      // The kernel shows the environment the process started with.
      EXPECT_TRUE(std::any_of(process.environment.begin(), process.environment.end(),
                              [](const std::string& entry) { return entry.starts_with("PATH="); }));
    } else if (info.st_uid != ::geteuid()) {
      ++others;
      // The kernel refuses to show the environment of another user's process. That has to come out
      // as an empty list, with the process still in the table.
      EXPECT_TRUE(process.environment.empty()) << "process " << process.pid << " of user " << info.st_uid;
    }
  }
  EXPECT_TRUE(found_self);
  // With no such process the loop would have checked nothing about other users, and the test would
  // pass without meaning.
  EXPECT_GT(others, 0u) << "no process of another user to look at";
}

TEST(SystemProcesses, AMissingProcessTableListsNothing) {
  SystemProcesses processes("/nonexistent-proc");
  // The root contains every absolute path, so the empty answer can't come from a target that
  // failed to match.
  EXPECT_EQ(processes.running("/"), Ids{});
}

}  // namespace
}  // namespace pello::install

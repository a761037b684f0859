// The installers' file operations: cross-volume moves judged against `cp -a`, special
// files refused without blocking, the write probe on a really read-only volume and
// under contention, and file names from display names.

#include "system/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/system_children.h"
#include "system/commands.h"
#include "test_engine.h"

namespace pello::install {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// Returns standard output, or an empty string if the shell didn't start. A failing script is
// recorded without ending the test. Callers put paths in single quotes, so a path must not contain
// one.
std::string sh(const std::string& script) {
  SystemCommands commands;
  auto ran = commands.run("/bin/sh", {"-c", script});
  EXPECT_TRUE(ran && ran->success()) << script << "\n" << (ran ? ran->out + ran->err : "not started");
  return ran ? ran->out : std::string();
}

// Every entry below `root` (itself included) as "<mode> <quoted name[ -> target]>",
// sorted: what `cp -a` and a move must agree on.
std::string modes_and_links(const fs::path& root) {
  // Names are relative to `root`, so trees in different places can be compared as text, and the C
  // locale keeps the order the same on every machine.
  return sh("cd '" + root.string() + "' && find . -exec stat -c '%a %N' {} + | LC_ALL=C sort");
}

// Hidden entries are listed as well, so comparing with the exact set also catches a temporary copy
// left beside the destination.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// /dev/shm and /tmp on different file systems, the cross-device case of these tests.
bool cross_device() {
  // When either folder can't be examined the answer is false, and the tests that need two file
  // systems are skipped.
  struct stat shm, tmp;
  return ::stat("/dev/shm", &shm) == 0 && ::stat("/tmp", &tmp) == 0 && shm.st_dev != tmp.st_dev;
}

// An app-like tree: a program, a read-only folder, relative and dangling links.
void make_tree(const fs::path& app) {
  // The modes are unusual on purpose, so a copy that falls back to default modes shows. "ro" is
  // filled before it becomes 0555, because an ordinary user couldn't add to it afterwards.
  sh("mkdir -p '" + app.string() + "/lib/deep' '" + app.string() + "/ro' && cd '" + app.string() +
     "' && printf 'run me' > program && chmod 0755 program && printf data > ro/data && chmod 0640 ro/data"
     " && printf x > lib/deep/x && ln -s ../ro/data lib/relative && ln -s missing/nowhere dangling"
     " && ln -s lib/deep deep-link && chmod 0555 ro && chmod 0700 lib/deep");
}

TEST(MovePath, AcrossFileSystemsEqualsCpA) {
  if (!cross_device()) GTEST_SKIP() << "/dev/shm and /tmp share a file system";
  TempDir source(fs::path("/dev/shm")), target(fs::path("/tmp"));
  fs::path app = source.path() / "app";
  make_tree(app);
  fs::path reference = target.path() / "reference";
  // The reference is made first, since the move takes the source away.
  sh("cp -a '" + app.string() + "' '" + reference.string() + "'");
  std::string before = modes_and_links(app);

  // Neither "missing" nor "parents" exists, so the move has to create them.
  fs::path to = target.path() / "missing" / "parents" / "app";
  ASSERT_EQ(move_path(app, to), std::error_code());

  // `diff` compares contents but not modes, which is why the listings are compared next. Without
  // `--no-dereference` it would follow the links, and the dangling one has nothing to follow to.
  sh("diff -r --no-dereference '" + reference.string() + "' '" + to.string() + "'");
  EXPECT_EQ(modes_and_links(to), modes_and_links(reference));
  EXPECT_EQ(modes_and_links(to), before);
  EXPECT_FALSE(fs::exists(fs::symlink_status(app)));
  EXPECT_EQ(names_in(to.parent_path()), std::set<std::string>{"app"});
}

TEST(MovePath, AcrossFileSystemsOntoARunningProgramReplacesItsName) {
  if (!cross_device()) GTEST_SKIP() << "/dev/shm and /tmp share a file system";
  TempDir source(fs::path("/dev/shm")), target(fs::path("/tmp"));
  fs::path to = target.path() / "App.AppImage";
  fs::copy_file(fs::canonical("/bin/sleep"), to);
  fs::permissions(to, fs::perms(0755));
  const std::string old_bytes = read_text(to);
  test_support::BackgroundChild running(to, {"App.AppImage", "60"});
  // The fault a rewrite in place would meet.
  int in_place = ::open(to.c_str(), O_WRONLY | O_CLOEXEC);
  EXPECT_EQ(in_place < 0 ? errno : 0, ETXTBSY);
  if (in_place >= 0) ::close(in_place);

  // Holding the old file open keeps its inode in use after its name is replaced. The number can't
  // be given to the new file, so the inode comparison below is meaningful.
  int reader = ::open(to.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  struct stat old_stat;
  ASSERT_EQ(::fstat(reader, &old_stat), 0);
  fs::path from = source.path() / "new.AppImage";
  write_text(from, "the new version");

  ASSERT_EQ(move_path(from, to), std::error_code());

  struct stat new_stat;
  ASSERT_EQ(::stat(to.c_str(), &new_stat), 0);
  EXPECT_NE(new_stat.st_ino, old_stat.st_ino);
  EXPECT_EQ(read_text(to), "the new version");
  // One byte more than the old content: a read that returns exactly the old size shows that the
  // file has neither shrunk nor grown.
  std::string still(old_bytes.size() + 1, '\0');
  EXPECT_EQ(::pread(reader, still.data(), still.size(), 0), static_cast<ssize_t>(old_bytes.size()));
  still.resize(old_bytes.size());
  // Compared inside EXPECT_TRUE so that a failure doesn't print two whole binaries.
  EXPECT_TRUE(still == old_bytes);
  ::close(reader);
  EXPECT_FALSE(fs::exists(from));
  EXPECT_EQ(names_in(target.path()), std::set<std::string>{"App.AppImage"});
}

// `bind` is what creates the entry on disk, and closing the descriptor doesn't remove it, so the
// socket file is still there for the copy to meet.
void make_socket(const fs::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less leaves room for the terminating zero that `strcpy` writes: a 108-byte field
  // takes a path of 107 bytes at most.
  ASSERT_LT(path.native().size(), sizeof(address.sun_path));
  std::strcpy(address.sun_path, path.c_str());
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ::close(fd);
}

TEST(CopyRecursively, RefusesSpecialFilesAtOnceAndAMoveLeavesBothSidesAsTheyWere) {
  if (!cross_device()) GTEST_SKIP() << "/dev/shm and /tmp share a file system";
  // Making a device node takes root's privileges, unlike the FIFO and the socket.
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
      {"character device", [](const fs::path& p) { ASSERT_EQ(::mknod(p.c_str(), S_IFCHR | 0644, makedev(1, 3)), 0); }},
      {"socket", make_socket},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir source(fs::path("/dev/shm")), target(fs::path("/tmp"));
    fs::path app = source.path() / "app";
    make_tree(app);
    fs::path special = app / "lib" / "special";
    c.make(special);
    std::string before = modes_and_links(app);

    // Opening a FIFO would wait for a writer: give the copy 10 s, then release it.
    auto copy = std::async(std::launch::async, [&] { return copy_recursively(app, target.path() / "copy"); });
    if (copy.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
      ADD_FAILURE() << "the copy blocked on the special file";
      // A non-blocking open for writing succeeds only while a reader has the FIFO open. Opening
      // and closing it lets a blocked reader go on to the end of file, so `get` below can return.
      int writer = ::open(special.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer >= 0) ::close(writer);
    }
    EXPECT_EQ(copy.get(), std::error_code(EOPNOTSUPP, std::generic_category()));

    fs::path to_folder = target.path() / "apps";
    fs::path to = to_folder / "app";
    fs::create_directories(to_folder);
    // The move must find the special file before it touches the destination's name: this file
    // keeps its content, and no partial copy stays beside it.
    write_text(to, "the installed copy");
    EXPECT_EQ(move_path(app, to), std::error_code(EOPNOTSUPP, std::generic_category()));
    EXPECT_EQ(read_text(to), "the installed copy");
    EXPECT_EQ(names_in(to_folder), std::set<std::string>{"app"});
    EXPECT_EQ(modes_and_links(app), before);
  }
}

TEST(MovePath, AFailedRenameOverTheDestinationRemovesTheCopy) {
  if (!cross_device()) GTEST_SKIP() << "/dev/shm and /tmp share a file system";
  TempDir source(fs::path("/dev/shm")), target(fs::path("/tmp"));
  fs::path app = source.path() / "app";
  make_tree(app);
  std::string before = modes_and_links(app);
  fs::path to = target.path() / "app";
  fs::create_directories(to);
  // A rename can't replace a folder that has entries, so the move fails at its last step, when the
  // copy is already complete and has to be cleaned up.
  write_text(to / "kept", "an existing folder that isn't empty");

  std::error_code moved = move_path(app, to);
  // POSIX allows either error for a rename onto a folder that isn't empty.
  EXPECT_TRUE(moved == std::errc::directory_not_empty || moved == std::errc::file_exists) << moved.message();
  EXPECT_EQ(names_in(target.path()), std::set<std::string>{"app"});
  EXPECT_EQ(names_in(to), std::set<std::string>{"kept"});
  EXPECT_EQ(modes_and_links(app), before);
}

// Runs `check` in a child as the unprivileged user 65534 (root ignores folder modes);
// the child's exit code, or -1 when it couldn't change user.
int as_nobody(const std::function<int()>& check) {
  // The check runs in a forked child, where a failed expectation wouldn't reach the parent's
  // results, so it answers through its exit code. `_exit` skips the exit handlers inherited from
  // the test program.
  pid_t child = ::fork();
  if (child == 0) {
    // Groups are dropped before the user: once the process is no longer root it may not change
    // them.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0)
      ::_exit(99);
    ::_exit(check());
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  // 99 is kept for a failed change of user, so `check` must not return it, and its other answers
  // have to fit in 0 to 255.
  return WEXITSTATUS(status) == 99 ? -1 : WEXITSTATUS(status);
}

TEST(CopyRecursively, ReadOnlyFoldersAreCopiedWholeAndAFailedMoveRemovesThemToo) {
  if (!cross_device()) GTEST_SKIP() << "/dev/shm and /tmp share a file system";
  TempDir source(fs::path("/dev/shm")), target(fs::path("/tmp"));
  // The child runs as another user: it must be able to enter the source folder and to create
  // entries in the target.
  fs::permissions(source.path(), fs::perms(0755));
  fs::permissions(target.path(), fs::perms(0777));
  fs::path app = source.path() / "app";
  make_tree(app);
  // The capital X adds execute permission only to folders and to files that already have it:
  // "lib/deep" goes from 0700 to 0705 and "ro/data" from 0640 to 0644. The listing to compare with
  // is taken after this.
  sh("chmod -R o+rX '" + app.string() + "'");  // readable by the unprivileged user
  std::string before = modes_and_links(app);
  fs::path copy = target.path() / "copy", occupied = target.path() / "occupied";

  // Each check sets its own bit, so one number reports them all: 5 means that the copy failed and
  // the move gave the wrong error.
  int failed = as_nobody([&] {
    int bits = 0;
    // The entries of a read-only folder go in before the folder becomes read-only.
    if (copy_recursively(app, copy)) bits |= 1;
    if (!fs::exists(copy / "ro" / "data")) bits |= 2;
    // Our copy beside `occupied`, read-only folder and all, is removed after the
    // rename over a folder that isn't empty fails.
    std::error_code ec;
    fs::create_directories(occupied / "kept", ec);
    if (move_path(app, occupied) != std::errc::directory_not_empty) bits |= 4;
    if (names_in(target.path()) != std::set<std::string>{"copy", "occupied"}) bits |= 8;
    return bits;
  });
  ASSERT_NE(failed, -1) << "couldn't become user 65534 (the tests run as root)";
  EXPECT_EQ(failed, 0) << "1 copy failed, 2 copy incomplete, 4 move's error, 8 a sibling stayed";
  EXPECT_EQ(modes_and_links(copy), before);
  EXPECT_EQ(modes_and_links(app), before);
}

// dir_is_writable on a read-only tmpfs, answered by a child in its own mount namespace
// (the namespace and the mount end with it). -1 when the namespace couldn't be made.
int probe_read_only_tmpfs(const fs::path& mount_point) {
  // The child exits with 1 for writable, 0 for not, and 3 when the setup failed, which becomes -1.
  pid_t child = ::fork();
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0) ::_exit(3);
    // Private first, so the mount doesn't propagate back to the test's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(3);
    // Mounted read-only because root ignores folder modes: a folder of mode 0555 would still be
    // writable to it.
    if (::mount("tmpfs", mount_point.c_str(), "tmpfs", MS_RDONLY, nullptr) != 0) ::_exit(3);
    ::_exit(dir_is_writable(mount_point) ? 1 : 0);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status) == 3 ? -1 : WEXITSTATUS(status);
}

TEST(DirIsWritable, AnswersForEachKindOfFolder) {
  TempDir dir;
  fs::path taken = dir.path() / "taken";
  // The probe's own name, with this process's id, is taken by a folder. The probe has to answer
  // no, and must not remove an entry it didn't create, as checked after the loop.
  fs::create_directories(taken / (".zembrot-write-test-" + std::to_string(::getpid())));
  fs::path read_only = dir.path() / "read-only";
  fs::create_directories(read_only);
  write_text(dir.path() / "file", "x");
  struct Case {
    const char* what;
    std::function<int()> answer;  // 1 writable, 0 not, -1 couldn't be set up
    int expected;
  } cases[] = {
      {"writable folder", [&] { return int(dir_is_writable(dir.path())); }, 1},
      {"missing folder", [&] { return int(dir_is_writable(dir.path() / "missing")); }, 0},
      {"a file", [&] { return int(dir_is_writable(dir.path() / "file")); }, 0},
      {"probe name taken", [&] { return int(dir_is_writable(taken)); }, 0},
      {"read-only tmpfs", [&] { return probe_read_only_tmpfs(read_only); }, 0},
  };
  for (const Case& c : cases) {
    int answer = c.answer();
    // A row that couldn't be set up fails by itself, and the remaining rows still run.
    if (answer < 0) {
      ADD_FAILURE() << c.what << ": no mount namespace (the tests run as root)";
      continue;
    }
    EXPECT_EQ(answer, c.expected) << c.what;
  }
  EXPECT_TRUE(fs::exists(taken / (".zembrot-write-test-" + std::to_string(::getpid()))));
  // No probe leaves a file behind, whether it succeeded or not.
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"taken", "read-only", "file"}));
}

TEST(DirIsWritable, ConcurrentProbesNeverCollide) {
  TempDir dir;
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  // All 8 threads share one process id and one folder, so their 8000 probes compete for any name
  // built from the id alone. A collision would show up as a refusal.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i)
        if (!dir_is_writable(dir.path())) ++refused;
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(refused.load(), 0);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(FileName, FromDisplayNames) {
  // The rows fix the order of the steps. Separators go before trimming: " / : " becomes blanks,
  // then nothing, then "App". Leading dots go after it: "  ..Notes" gives "Notes", while "..  x"
  // keeps the blanks its dots were hiding.
  struct Case {
    // A string and not a C string, because one name contains a zero byte and is built with its
    // length, 6. That byte is dropped, where other control characters become spaces.
    std::string name;
    std::string expected;
  } cases[] = {
      {"Notes", "Notes"},
      {"a/b:c\\d", "abcd"},
      {"  ..Notes", "Notes"},
      {"..  x", "  x"},
      {"...", "App"},
      {"", "App"},
      {std::string("No\0tes", 6), "Notes"},
      {"\xE2\x80\x83Notes 2\xC2\xA0", "Notes 2"},  // Unicode white space trimmed
      {" / : ", "App"},
      // Control characters become spaces: nothing reaches a terminal or a file manager raw.
      {"Line\nBreak\r", "Line Break"},
      {"\x1b[31mRed\x07", "[31mRed"},
      {"Tab\tand\x0bvertical\x7f", "Tab and vertical"},
      {"C1\xC2\x85next", "C1 next"},
  };
  for (const Case& c : cases) EXPECT_EQ(file_name(c.name), c.expected) << c.name;
}

}  // namespace
}  // namespace pello::install

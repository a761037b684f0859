#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/handshake_variables.h"
#include "zembrot/handshake.h"

namespace zembrot {
namespace {

namespace fs = std::filesystem;


// A handshake directory (not created yet) named by the variable, and the test clock.
class AppReports : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_.save();
    char pattern[] = "/tmp/zembrot-reports-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    dir_ = root_ / "handshake";
    ::setenv("ZEMBROT_PELLO_DIR", dir_.c_str(), 1);
    set_test_clock(1000);
  }
  void TearDown() override {
    set_test_clock(std::nullopt);
    set_test_report_lock_wait(std::nullopt);
    saved_.restore();
    fs::remove_all(root_);
  }

  AppReport report() const { return *read_app_report(dir_, "notes"); }

  void write_raw(const std::string& name, const std::string& text) {
    fs::create_directories(dir_ / "apps");
    std::ofstream(dir_ / "apps" / name, std::ios::binary | std::ios::trunc) << text;
  }

  fs::path root_, dir_;
  test_support::SavedHandshakeVariables saved_;
};

AppLaunch launch_of(std::string version) {
  return {"notes", std::move(version), "42", "/Apps/Notes.app", 777u, {"quit-for-update"}};
}

TEST_F(AppReports, FirstLaunchCreatesTheReport) {
  ASSERT_TRUE(pello_report_launch(launch_of("1.0")));
  EXPECT_TRUE(fs::is_directory(dir_ / "apps"));
  AppReport expected{1, "notes", "1.0", "42", "/Apps/Notes.app", 777u, 1000, std::nullopt, 1,
                     {"quit-for-update"}, 1000};
  EXPECT_EQ(report(), expected);
}

// The count is what tells the manager that an update keeps failing to come up; it must
// grow only across launches of one version that never reported healthy.
TEST_F(AppReports, LaunchCountsAndHealth) {
  for (std::uint32_t expected = 1; expected <= 3; ++expected) {
    set_test_clock(1000 + expected);
    ASSERT_TRUE(pello_report_launch(launch_of("1.0")));
    EXPECT_EQ(report().launchesSinceHealthy, expected);
  }
  set_test_clock(2000);
  ASSERT_TRUE(pello_report_healthy("notes"));
  AppReport healthy = report();
  EXPECT_EQ(healthy.launchesSinceHealthy, 0u);
  EXPECT_EQ(healthy.healthyAt, 2000);
  EXPECT_EQ(healthy.updatedAt, 2000);
  EXPECT_EQ(healthy.launchedAt, 1003);  // kept

  set_test_clock(3000);
  ASSERT_TRUE(pello_report_launch(launch_of("1.0")));
  EXPECT_EQ(report().launchesSinceHealthy, 1u);
  EXPECT_EQ(report().healthyAt, std::nullopt);
  ASSERT_TRUE(pello_report_launch(launch_of("1.0")));
  EXPECT_EQ(report().launchesSinceHealthy, 2u);
  ASSERT_TRUE(pello_report_launch(launch_of("1.1")));
  EXPECT_EQ(report().launchesSinceHealthy, 1u);
  ASSERT_TRUE(pello_report_launch(launch_of("1.1.0")));  // versions compare exactly
  EXPECT_EQ(report().launchesSinceHealthy, 1u);
}

TEST_F(AppReports, CountStopsAtItsLargestValue) {
  AppReport full{1, "notes", "1.0", std::nullopt, "/a", std::nullopt, 5, std::nullopt,
                 4294967295u, {}, 5};
  ASSERT_TRUE(write_json(dir_ / "apps" / "notes.json", full));
  ASSERT_TRUE(pello_report_launch(launch_of("1.0")));
  EXPECT_EQ(report().launchesSinceHealthy, 4294967295u);
}

TEST_F(AppReports, HealthyKeepsEverythingElseAsRead) {
  write_raw("notes.json",
            R"({"schema": 0, "productId": "notes", "version": "0.9", "path": "/p",
                "launchedAt": 7, "launchesSinceHealthy": 9, "updatedAt": 7, "future": true})");
  ASSERT_TRUE(pello_report_healthy("notes"));
  AppReport expected{0, "notes", "0.9", std::nullopt, "/p", std::nullopt, 7, 1000, 0, {}, 1000};
  EXPECT_EQ(report(), expected);
}

TEST_F(AppReports, HealthyWithoutALaunchFails) {
  auto result = pello_report_healthy("notes");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), HandshakeError::io((dir_ / "apps" / "notes.json").string(),
                                               "no launch has been reported"));
  EXPECT_FALSE(fs::exists(dir_ / "apps"));  // nor its lock
}

// A previous report we cannot trust counts as none: the launch starts again at 1, and
// a healthy report has nothing to mark.
TEST_F(AppReports, UntrustedPreviousReportCountsAsNone) {
  const std::string valid_rest =
      R"("version": "1.0", "path": "/p", "launchedAt": 7, "launchesSinceHealthy": 9, "updatedAt": 7})";
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"damaged", "{\"schema\": 1, \"productId\": \"notes\", " + valid_rest.substr(0, 20)},
      {"schema 2", "{\"schema\": 2, \"productId\": \"notes\", " + valid_rest},
      {"another product", "{\"schema\": 1, \"productId\": \"paint\", " + valid_rest},
      {"a member twice", "{\"schema\": 1, \"schema\": 1, \"productId\": \"notes\", " + valid_rest},
  };
  for (const auto& [what, text] : cases) {
    write_raw("notes.json", text);
    EXPECT_FALSE(pello_report_healthy("notes")) << what;
    ASSERT_TRUE(pello_report_launch(launch_of("1.0"))) << what;
    EXPECT_EQ(report().launchesSinceHealthy, 1u) << what;
  }
}

TEST_F(AppReports, ReaderRules) {
  const std::string head = R"({"schema": 1, "productId": "notes", "version": "1", "path": "/p", )";
  struct Case {
    const char* what;
    std::string text;
    bool readable;
  };
  const std::vector<Case> cases = {
      {"minimal", head + R"("launchedAt": 1, "updatedAt": 2})", true},
      {"all null optionals", head + R"("launchedAt": 1, "updatedAt": 2, "build": null, "pid": null, "healthyAt": null})", true},
      {"supports null", head + R"("launchedAt": 1, "updatedAt": 2, "supports": null})", false},
      {"supports with a number", head + R"("launchedAt": 1, "updatedAt": 2, "supports": [1]})", false},
      {"count null", head + R"("launchedAt": 1, "updatedAt": 2, "launchesSinceHealthy": null})", false},
      {"count negative", head + R"("launchedAt": 1, "updatedAt": 2, "launchesSinceHealthy": -1})", false},
      {"pid beyond 32 bits", head + R"("launchedAt": 1, "updatedAt": 2, "pid": 4294967296})", false},
      {"no updatedAt", head + R"("launchedAt": 1})", false},
      {"schema null", R"({"schema": null, "productId": "notes", "version": "1", "path": "/p", "launchedAt": 1, "updatedAt": 2})", false},
      {"trailing text", head + R"("launchedAt": 1, "updatedAt": 2} x)", false},
      {"not UTF-8", head + "\"launchedAt\": 1, \"updatedAt\": 2, \"x\": \"\xFF\"}", false},
  };
  for (const auto& c : cases) {
    write_raw("notes.json", c.text);
    EXPECT_EQ(read_app_report(dir_, "notes").has_value(), c.readable) << c.what;
  }
  write_raw("notes.json", head + R"("launchedAt": 1, "updatedAt": 2})");
  EXPECT_EQ(report().launchesSinceHealthy, 0u);
  EXPECT_EQ(report().supports, std::vector<std::string>{});
}

TEST_F(AppReports, ProductIdRule) {
  const std::string forty(40, 'a'), forty_one(41, 'a');
  for (const std::string& bad : {std::string("ab"), forty_one, std::string("1ab"),
                                 std::string("Abc"), std::string("ab-"), std::string("a_b"),
                                 std::string("a.b"), std::string("../x"), std::string("")}) {
    EXPECT_EQ(report_path(dir_, bad).error(), HandshakeError::invalid_product_id(bad)) << bad;
    EXPECT_EQ(pello_report_launch({bad, "1", {}, "/p", {}, {}}).error(),
              HandshakeError::invalid_product_id(bad));
    EXPECT_EQ(pello_report_healthy(bad).error(), HandshakeError::invalid_product_id(bad));
  }
  for (const std::string& good : {std::string("a-b"), forty, std::string("z9-0")}) {
    EXPECT_EQ(*report_path(dir_, good), dir_ / "apps" / (good + ".json"));
    EXPECT_TRUE(pello_report_launch({good, "1", {}, "/p", {}, {}})) << good;
  }
  EXPECT_FALSE(fs::exists(dir_ / "apps" / "ab.json"));
}

TEST_F(AppReports, NoDirectoryComesFirst) {
  for (const char* name : test_support::kHandshakeVariables) ::unsetenv(name);
  EXPECT_EQ(pello_report_launch({"x", "1", {}, "/p", {}, {}}).error(),
            HandshakeError::no_directory());
  EXPECT_EQ(pello_report_healthy("x").error(), HandshakeError::no_directory());
}

TEST_F(AppReports, ReadingAllReports) {
  EXPECT_TRUE(read_app_reports(dir_).empty());  // no folder yet
  ASSERT_TRUE(pello_report_launch(launch_of("1.0")));
  auto paint = launch_of("2.0");
  paint.productId = "paint";
  ASSERT_TRUE(pello_report_launch(paint));
  const std::string valid = R"({"schema": 1, "productId": "abc", "version": "1", "path": "/p", "launchedAt": 1, "updatedAt": 2})";
  write_raw("ABC.JSON", valid);
  write_raw("abc.json.bak", valid);
  write_raw(".json", valid);
  write_raw(".x.json.1-2.tmp", valid);
  write_raw(".notes.json.12-34.tmp", valid);
  write_raw("other.json", valid);  // names another product
  write_raw("newer.json", R"({"schema": 2, "productId": "newer", "version": "1", "path": "/p", "launchedAt": 1, "updatedAt": 2})");
  write_raw("bad-\xFF.json", valid);
  fs::create_directory(dir_ / "apps" / "dir.json");

  auto reports = read_app_reports(dir_);
  std::vector<std::string> ids;
  for (const auto& [id, r] : reports) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<std::string>{"notes", "paint"}));
  EXPECT_EQ(reports["paint"].version, "2.0");
}

// Launches reported at once by many threads of one app and by other processes: each is
// one read-add-write of the same report, and none may be lost to another's write. Healthy
// marks interleaved with them must not be lost either, nor undo a launch.
TEST_F(AppReports, LaunchesAndHealthyMarksReportedAtOnceAreNeverLost) {
  constexpr int kThreads = 16, kProcesses = 2, kEach = 25;
  constexpr int kLaunches = (kThreads + kProcesses) * kEach;
  constexpr int kMarks = 6;
  // Every launch's and mark's call, stamped on one sequence shared with the children: an
  // operation that began after another returned follows it in any order the report saw.
  struct Span {
    std::uint64_t begin = 0, end = 0;
  };
  struct Log {
    std::atomic<std::uint64_t> sequence;
    std::atomic<int> launched;
    Span launches[kLaunches];
    Span marks[kMarks];
  };
  void* memory = ::mmap(nullptr, sizeof(Log), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  Log& log = *new (memory) Log{};

  auto launch_all = [&](int first) {
    bool ok = true;
    for (int i = first; i < first + kEach; ++i) {
      AppLaunch launch = launch_of("1.0");
      launch.pid = static_cast<std::uint32_t>(i + 1);
      log.launches[i].begin = ++log.sequence;
      ok = pello_report_launch(launch).has_value() && ok;
      log.launches[i].end = ++log.sequence;
      ++log.launched;
    }
    return ok;
  };

  for (bool with_marks : {false, true}) {
    SCOPED_TRACE(with_marks ? "with healthy marks" : "launches only");
    fs::remove_all(dir_);
    log.sequence = 0;
    log.launched = 0;
    // The children are forked before any thread starts, and wait for the go on a pipe.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
      pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ::close(go[1]);
        char byte;
        if (::read(go[0], &byte, 1) != 1) ::_exit(2);
        ::_exit(launch_all((kThreads + p) * kEach) ? 0 : 1);
      }
      children.push_back(child);
    }
    ::close(go[0]);

    std::latch start(kThreads + 2);
    std::atomic<int> failed = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        if (!launch_all(t * kEach)) ++failed;
      });
    std::thread marker([&] {
      start.arrive_and_wait();
      if (!with_marks) return;
      // Spread over the launches; a mark before the first launch would have nothing to mark.
      for (int m = 0; m < kMarks; ++m) {
        const int after = (m + 1) * kLaunches / (kMarks + 2);
        while (log.launched < after) std::this_thread::yield();
        log.marks[m].begin = ++log.sequence;
        if (!pello_report_healthy("notes")) ++failed;
        log.marks[m].end = ++log.sequence;
      }
    });
    const char bytes[kProcesses] = {};
    ASSERT_EQ(::write(go[1], bytes, kProcesses), kProcesses);
    ::close(go[1]);
    start.arrive_and_wait();
    for (auto& thread : threads) thread.join();
    marker.join();
    for (pid_t child : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(failed, 0);

    AppReport final_report = report();
    if (!with_marks) {
      EXPECT_EQ(final_report.launchesSinceHealthy, static_cast<std::uint32_t>(kLaunches));
      continue;
    }
    // Counted since the last mark: every launch begun after it returned, and at most
    // those that returned after it began.
    const Span last = log.marks[kMarks - 1];
    std::uint32_t surely_after = 0, maybe_after = 0;
    for (const Span& launch : log.launches) {
      if (launch.begin > last.end) ++surely_after;
      if (launch.end > last.begin) ++maybe_after;
    }
    if (final_report.healthyAt) {
      EXPECT_EQ(final_report.launchesSinceHealthy, 0u);
      EXPECT_EQ(surely_after, 0u) << "a launch after the last mark was lost";
    } else {
      EXPECT_GE(final_report.launchesSinceHealthy, surely_after) << "launches were lost";
      EXPECT_LE(final_report.launchesSinceHealthy, maybe_after) << "the last healthy mark was lost";
    }
  }
  log.~Log();
  ::munmap(memory, sizeof(Log));
}

// A process of its own holding an exclusive lock on a file until it is let go: the
// util-linux flock tool, as this user or as another (65534, when the test runs as root).
class LockHolder {
 public:
  LockHolder(const fs::path& file, bool as_other_user) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]), ::close(in[1]);
      return;
    }
    std::vector<std::string> command = {"flock", "-x", file.string(), "sh", "-c", "echo held; read line"};
    if (as_other_user)
      command.insert(command.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    std::vector<char*> argv;
    for (auto& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    release_ = in[1];
    said_ = out[0];
  }
  ~LockHolder() {
    let_go();
    if (said_ >= 0) ::close(said_);
  }

  // Whether it said that it holds the lock (a generous bound stops a hang, not a measure).
  bool holding() {
    if (pid_ < 0) return false;
    std::string line;
    char c;
    pollfd ready{said_, POLLIN, 0};
    while (line.size() < 5 && ::poll(&ready, 1, 60'000) > 0 && ::read(said_, &c, 1) == 1) line += c;
    return line == "held\n";
  }

  // Closes its input: it ends, and the lock goes with it.
  void let_go() {
    if (release_ >= 0) ::close(std::exchange(release_, -1));
    if (pid_ > 0) {
      int status = 0;
      ::waitpid(std::exchange(pid_, -1), &status, 0);
    }
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1, said_ = -1;
};

// A report waits only so long for a writer that holds its lock and then says it wasn't
// counted, and nothing else that stands at the lock's path stops launches being counted:
// a family app must neither hang at its start nor lose the launches that tell the manager
// to roll a failing update back.
TEST_F(AppReports, AHeldLockEndsAReportInTimeAndNothingElseAtTheLockPathStopsTheCount) {
  const fs::path lock = dir_ / "apps" / "notes.json.lock";
  const fs::path elsewhere = root_ / "elsewhere";
  enum class Holder { none, this_user, another_user };
  struct Row {
    const char* what;
    std::function<void()> put;  // what stands at the lock's path
    Holder holder;
    bool counted;  // whether reports are counted while it stands there (and is held)
  };
  auto file = [&](mode_t mode) {
    return [&, mode] {
      std::ofstream(lock) << "";
      ASSERT_EQ(::chmod(lock.c_str(), mode), 0);
    };
  };
  const Row rows[] = {
      {"our lock file, held by another process", file(0644), Holder::this_user, false},
      {"a folder", [&] { fs::create_directories(lock / "inside"); }, Holder::none, true},
      {"a read-only file of ours", file(0444), Holder::none, true},
      {"a file of ours that nobody may read", file(0), Holder::none, true},
      {"a link to a file elsewhere", [&] {
         std::ofstream(elsewhere) << "";
         fs::create_symlink(elsewhere, lock);
       }, Holder::none, true},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0644), 0); }, Holder::none, true},
      {"another user's file, held by them", [&] {
         // They reach it through our folders, as they could in a shared one.
         fs::permissions(root_, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
         std::ofstream(lock) << "";
         ASSERT_EQ(::chown(lock.c_str(), 65534, 65534), 0);
       }, Holder::another_user, true},
  };
  set_test_report_lock_wait(std::chrono::seconds(2));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Only root can make another user's file and act as that user; the unprivileged run
    // has the rest.
    if (row.holder == Holder::another_user && ::geteuid() != 0) continue;
    fs::remove_all(dir_);
    fs::remove_all(elsewhere);
    ASSERT_TRUE(pello_report_launch(launch_of("1.0")));
    fs::remove(lock);
    row.put();
    const auto kind = fs::symlink_status(lock).type();

    std::optional<LockHolder> holder;
    if (row.holder != Holder::none) {
      holder.emplace(lock, row.holder == Holder::another_user);
      ASSERT_TRUE(holder->holding());
    }
    // Each report on a thread of its own, so that one that waits for ever fails here
    // rather than hanging the test.
    auto report_at_most = [&](auto report) -> std::optional<std::expected<void, HandshakeError>> {
      auto done = std::async(std::launch::async, report);
      if (done.wait_for(std::chrono::seconds(60)) == std::future_status::ready) return done.get();
      if (holder) holder->let_go();
      done.wait();
      return std::nullopt;
    };
    auto launch = [] { return pello_report_launch(launch_of("1.0")); };
    auto healthy = [] { return pello_report_healthy("notes"); };
    const auto not_counted = HandshakeError::io((dir_ / "apps" / "notes.json").string(),
                                                "another writer held the report's lock for the whole wait");
    for (std::uint32_t expected : {2u, 3u}) {
      auto launched = report_at_most(launch);
      ASSERT_TRUE(launched) << "a launch waited for the lock without end";
      if (row.counted) {
        EXPECT_TRUE(*launched);
        EXPECT_EQ(report().launchesSinceHealthy, expected);
      } else {
        ASSERT_FALSE(*launched);
        EXPECT_EQ(launched->error(), not_counted);
        EXPECT_EQ(report().launchesSinceHealthy, 1u);
      }
    }
    auto marked = report_at_most(healthy);
    ASSERT_TRUE(marked) << "a healthy mark waited for the lock without end";
    if (row.counted) {
      EXPECT_TRUE(*marked);
      EXPECT_EQ(report().launchesSinceHealthy, 0u);
    } else {
      ASSERT_FALSE(*marked);
      EXPECT_EQ(marked->error(), not_counted);
      EXPECT_EQ(report().healthyAt, std::nullopt);
    }

    // Once the holder lets go, reports count again; what stood there is left as it was.
    if (holder) holder->let_go();
    EXPECT_TRUE(pello_report_launch(launch_of("1.0")));
    EXPECT_EQ(report().launchesSinceHealthy, row.counted ? 1u : 2u);
    EXPECT_EQ(fs::symlink_status(lock).type(), kind);
  }
}

}  // namespace
}  // namespace zembrot

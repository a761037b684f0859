#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "zembrot/handshake.h"

namespace zembrot {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<std::string> listed_names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class HandshakeWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zembrot-write-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs a Python program and answers what it wrote on standard output.
  std::string python(const std::string& program) {
    fs::path script = dir_ / "expected.py";
    std::ofstream(script, std::ios::binary) << program;
    std::string out;
    FILE* pipe = ::popen(("python3 '" + script.string() + "'").c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0);
    return out;
  }

  fs::path dir_;
};

PelloState sample_state() {
  PelloState state;
  state.pello = {"1.4.0", std::nullopt, 1700604800, 1700000000};
  return state;
}

// The family's apps and tools read these files with ordinary JSON libraries, and some
// compare them as text; the layout must be exactly the common pretty form.
TEST_F(HandshakeWrite, MatchesPythonPrettyJsonByteForByte) {
  const std::string dump = R"(
import json, sys
def out(v):
    sys.stdout.buffer.write(json.dumps(v, indent=2, ensure_ascii=False).encode('utf-8'))
    sys.stdout.buffer.write(b'\0')
pello = {"version": "1.4.0", "path": None, "leaseUntil": 1700604800, "updatedAt": 1700000000}
out({"schema": 1, "pello": pello, "apps": {}})
out({"schema": 1, "pello": pello, "apps": {
  "B": {"path": "/Apps/B.app", "since": 0, "channel": "stable", "automatic": True},
  "a": {"path": "/Apps/A.app", "since": -3, "channel": None, "automatic": True},
  "b": {"path": "/Apps/\u00e9 b.app", "since": 9223372036854775807, "channel": "beta", "automatic": False}}})
out({"schema": 1, "productId": "notes", "version": "\u0001", "build": None, "path": "\u00e9/",
     "pid": None, "launchedAt": 10, "healthyAt": None, "launchesSinceHealthy": 4294967295,
     "supports": [], "updatedAt": -9223372036854775808})
out({"schema": 0, "productId": "notes", "version": "2.0", "build": "77", "path": "/a",
     "pid": 4242, "launchedAt": 10, "healthyAt": 11, "launchesSinceHealthy": 0,
     "supports": ["quit-for-update", "q\"b\\s/\n\r\t\b\f\u001f\u007f\U0001F600"], "updatedAt": 11})
)";
  std::vector<std::string> expected;
  std::istringstream stream(python(dump));
  for (std::string one; std::getline(stream, one, '\0');) expected.push_back(one);
  ASSERT_EQ(expected.size(), 4u);

  std::vector<std::string> written;
  fs::path target = dir_ / "pello.json";
  PelloState state = sample_state();
  ASSERT_TRUE(write_json(target, state));
  written.push_back(slurp(target));
  // Inserted out of order: the file lists them in byte order.
  state.apps["b"] = {"/Apps/\xC3\xA9 b.app", INT64_MAX, "beta", false};
  state.apps["a"] = {"/Apps/A.app", -3, std::nullopt, true};
  state.apps["B"] = {"/Apps/B.app", 0, "stable", true};
  ASSERT_TRUE(write_json(target, state));
  written.push_back(slurp(target));

  AppReport report;
  report.productId = "notes";
  report.version = "\x01";
  report.path = "\xC3\xA9/";
  report.launchedAt = 10;
  report.launchesSinceHealthy = 4294967295u;
  report.updatedAt = INT64_MIN;
  fs::path report_file = dir_ / "apps" / "notes.json";
  ASSERT_TRUE(write_json(report_file, report));
  written.push_back(slurp(report_file));
  report = {0, "notes", "2.0", "77", "/a", 4242u, 10, 11, 0,
            {"quit-for-update", "q\"b\\s/\n\r\t\b\f\x1f\x7f\xF0\x9F\x98\x80"}, 11};
  ASSERT_TRUE(write_json(report_file, report));
  written.push_back(slurp(report_file));

  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(written[i], expected[i]) << "record " << i;
    EXPECT_EQ(written[i].back(), '}');
  }
}

TEST_F(HandshakeWrite, FirstWriteCreatesTheFolders) {
  fs::path target = dir_ / "hand" / "shake" / "apps" / "notes.json";
  AppReport report;
  report.productId = "notes";
  ASSERT_TRUE(write_json(target, report));
  EXPECT_TRUE(fs::is_regular_file(target));
  EXPECT_EQ(listed_names(target.parent_path()), std::vector<std::string>{"notes.json"});
}

TEST_F(HandshakeWrite, FailuresLeaveNoTemporaryFile) {
  // A directory in the target's place: the rename fails, the temporary file goes.
  fs::path target = dir_ / "pello.json";
  fs::create_directories(target / "inside");
  auto onto_directory = write_json(target, sample_state());
  ASSERT_FALSE(onto_directory);
  EXPECT_EQ(onto_directory.error(),
            HandshakeError::io(target.string(), "Is a directory (os error 21)"));
  EXPECT_EQ(listed_names(dir_), std::vector<std::string>{"pello.json"});

  // A file where the folder should be.
  std::ofstream(dir_ / "file") << "x";
  auto under_file = write_json(dir_ / "file" / "pello.json", sample_state());
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.error(),
            HandshakeError::io((dir_ / "file" / "pello.json").string(), "Not a directory (os error 20)"));

  // Text that is not UTF-8 cannot be serialised; nothing is written.
  PelloState bad = sample_state();
  bad.pello.version = "1.\xC3";
  fs::path fresh = dir_ / "fresh" / "pello.json";
  auto unserialisable = write_json(fresh, bad);
  ASSERT_FALSE(unserialisable);
  EXPECT_EQ(unserialisable.error().kind, HandshakeError::Kind::Io);
  EXPECT_EQ(unserialisable.error().path, fresh.string());
  EXPECT_TRUE(unserialisable.error().message.starts_with("[json.exception.type_error.316]"))
      << unserialisable.error().message;
  EXPECT_FALSE(fs::exists(fresh));
  EXPECT_TRUE(fs::is_empty(fresh.parent_path()));

  // The path names the target as text, invalid bytes replaced.
  fs::path odd = dir_ / "file" / "p\xFF.json";
  auto odd_error = write_json(odd, sample_state());
  ASSERT_FALSE(odd_error);
  EXPECT_EQ(odd_error.error().path, (dir_ / "file").string() + "/p\xEF\xBF\xBD.json");
}

TEST_F(HandshakeWrite, PathsWithoutAFolder) {
  EXPECT_EQ(write_json("", sample_state()).error(), HandshakeError::no_directory());
  EXPECT_EQ(write_json("/", sample_state()).error(), HandshakeError::no_directory());
}

// Readers in other processes must only ever see a whole file, whichever writer's rename
// came last, and writers must not trip over each other's temporary files.
TEST_F(HandshakeWrite, ConcurrentWritersNeverShowAReaderAPartialFile) {
  constexpr int kWrites = 5000;
  // What is under test is visibility, not durability: in memory the 20000 fsyncs cost
  // nothing, and the test stays quick on slow disks.
  fs::path folder = dir_;
  char shm_pattern[] = "/dev/shm/zembrot-write-XXXXXX";
  if (::mkdtemp(shm_pattern)) folder = shm_pattern;
  struct Cleanup {
    fs::path path;
    ~Cleanup() { fs::remove_all(path); }
  } cleanup{folder};
  const fs::path target = folder / "pello.json";
  std::vector<pid_t> writers;
  for (int w = 0; w < 2; ++w) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      PelloState state = sample_state();
      for (int i = 0; i < kWrites; ++i) {
        state.pello.updatedAt = i;
        // Sizes vary so that a torn read would show.
        state.apps.clear();
        for (int a = 0; a < (i + w) % 3; ++a)
          state.apps["app-" + std::to_string(a)] = {"/Apps/x.app", i, "stable", w == 0};
        if (!write_json(target, state)) ::_exit(1);
      }
      ::_exit(0);
    }
    writers.push_back(pid);
  }

  const std::vector<pid_t> pids = writers;
  const std::regex temp_name(R"(\.pello\.json\.(\d+)-(\d{1,9})\.tmp)");
  int running = 2, reads = 0, failures = 0, listings = 0, strange_names = 0;
  std::vector<int> statuses;
  while (running > 0) {
    for (auto& pid : writers) {
      int status = 0;
      if (pid > 0 && ::waitpid(pid, &status, WNOHANG) == pid) {
        statuses.push_back(status);
        pid = 0;
        --running;
      }
    }
    std::ifstream in(target, std::ios::binary);
    if (in) {
      std::ostringstream text;
      text << in.rdbuf();
      ++reads;
      if (!parse_pello_state(text.str())) ++failures;
    }
    if (reads % 64 == 0) {
      // Whatever else is in the folder is a writer's temporary file, named by its pid.
      ++listings;
      for (const auto& name : listed_names(folder)) {
        std::smatch m;
        if (name == "pello.json") continue;
        if (!std::regex_match(name, m, temp_name) ||
            std::find(pids.begin(), pids.end(), std::stoi(m[1])) == pids.end())
          ++strange_names;
      }
    }
  }
  for (int status : statuses) EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_GT(reads, 0);
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(strange_names, 0);
  EXPECT_EQ(listed_names(folder), std::vector<std::string>{"pello.json"});
}

}  // namespace
}  // namespace zembrot

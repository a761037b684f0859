// Running system tools: exact arguments without a shell, both outputs read whole, every
// child reaped, and the error texts installers show.

#include "system/commands.h"
#include "system/launch.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <fstream>
#include <sstream>
#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "api/http_backend.h"
#include "support/api_loopback_server.h"
#include "support/api_run.h"
#include "test_engine.h"
#include "support/eventually.h"
#include "support/loopback_connections.h"

namespace pello::install {
namespace {

using pello::testing::connections_to;
using pello::testing::eventually;

namespace fs = std::filesystem;

// No child of the test process is left, running or as a zombie.
void expect_no_children() {
  int status = 0;
  errno = 0;
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(RunChecked, FailuresCarryTheProgramAndItsTrimmedStandardError) {
  struct Case {
    std::string program;
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {"/bin/sh", {"-c", "printf \"  denied\\n\" >&2; exit 1"}, "/bin/sh failed: denied"},
      // Standard output never reaches the message; Unicode white space (an em space) is
      // trimmed and a broken byte is replaced, not dropped.
      {"/bin/sh",
       {"-c", "echo noise; printf '\\342\\200\\203bad \\377\\n' >&2; exit 2"},
       "/bin/sh failed: bad \xEF\xBF\xBD"},
      // Killed by a signal is a failure even though no exit code was given.
      {"/bin/sh", {"-c", "kill -9 $$"}, "/bin/sh failed: "},
      {"/nonexistent", {}, "couldn't run /nonexistent: No such file or directory (os error 2)"},
      {"no-such-tool-anywhere",
       {"x"},
       "couldn't run no-such-tool-anywhere: No such file or directory (os error 2)"},
      // A NUL byte would silently shorten the argument.
      {"printf", {std::string("a\0b", 3)}, "couldn't run printf: Invalid argument (os error 22)"},
  };
  SystemCommands commands;
  for (const Case& c : cases) {
    auto result = run_checked(commands, c.program, c.arguments);
    ASSERT_FALSE(result.has_value()) << c.message;
    EXPECT_EQ(result.error(), PelloError(PelloError::Install{c.message, false}));
  }
  expect_no_children();
}

TEST(RunChecked, ArgumentsReachTheToolExactlyWithoutAShell) {
  SystemCommands commands;
  // Found through PATH; every argument arrives as one word, nothing is expanded.
  auto result = run_checked(commands, "printf", {"%s|", "a b", "$HOME", "'q'", "*", "", "x;true"});
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_EQ(result->out, "a b|$HOME|'q'|*||x;true|");
  EXPECT_EQ(result->err, "");
  EXPECT_TRUE(result->success());
}

TEST(SystemCommands, GivesTheRawWaitStatusAndNullInput) {
  SystemCommands commands;
  auto exited = commands.run("/bin/sh", {"-c", "exit 3"});
  ASSERT_TRUE(exited.has_value());
  EXPECT_TRUE(WIFEXITED(exited->status));
  EXPECT_EQ(WEXITSTATUS(exited->status), 3);
  EXPECT_FALSE(exited->success());

  auto killed = commands.run("/bin/sh", {"-c", "kill -TERM $$"});
  ASSERT_TRUE(killed.has_value());
  EXPECT_TRUE(WIFSIGNALED(killed->status));
  EXPECT_EQ(WTERMSIG(killed->status), SIGTERM);
  EXPECT_FALSE(killed->success());

  // A tool reading its input gets the end at once instead of waiting on ours.
  auto input = commands.run("/bin/sh", {"-c", "readlink /proc/self/fd/0; cat"});
  ASSERT_TRUE(input.has_value());
  EXPECT_EQ(input->out, "/dev/null\n");
  expect_no_children();
}

TEST(SystemCommands, ReadsBothLargeOutputsTogether) {
  // Both streams are written at the same time, far beyond a pipe's buffer: reading one
  // to its end before the other would block the child until `timeout` kills it.
  const std::size_t size = 8u << 20;
  const std::string script =
      "head -c 8388608 /dev/zero | tr '\\0' o & "
      "head -c 8388608 /dev/zero | tr '\\0' e >&2; wait";
  SystemCommands commands;
  auto result = commands.run("timeout", {"10", "/bin/sh", "-c", script});
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->success()) << "status " << result->status;
  ASSERT_EQ(result->out.size(), size);
  ASSERT_EQ(result->err.size(), size);
  EXPECT_TRUE(std::all_of(result->out.begin(), result->out.end(), [](char c) { return c == 'o'; }));
  EXPECT_TRUE(std::all_of(result->err.begin(), result->err.end(), [](char c) { return c == 'e'; }));
  expect_no_children();
}

// The pipes open in this process, by descriptor.
std::map<int, std::string> open_pipes() {
  std::map<int, std::string> pipes;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ignored;
    std::string target = fs::read_symlink(entry.path(), ignored).string();
    if (target.starts_with("pipe:")) pipes[std::stoi(entry.path().filename().string())] = target;
  }
  return pipes;
}

TEST(SystemCommands, PipesCloseOnExecWhileAToolRuns) {
  // A child started by another thread while this run's pipes are open must not inherit
  // them, or this run would wait for that child to end. The tool blocks on a FIFO until
  // the test opens it, so the run is surely in progress while its descriptors are looked at.
  testing::TempDir dir;
  fs::path fifo = dir.path() / "gate";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::map<int, std::string> before = open_pipes();  // inherited from whoever started us
  SystemCommands commands;
  std::expected<ToolOutput, std::error_code> result;
  std::thread runner([&] {
    result =
        commands.run("/bin/sh", {"-c", "read line < \"$1\"; echo \"$line\"", "sh", fifo.string()});
  });
  int gate = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // returns once the tool reads
  ASSERT_GE(gate, 0);
  int pipes = 0;
  for (const auto& [fd, target] : open_pipes()) {
    auto old = before.find(fd);
    if (old != before.end() && old->second == target) continue;
    ++pipes;
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd << " " << target;
  }
  EXPECT_GE(pipes, 2) << "the run's read ends";
  ASSERT_EQ(::write(gate, "go\n", 3), 3);
  ::close(gate);
  runner.join();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->out, "go\n");
  expect_no_children();
}

TEST(SystemCommands, ConcurrentRunsKeepTheirOwnOutputs) {
  SystemCommands commands;
  std::vector<std::thread> threads;
  std::vector<int> wrong(6, 0);
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 15; ++i) {
        std::string word = std::to_string(t) + "-" + std::to_string(i);
        auto result =
            commands.run("/bin/sh", {"-c", "printf %s \"$1\"; printf %s \"$1\" >&2", "sh", word});
        if (!result || result->out != word || result->err != word) ++wrong[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(6, 0));
  expect_no_children();
}

// Waits up to ten seconds for `done`.
TEST(StartDetached, StartsTheProgramAloneInItsFolderAndReapsIt) {
  pello::testing::TempDir dir;
  // A descriptor the engine holds without close-on-exec must not reach the app.
  int held = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(held, 3);
  fs::path script = dir.path() / "app.sh";
  fs::path marker = dir.path() / "marker";
  {
    std::ofstream out(script);
    out << "#!/bin/sh\n"
        << "leak=no; [ -e /proc/$$/fd/" << held << " ] && leak=yes\n"
        << "echo \"$$ $# $leak $(pwd)\" > '" << marker.native() << ".tmp'\n"
        << "mv '" << marker.native() << ".tmp' '" << marker.native() << "'\n";
  }
  fs::permissions(script, fs::perms::owner_all);
  fs::create_directories(dir.path() / "work");
  auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(start_detached(script, dir.path() / "work"));
  ::close(held);
  ASSERT_TRUE(eventually([&] { return fs::exists(marker); }));
  std::ifstream in(marker);
  pid_t pid = 0;
  std::string arguments, leak, folder;
  in >> pid >> arguments >> leak >> folder;
  EXPECT_GT(pid, 0);
  EXPECT_EQ(arguments, "0");
  EXPECT_EQ(leak, "no");
  EXPECT_EQ(folder, (dir.path() / "work").native());
  // Reaped by its waiter: no zombie stays in the process table.
  EXPECT_TRUE(eventually([&] { return !fs::exists("/proc/" + std::to_string(pid)); }));
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));

  fs::path plain = dir.path() / "plain";
  std::ofstream(plain) << "not a program\n";
  fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
  const std::pair<fs::path, int> failures[] = {
      {dir.path() / "missing", ENOENT},
      {plain, EACCES},
      {"", EINVAL},
  };
  for (const auto& [program, error_number] : failures)
    EXPECT_EQ(start_detached(program).value(), error_number) << program;
}

TEST(SystemCommands, AChildHoldsOnlyItsStandardDescriptorsWhileABackendConnectionIsPooled) {
  api::testing::LoopbackServer server([](const api::testing::RecordedRequest&) {
    return api::testing::respond(200, R"({"account":{"id":"u1","name":"Ann","email":"a@x"}})");
  });
  api::ClientOptions options;
  options.environment = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  auto backend = api::HttpBackend::create(server.url(), "Zembrot/1 (linux)", options);
  ASSERT_TRUE(backend.has_value());
  auto library = api::testing::run(backend->library("t"));
  ASSERT_TRUE(library.has_value()) << library.error().message();
  ASSERT_EQ(connections_to(server.port()), 1) << "the backend's connection is pooled";
  // And a descriptor some library left inheritable.
  int stray = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 0);

  // The shell stays (it has more to do after ls) and ls lists the shell's descriptors.
  auto result = SystemCommands().run("/bin/sh", {"-c", "ls /proc/$$/fd; true"});
  ::close(stray);
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_EQ(result->out, "0\n1\n2\n");
  expect_no_children();
}

}  // namespace
}  // namespace pello::install

// The browser steps: the system browser with callbacks through the desktop's scheme
// handler, the opener, and the mapping of browser failures.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <variant>

#include "support/run_awaitable.h"
#include "zembrot/kit.h"

// Runs the browser sign-in step end to end, with shell scripts as browser and desktop handler, and
// with in-process openers where no process is needed. start() spawns authenticate on an io_context
// and records its end in a shared AuthOutcome, which stays monostate while the step is pending;
// runUntil() drives the context until the test sees that change. Callbacks come in through a
// CallbackSource shared by test and authenticator. The folder and variable guards undo their
// changes on leaving scope, and the process helpers tell whether started children have been
// reaped.
extern char** environ;

namespace zembrot::kit {
namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using namespace std::chrono_literals;

// A temporary folder, removed with everything in it.
struct TemporaryFolder {
  fs::path path;
  TemporaryFolder() {
    // mkdtemp writes the chosen name over the six X's in place, so the pattern has to be a
    // writable string that lives until the call returns.
    std::string pattern = (fs::temp_directory_path() / "kit-browser-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TemporaryFolder() { fs::remove_all(path); }
};

// Sets an environment variable for the test's lifetime.
struct ScopedVariable {
  std::string name;
  // Empty if the variable was unset before. The destructor then removes it again, because unset
  // and set to an empty string are different states to a program that reads it.
  std::optional<std::string> saved;
  ScopedVariable(std::string name_, const std::string& value) : name(std::move(name_)) {
    // The old value is copied before setenv runs, since the pointer from getenv may no longer be
    // valid after the change.
    if (const char* old = std::getenv(name.c_str())) saved = old;
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (saved) ::setenv(name.c_str(), saved->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
};

void writeFile(const fs::path& path, std::string_view text, bool executable = false) {
  // The stream is a temporary, so the file is written and closed when this statement ends. A
  // script still open for writing could not be executed.
  std::ofstream(path) << text;
  if (executable) fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

// A file that doesn't exist yet reads as an empty string. The relay loop relies on this while it
// polls before the first callback.
std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Finds the program through PATH, waits for it and returns its exit status. -1 means that it could
// not be started or did not exit normally, for example because a signal ended it.
int runTool(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  // argv only points into the strings of the by-value parameter, so these must not be changed or
  // moved until the child has been spawned.
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // Passing environ gives the child the variables that ScopedVariable has set, so gio works on the
  // temporary folders.
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether this process has no child left, exited or not (looked at without reaping).
bool noChildLeft() {
  siginfo_t info{};
  // waitid succeeds both while a child runs and while an exited one waits to be reaped; only
  // ECHILD means that none exists. WNOWAIT leaves the exit status for the code that has to collect
  // it.
  return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD;
}

// Waits (10 s at most) until every child of this process has been reaped.
bool childrenReaped() {
  for (int i = 0; i < 500; ++i) {
    if (noChildLeft()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

using AuthOutcome = std::variant<std::monostate, std::string, AuthError>;

// Starts `authenticate` on the context; the outcome is filled in when it ends.
std::shared_ptr<AuthOutcome> start(asio::io_context& context, WebAuthenticator& authenticator,
                               std::string url, std::string scheme,
                               asio::cancellation_slot slot = {}) {
  // Owned by the handler as well as the caller, so the handler can still write to it if the caller
  // has let go.
  auto outcome = std::make_shared<AuthOutcome>();
  auto handler = [outcome](std::exception_ptr failure, std::string uri) {
    // A null exception pointer means that authenticate returned normally and uri holds its result.
    if (!failure) {
      *outcome = std::move(uri);
      return;
    }
    // The prefix marks an exception that left authenticate unmapped: a raw "boom" is recorded as
    // "unexpected: boom", which differs from the mapped "boom" a test expects.
    try {
      std::rethrow_exception(failure);
    } catch (const AuthError& error) {
      *outcome = error;
    } catch (const std::exception& error) {
      *outcome = AuthError::browserFailed(std::string("unexpected: ") + error.what());
    }
  };
  // The coroutine makes progress only while the context runs. The url must parse, as the result is
  // dereferenced directly. With the default slot nothing can cancel the step.
  asio::co_spawn(context, authenticator.authenticate(*URL::parse(url), std::move(scheme)),
                 asio::bind_cancellation_slot(slot, std::move(handler)));
  return outcome;
}

// Runs the context in short slices until `done` holds or the limit passes.
template <class Predicate>
bool runUntil(asio::io_context& context, Predicate done, std::chrono::seconds limit = 30s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Once the context runs out of work it counts as stopped, and run_for would return at once
    // without running later handlers unless it is restarted.
    context.restart();
    context.run_for(20ms);
  }
  return true;
}

// The address travels from browser.sh through gio to handler.sh, which appends it to a file; the
// relay thread passes each line on to the CallbackSource. The step must ignore the first callback
// and end with the second.
TEST(SystemWebAuthenticator, TheDesktopsSchemeHandlerHandsTheCallbackBack) {
  TemporaryFolder folder;
  fs::path data = folder.path / "data", config = folder.path / "config";
  fs::create_directories(data / "applications");
  fs::create_directories(config);
  // Both variables point into the temporary folder, so the registrations below stay out of the
  // user's own desktop settings. Declared after the folder, they are restored before it is
  // deleted.
  ScopedVariable dataHome("XDG_DATA_HOME", data.string());
  ScopedVariable configHome("XDG_CONFIG_HOME", config.string());

  // The handler the desktop starts for the scheme: in the application it hands the address
  // to the running instance; here it appends it to a file that the test relays.
  fs::path received = folder.path / "received";
  fs::path handler = folder.path / "handler.sh";
  writeFile(handler, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + received.string() + "'\n", true);
  // The foreign scheme gets a working handler too, so its callback really arrives and has to be
  // ignored by the authenticator.
  for (std::string_view scheme : {"zembrot-pello", "other-scheme"}) {
    writeFile(data / "applications" / (std::string(scheme) + "-callback.desktop"),
              "[Desktop Entry]\nType=Application\nName=Callback\nNoDisplay=true\nExec=" +
                  handler.string() + " %u\nMimeType=x-scheme-handler/" + std::string(scheme) +
                  ";\n");
    ASSERT_EQ(runTool({"gio", "mime", "x-scheme-handler/" + std::string(scheme),
                       std::string(scheme) + "-callback.desktop"}),
              0);
  }
  // The "browser": redirects to another scheme first, then, once that arrived, to ours.
  fs::path browser = folder.path / "browser.sh";
  // The handlers are separate processes, so without the wait their lines could land in either
  // order. The loop polls up to 200 times at 0.05 s, about 10 s, before it gives up.
  writeFile(browser,
            "#!/bin/sh\n"
            "gio open 'other-scheme:/oauth/callback?code=no&state=y' || exit 1\n"
            "i=0; while ! grep -q other-scheme '" + received.string() + "' 2>/dev/null; do\n"
            "  i=$((i+1)); [ $i -gt 200 ] && exit 1; sleep 0.05; done\n"
            "exec gio open 'zembrot-pello:/oauth/callback?code=x&state=y'\n",
            true);

  auto source = std::make_shared<CallbackSource>();
  std::atomic<bool> stop = false;
  std::thread relay([&] {
    // Offset just past the last newline handled. The first address is 44 characters long, so its
    // newline is found at 44 and the next search starts at 45. A line without its newline waits
    // for a later round.
    std::size_t delivered = 0;
    // 1500 rounds of 20 ms last at least 30 s, the default limit of runUntil, so the relay doesn't
    // give up before the test does.
    for (int round = 0; round < 1500 && !stop; ++round) {
      std::string text = readFile(received);
      std::size_t end;
      while ((end = text.find('\n', delivered)) != std::string::npos) {
        source->deliver(text.substr(delivered, end - delivered));
        delivered = end + 1;
      }
      std::this_thread::sleep_for(20ms);
    }
  });

  asio::io_context context;
  SystemWebAuthenticator authenticator(source, SystemWebAuthenticator::commandOpener(browser));
  auto outcome = start(context, authenticator, "https://h/authorize?x=1", "zembrot-pello");
  bool ended = runUntil(context, [&] { return !std::holds_alternative<std::monostate>(*outcome); });
  // The relay is joined before the first ASSERT, because a failed ASSERT returns from the test,
  // and destroying a thread that is still joinable terminates the process.
  stop = true;
  relay.join();
  ASSERT_TRUE(ended);
  EXPECT_EQ(*outcome, AuthOutcome(std::string("zembrot-pello:/oauth/callback?code=x&state=y")));
  // Shows that the foreign callback was delivered first and passed over, not merely lost on the
  // way.
  EXPECT_EQ(readFile(received),
            "other-scheme:/oauth/callback?code=no&state=y\n"
            "zembrot-pello:/oauth/callback?code=x&state=y\n");
  // The "browser" may still be running; it is reaped even after the context is gone.
}

TEST(SystemWebAuthenticator, TheSchemeMatchesIgnoringCaseAndOthersAreIgnored) {
  auto source = std::make_shared<CallbackSource>();
  // The callbacks arrive while the opener is still running, so the step has to be listening before
  // it opens the browser. The near miss has one letter more than the scheme, which rules out a
  // plain prefix match.
  auto opener = [source](std::string) -> asio::awaitable<bool> {
    source->deliver("https://h/oauth/callback?code=no");
    source->deliver("zembrot-pellox:/oauth/callback?code=no");
    source->deliver("not a uri");
    source->deliver("ZEMBROT-Pello:/oauth/callback?code=c");
    co_return true;
  };
  asio::io_context context;
  SystemWebAuthenticator authenticator(source, opener);
  auto outcome = start(context, authenticator, "https://h/", "zembrot-pello");
  ASSERT_TRUE(runUntil(context, [&] { return !std::holds_alternative<std::monostate>(*outcome); }));
  // The address comes back as delivered, with the capitals of its scheme kept.
  EXPECT_EQ(*outcome, AuthOutcome(std::string("ZEMBROT-Pello:/oauth/callback?code=c")));
}

TEST(SystemWebAuthenticator, CancellingTheWaitGivesCancelled) {
  auto source = std::make_shared<CallbackSource>();
  auto opener = [](std::string) -> asio::awaitable<bool> { co_return true; };
  asio::io_context context;
  SystemWebAuthenticator authenticator(source, opener);
  asio::cancellation_signal signal;
  auto outcome = start(context, authenticator, "https://h/", "zembrot-pello", signal.slot());
  // The timer runs on the same context as the coroutine, so the signal is emitted on the thread
  // that runs it; a cancellation signal is not made for use from several threads at once.
  asio::steady_timer timer(context, 50ms);
  timer.async_wait([&](auto) { signal.emit(asio::cancellation_type::terminal); });
  ASSERT_TRUE(runUntil(context, [&] { return !std::holds_alternative<std::monostate>(*outcome); }));
  EXPECT_EQ(*outcome, AuthOutcome(AuthError::cancelled()));
  // A callback arriving after the wait ended goes nowhere.
  source->deliver("zembrot-pello:/late");
}

TEST(SystemWebAuthenticator, AnOpenerThatCannotStartOrFailsMakesTheBrowserUnavailable) {
  // The first program doesn't exist; the second starts but exits with a failure status. Both have
  // to end in the same error.
  for (std::string program : {"zembrot-no-such-opener", "false"}) {
    auto source = std::make_shared<CallbackSource>();
    asio::io_context context;
    SystemWebAuthenticator authenticator(source, SystemWebAuthenticator::commandOpener(program));
    auto outcome = start(context, authenticator, "https://h/", "zembrot-pello");
    ASSERT_TRUE(runUntil(context, [&] { return !std::holds_alternative<std::monostate>(*outcome); }))
        << program;
    EXPECT_EQ(*outcome, AuthOutcome(AuthError::browserUnavailable())) << program;
  }
  EXPECT_TRUE(childrenReaped());
}

TEST(SystemWebAuthenticator, TheDefaultOpenerRunsXdgOpenWithTheAddressAloneAndReapsIt) {
  TemporaryFolder folder;
  fs::path arguments = folder.path / "arguments";
  // Records the argument count and then each argument on its own line, so an address that was
  // split up would show as a count above 1.
  writeFile(folder.path / "xdg-open",
            "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + arguments.string() + "'\n", true);
  // The folder goes in front of the existing PATH, so this xdg-open is found before an installed
  // one.
  ScopedVariable path("PATH", folder.path.string() + ":" + std::getenv("PATH"));
  // Children left by earlier tests, such as the browser script, must be gone first, or noChildLeft
  // below would stay false because of them.
  ASSERT_TRUE(childrenReaped());

  auto source = std::make_shared<CallbackSource>();
  asio::io_context context;
  SystemWebAuthenticator authenticator(source);
  // Characters a shell would act on reach the opener as one plain argument.
  std::string url = "https://h/authorize?a=1&b=$(touch%20x)&c='q'";
  auto outcome = start(context, authenticator, url, "zembrot-pello");
  // The shell creates the file before printf fills it, so existence alone could mean reading it
  // too early. Waiting until no child is left means that the script has finished and been reaped.
  ASSERT_TRUE(runUntil(context, [&] { return fs::exists(arguments) && noChildLeft(); }));
  EXPECT_EQ(readFile(arguments), "1\n" + url + "\n");
  // An opener that succeeds doesn't end the step; only a matching callback does.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(*outcome));

  source->deliver("zembrot-pello:/oauth/callback?code=c");
  ASSERT_TRUE(runUntil(context, [&] { return !std::holds_alternative<std::monostate>(*outcome); }));
  EXPECT_EQ(*outcome, AuthOutcome(std::string("zembrot-pello:/oauth/callback?code=c")));
}

TEST(ViewWebAuthenticator, HandsItsSessionEverythingAndMapsItsFailures) {
  struct Case {
    std::string name;
    // Null stands for a session that ended without an exception; the mapping turns that into
    // invalidCallback.
    std::exception_ptr failure;
    AuthError expected;
  } cases[] = {
      {"none", nullptr, AuthError::invalidCallback()},
      {"cancelled login",
       std::make_exception_ptr(WebAuthenticationSessionError(WebAuthenticationSessionError::Code::canceledLogin)),
       AuthError::cancelled()},
      {"an AuthError", std::make_exception_ptr(AuthError::stateMismatch()), AuthError::stateMismatch()},
      {"no presentation context",
       std::make_exception_ptr(WebAuthenticationSessionError(
           WebAuthenticationSessionError::Code::presentationContextNotProvided)),
       AuthError::browserFailed(WebAuthenticationSessionError(
           WebAuthenticationSessionError::Code::presentationContextNotProvided).what())},
      {"anything else", std::make_exception_ptr(std::runtime_error("boom")),
       AuthError::browserFailed("boom")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AuthError::fromWebAuthenticationError(c.failure), c.expected) << c.name;
    // Only the mapping itself is checked for null, since rethrow_exception must not be given a
    // null pointer.
    if (!c.failure) continue;
    ViewWebAuthenticator authenticator(
        [failure = c.failure](URL, std::string, BrowserSession) -> asio::awaitable<std::string> {
          std::rethrow_exception(failure);
          // Not reached, but the co_return makes the lambda a coroutine, so the exception is
          // thrown when the result is awaited and not when the lambda is called.
          co_return "";
        },
        BrowserSession::shared);
    asio::io_context context;
    auto outcome = start(context, authenticator, "https://h/", "zembrot-pello");
    // No process or outside callback is involved, so a plain run returns once the coroutine has
    // ended.
    context.run();
    EXPECT_EQ(*outcome, AuthOutcome(c.expected)) << c.name;
  }

  // Collects all three arguments in one string, so a single comparison shows that address, scheme
  // and session kind arrive unchanged.
  std::string seen;
  ViewWebAuthenticator authenticator(
      [&seen](URL url, std::string scheme, BrowserSession session) -> asio::awaitable<std::string> {
        seen = url.absoluteString() + " " + scheme + " " +
               (session == BrowserSession::ephemeral ? "ephemeral" : "shared");
        co_return "zembrot-pello:/oauth/callback?code=c";
      },
      BrowserSession::ephemeral);
  asio::io_context context;
  auto outcome = start(context, authenticator, "https://h/a", "zembrot-pello");
  context.run();
  EXPECT_EQ(*outcome, AuthOutcome(std::string("zembrot-pello:/oauth/callback?code=c")));
  EXPECT_EQ(seen, "https://h/a zembrot-pello ephemeral");
}

}  // namespace
}  // namespace zembrot::kit

// KeychainStore against a real Secret Service (gnome-keyring in a private D-Bus session),
// checked from outside with secret-tool and driven from outside with gdbus. Run through with-keyring.sh, never directly.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "support/stored_records.h"
#include "zembrot/kit.h"

extern char** environ;

namespace zembrot::kit {
namespace {

using testing::Stamp;

// The exit code stays at -1 unless the program ran and exited by itself, which keeps a tool that
// never started apart from one that reported a failure.
struct ToolRun {
  int exitCode = -1;
  std::string output;
};

// Runs a program (looked up on PATH) with the arguments and collects its standard output.
ToolRun runTool(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy made by dup2 doesn't inherit close-on-exec, so it is the one pipe end the program
  // keeps. Standard error isn't redirected and shows up in the test's own output.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  ToolRun run;
  char buffer[4096];
  // Draining the pipe comes before waitpid, since a program with more output than the pipe holds
  // would otherwise never get to exit.
  ssize_t got;
  while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, got);
  ::close(pipeFds[0]);
  if (spawned != 0) return run;
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

ToolRun secretTool(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "secret-tool");
  return runTool(std::move(arguments));
}

// How many items `secret-tool search --all` lists for the attributes.
int itemCount(const std::string& service, const std::string& account) {
  auto run = secretTool({"search", "--all", "service", service, "account", account});
  // Each item opens with a line that starts with "[". The loop finds those that follow a line
  // feed, and the check after it adds the one at the very start: "[/1]\n...\n[/2]\n..." gives 1 +
  // 1 = 2.
  int count = 0;
  std::size_t at = 0;
  while ((at = run.output.find("\n[", at)) != std::string::npos) ++count, ++at;
  if (run.output.starts_with("[")) ++count;
  return count;
}

TEST(SecretService, ASecondWriteReplacesTheItem) {
  KeychainStore store("S", std::nullopt);
  store.setData(bytesOf("first bytes"), "k");
  store.setData(bytesOf("second"), "k");

  // Counted from outside, because reading through the store would answer "second" even if the
  // first item were still there beside it.
  EXPECT_EQ(itemCount("S", "k"), 1);
  EXPECT_EQ(textOf(*store.data("k")), "second");
  auto lookup = secretTool({"lookup", "service", "S", "account", "k"});
  EXPECT_EQ(lookup.exitCode, 0);
  EXPECT_EQ(lookup.output, "second");
}

TEST(SecretService, SetValueStoresExactlyItsCompactJSON) {
  KeychainStore store("S", std::nullopt);
  Stamp stamp{dateFromReferenceInterval(10.5), Bytes{0xFB, 0xFF}};
  store.setValue(stamp, "oauth-tokens");

  auto lookup = secretTool({"lookup", "service", "S", "account", "oauth-tokens"});
  EXPECT_EQ(lookup.exitCode, 0);
  // The bytes FB FF become "+/8=", the standard Base64 alphabet with padding, and not the "-_8" of
  // the URL form. The date is the plain number of seconds from the reference date.
  EXPECT_EQ(lookup.output, R"({"d":10.5,"b":"+/8="})");
  EXPECT_EQ(store.value<Stamp>("oauth-tokens"), stamp);
}

TEST(SecretService, BinaryBytesComeBackUnchanged) {
  KeychainStore store("S", std::nullopt);
  // Zero bytes at the start and in the middle would cut the value short if it were handled as a C
  // string, and 0xFF and 0x80 aren't valid UTF-8.
  Bytes bytes{0x00, 0xFF, 0x80, 0x0A, 0x00, 0x7F};
  store.setData(bytes, "binary");
  EXPECT_EQ(store.data("binary"), bytes);
}

TEST(SecretService, RemovingForgetsTheItemAndAnAbsentKeyIsNoError) {
  KeychainStore store("S", std::nullopt);
  EXPECT_NO_THROW(store.removeData("never-written"));
  store.setData(bytesOf("x"), "gone");
  store.removeData("gone");
  EXPECT_EQ(store.data("gone"), std::nullopt);
  EXPECT_EQ(itemCount("S", "gone"), 0);
}

TEST(SecretService, TwoServicesDoNotSeeEachOthersItems) {
  KeychainStore first("com.zembrot.kit.one", std::nullopt);
  KeychainStore second("com.zembrot.kit.two", std::nullopt);
  first.setData(bytesOf("one"), "k");
  EXPECT_EQ(second.data("k"), std::nullopt);
  second.setData(bytesOf("two"), "k");
  // Both services use the same account name, so a removal that matched on the account alone would
  // take the first service's item as well.
  second.removeData("k");
  EXPECT_EQ(textOf(*first.data("k")), "one");
}

TEST(SecretService, TheConfigurationNamesTheService) {
  // No service name is given, so it is derived from the provider: "pello" becomes
  // "com.zembrot.kit.pello".
  ZembrotConfiguration configuration(*URL::parse("https://x"), "pello", "c",
                                     *URL::parse("zembrot-pello:/cb"), {}, std::nullopt, "group");
  KeychainStore store(configuration);
  EXPECT_EQ(store.service(), "com.zembrot.kit.pello");
  EXPECT_EQ(store.accessGroup(), "group");
  store.setData(bytesOf("v"), "device-key");
  auto lookup = secretTool({"lookup", "service", "com.zembrot.kit.pello", "account", "device-key"});
  EXPECT_EQ(lookup.output, "v");
}

TEST(SecretService, AnAbsentValueIsNoneWithoutDecoding) {
  KeychainStore store("S", std::nullopt);
  // The counter is static and other tests in this program decode stamps too, so it starts from
  // zero here.
  Stamp::decodeCalls = 0;
  EXPECT_EQ(store.value<Stamp>("absent"), std::nullopt);
  EXPECT_EQ(Stamp::decodeCalls, 0);
}

TEST(SecretService, AnItemThatIsNotJSONThrowsAndStays) {
  KeychainStore store("S", std::nullopt);
  store.setData(bytesOf("not json"), "broken");
  EXPECT_THROW(store.value<Stamp>("broken"), JSONDecodingError);
  // A failed decode must not cost the user the item: the bytes stay as they were written.
  EXPECT_EQ(textOf(*store.data("broken")), "not json");
  EXPECT_EQ(itemCount("S", "broken"), 1);
}

// Locks the default collection through the Secret Service's own Lock call. The keyring
// can't be unlocked again without a prompt, so this runs in a keyring of its own.
void lockDefaultCollection() {
  // The part that both calls share; each adds its method and argument to a copy.
  const std::vector<std::string> service = {"gdbus", "call", "--session", "--dest",
                                            "org.freedesktop.secrets", "--object-path",
                                            "/org/freedesktop/secrets", "--method"};
  auto call = service;
  call.insert(call.end(), {"org.freedesktop.Secret.Service.ReadAlias", "default"});
  auto alias = runTool(call);
  ASSERT_EQ(alias.exitCode, 0);
  // "(objectpath '/org/freedesktop/secrets/collection/login',)"
  std::size_t open = alias.output.find('\'');
  // If there was no first quote, `open` is npos and `open + 1` wraps to 0. The search then finds
  // nothing either, so the one check below covers both quotes.
  std::size_t close = alias.output.find('\'', open + 1);
  ASSERT_NE(close, std::string::npos) << alias.output;
  std::string path = alias.output.substr(open + 1, close - open - 1);
  call = service;
  // Lock takes an array of object paths, written here in gdbus's text form with a single element.
  call.insert(call.end(), {"org.freedesktop.Secret.Service.Lock", "['" + path + "']"});
  auto locked = runTool(call);
  ASSERT_EQ(locked.exitCode, 0);
  // Exit code 0 says only that the call was answered. The reply lists what was locked at once, and
  // the collection must be in it.
  ASSERT_NE(locked.output.find(path), std::string::npos) << locked.output;
}

// A locked item is there: reading it as none would hide the tokens from the kit, and
// removing it as a success would tell a signed-out user their tokens are gone.
TEST(LockedKeyring, ReadingAndRemovingALockedItemFailAndTheItemStays) {
  KeychainStore store("S", std::nullopt);
  // Written while the keyring is still unlocked. The text isn't JSON, but the lock has to be
  // noticed before any decoding, so "value" below must fail with the same KeychainError as the
  // others.
  store.setData(bytesOf("refresh-token"), "oauth-tokens");
  lockDefaultCollection();

  struct Case {
    const char* what;
    std::function<void()> call;
  } cases[] = {
      {"data", [&] { (void)store.data("oauth-tokens"); }},
      {"value", [&] { (void)store.value<Stamp>("oauth-tokens"); }},
      {"removeData", [&] { store.removeData("oauth-tokens"); }},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      // Records the failure without leaving the test, so the remaining calls are still tried.
      ADD_FAILURE() << c.what << " returned normally";
    } catch (const KeychainError& error) {
      EXPECT_EQ(error.status(), KeychainError::interactionNotAllowed) << c.what;
      EXPECT_TRUE(error.description().starts_with("Keychain error -25308: ")) << c.what;
    }
  }
  // The search lists locked items as well, so this works without unlocking and shows that the
  // refused removal took nothing away.
  EXPECT_EQ(itemCount("S", "oauth-tokens"), 1);
  // An item that isn't there at all is still simply absent.
  EXPECT_EQ(store.data("never-written"), std::nullopt);
  EXPECT_NO_THROW(store.removeData("never-written"));
}

TEST(NoSessionBus, WritingFailsWithAKeychainErrorAndLeavesNoFile) {
  KeychainStore store("S", std::nullopt);
  try {
    store.setData(bytesOf("secret"), "k");
    FAIL() << "no error";
  } catch (const KeychainError& error) {
    EXPECT_TRUE(error.description().starts_with("Keychain error ")) << error.description();
  }
  // Reading must fail too: answering none would look the same as a keyring without the item.
  EXPECT_THROW(store.data("k"), KeychainError);
  EXPECT_THROW(store.removeData("k"), KeychainError);

  // Nothing fell back to a file of its own.
  const char* home = std::getenv("HOME");
  // The check takes HOME to be a directory that was empty before the test, so that whatever is
  // found in it was written during the run.
  ASSERT_NE(home, nullptr);
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home))
    found.push_back(entry.path().string());
  // The message is built only when the expectation fails, so front() is never called on an empty
  // list.
  EXPECT_TRUE(found.empty()) << found.front();
}

}  // namespace
}  // namespace zembrot::kit

/*
 * Checks who is to update an app, the app itself or the manager described in pello.json, when that
 * file is missing, unreadable, out of its lease or valid. The fixture supplies a private directory
 * and a fixed clock. Most tests build JSON text with state and entry, store it with write_pello
 * and compare the answer of pello_update_owner; the last one stores its state through write_json
 * instead.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/handshake_variables.h"
#include "zembrot/handshake.h"

namespace zembrot {
namespace {

namespace fs = std::filesystem;
using enum SelfUpdateReason;

// The literal 1700000100 in the hand-written JSON below is kNow + 100, a lease that is still
// running, so those rows fail for their form and not for an expired lease.
constexpr std::int64_t kNow = 1700000000;


// A handshake directory of its own under a temporary folder, the variable pointing at
// it, and the test clock at kNow. The environment is restored afterwards.
class UpdateOwnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_.save();
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/zembrot-owner-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    dir_ = root_ / "handshake";
    fs::create_directories(dir_);
    // Two real bundles share one file name, so only the full path can tell the listed copy from
    // another one.
    fs::create_directories(root_ / "Apps" / "Notes.app");
    fs::create_directories(root_ / "Other" / "Notes.app");
    ::setenv("ZEMBROT_PELLO_DIR", dir_.c_str(), 1);
    set_test_clock(kNow);
  }
  void TearDown() override {
    set_test_clock(std::nullopt);
    saved_.restore();
    fs::remove_all(root_);
  }

  void write_pello(const std::string& text) {
    // The stream is a temporary, closed before this function returns, so the next read sees the
    // whole text.
    std::ofstream(dir_ / "pello.json", std::ios::binary | std::ios::trunc) << text;
  }

  std::string app_path() const { return (root_ / "Apps" / "Notes.app").string(); }

  // A valid file with the lease and the apps member given as JSON text.
  std::string state(std::int64_t lease, const std::string& apps, const std::string& extra = "",
                    const std::string& schema = "1") const {
    // The schema is pasted in as text so that a test can give numbers too large for an integer
    // type. A non-empty extra has to bring its own leading comma. Empty apps leaves the member
    // out, which is a different file from one with "{}".
    return "{\n  \"schema\": " + schema +
           ",\n  \"pello\": {\"version\": \"1.0\", \"path\": \"/opt/Pello.app\", \"leaseUntil\": " +
           std::to_string(lease) + ", \"updatedAt\": 1}" + extra +
           (apps.empty() ? "" : ",\n  \"apps\": " + apps) + "\n}";
  }
  std::string entry(const std::string& path, const std::string& more = "") const {
    // The path is pasted in without escaping, so it must not contain a quote or a backslash. As
    // with extra above, more starts with its own comma.
    return "{\"path\": \"" + path + "\", \"since\": 5, \"channel\": \"beta\", \"automatic\": false" +
           more + "}";
  }

  fs::path root_, dir_;
  test_support::SavedHandshakeVariables saved_;
};

// The answer that a state holding a plain entry for the app should give: the manager's path from
// state, then false and "beta" from entry.
const UpdateOwner kManaged = UpdateOwner::pello("/opt/Pello.app", false, "beta");

TEST_F(UpdateOwnerTest, NoManager) {
  // Three ways to have no file give the same reason: a directory without pello.json, no variable
  // to derive a directory from, and a home folder that does not exist.
  EXPECT_EQ(pello_update_owner("notes", app_path()), UpdateOwner::app(noPello));
  for (const char* name : test_support::kHandshakeVariables) ::unsetenv(name);
  EXPECT_EQ(pello_update_owner("notes", app_path()), UpdateOwner::app(noPello));
  ::setenv("HOME", (root_ / "nobody").c_str(), 1);  // a folder that does not exist
  EXPECT_EQ(pello_update_owner("notes", app_path()), UpdateOwner::app(noPello));
}

TEST_F(UpdateOwnerTest, UnreadableFiles) {
  const std::string apps = "{\"notes\": " + entry(app_path()) + "}";
  const std::string good = state(kNow + 100, apps);
  // The unchanged text must be accepted first, so that each refusal below can be put down to the
  // one thing its row alters. The inner parentheses make the write and the query a single macro
  // argument, run in that order.
  ASSERT_EQ((write_pello(good), pello_update_owner("notes", app_path())), kManaged);

  // The schema 4294967296 is 2^32 and would become 0 if cut to 32 bits; since schema 0 is accepted
  // in the Decisions test, the truncation would go unnoticed without this row. In "schema twice",
  // substr(1) drops the opening brace so that a second schema member can be put in front.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty object", "{}"},
      {"empty file", ""},
      {"schema 2", state(kNow + 100, apps, "", "2")},
      {"schema beyond 32 bits", state(kNow + 100, apps, "", "4294967296")},
      {"schema negative", state(kNow + 100, apps, "", "-1")},
      {"schema twice", "{\"schema\":1," + good.substr(1)},
      {"unknown member twice", state(kNow + 100, apps, ",\n  \"x\": 1,\n  \"x\": 2")},
      {"text after the object", good + " x"},
      {"a second object", good + "{}"},
      {"apps null", state(kNow + 100, "null")},
      {"automatic null",
       state(kNow + 100, "{\"notes\": {\"path\": \"/a\", \"since\": 5, \"automatic\": null}}")},
      {"entry without since", state(kNow + 100, "{\"notes\": {\"path\": \"/a\"}}")},
      {"lease as text",
       "{\"schema\": 1, \"pello\": {\"version\": \"1\", \"leaseUntil\": \"1700000100\", "
       "\"updatedAt\": 1}}"},
      {"lease as a fraction",
       "{\"schema\": 1, \"pello\": {\"version\": \"1\", \"leaseUntil\": 1700000100.0, "
       "\"updatedAt\": 1}}"},
      {"manager without version",
       "{\"schema\": 1, \"pello\": {\"leaseUntil\": 1700000100, \"updatedAt\": 1}}"},
      {"member twice inside an entry", state(kNow + 100, "{\"notes\": " +
                                                             entry(app_path(), ", \"since\": 6") + "}")},
      {"not UTF-8", state(kNow + 100, apps, ",\n  \"x\": \"\xC3\"")},
  };
  for (const auto& [what, text] : cases) {
    write_pello(text);
    EXPECT_EQ(pello_update_owner("notes", app_path()), UpdateOwner::app(unreadable)) << what;
  }

  // The file has to go first, because a directory cannot be created under a name in use. Something
  // that exists but cannot be read counts as unreadable, not as an absent manager.
  fs::remove(dir_ / "pello.json");
  fs::create_directory(dir_ / "pello.json");
  EXPECT_EQ(pello_update_owner("notes", app_path()), UpdateOwner::app(unreadable))
      << "a directory in its place";
}

// A lease holds only while its end lies after the clock: kNow is already expired, kNow + 1 is not.
// INT64_MIN would overflow a check that subtracted the clock from it.
TEST_F(UpdateOwnerTest, Decisions) {
  const std::string here = app_path();
  const std::string there = (root_ / "Other" / "Notes.app").string();
  const std::string link = (root_ / "Link.app").string();
  fs::create_directory_symlink(here, link);
  const std::string entry_here = "{\"notes\": " + entry(here) + "}";

  // Paths match by what they lead to, so a link or dot segments still find the bundle. Paths that
  // do not exist are compared as text, without trailing separators or letter case. The capital C4
  // B0 folds to i followed by CC 87, two bytes becoming three, so a mapping of one character to
  // one would miss it.
  struct Case {
    const char* what;
    std::string text;
    std::string product;
    std::string path;
    UpdateOwner expected;
  };
  // A repeated id inside apps is tolerated, unlike the repeated members refused in
  // UnreadableFiles. In "defaults" a missing automatic reads as true, while null for the manager's
  // path or the channel reads as no value; a null automatic is refused above.
  const std::vector<Case> cases = {
      {"lease ends now", state(kNow, entry_here), "notes", here, UpdateOwner::app(leaseExpired)},
      {"lease ended long ago", state(INT64_MIN, entry_here), "notes", here,
       UpdateOwner::app(leaseExpired)},
      {"lease ends in a second", state(kNow + 1, entry_here), "notes", here, kManaged},
      {"no apps", state(kNow + 1, ""), "notes", here, UpdateOwner::app(notManaged)},
      {"empty apps", state(kNow + 1, "{}"), "notes", here, UpdateOwner::app(notManaged)},
      {"id in another case", state(kNow + 1, entry_here), "Notes", here,
       UpdateOwner::app(notManaged)},
      {"another existing copy", state(kNow + 1, entry_here), "notes", there,
       UpdateOwner::app(otherCopy)},
      {"another missing copy", state(kNow + 1, entry_here), "notes", "/nowhere/Notes.app",
       UpdateOwner::app(otherCopy)},
      {"trailing separator, existing", state(kNow + 1, entry_here), "notes", here + "/", kManaged},
      {"trailing separators, missing",
       state(kNow + 1, "{\"notes\": " + entry("/nowhere/Notes.app") + "}"), "notes",
       "/nowhere/Notes.app/\\/", kManaged},
      {"symbolic link to the bundle", state(kNow + 1, entry_here), "notes", link, kManaged},
      {"dot segments", state(kNow + 1, entry_here), "notes",
       (root_ / "Other" / ".." / "Apps" / "." / "Notes.app").string(), kManaged},
      {"letter case, unresolvable",
       state(kNow + 1, "{\"notes\": " + entry("/apps/\xC3\xA9" "crit.app") + "}"), "notes",
       "/Apps/\xC3\x89" "CRIT.app", kManaged},
      {"letter case, full mapping",
       state(kNow + 1, "{\"notes\": " + entry("/apps/i\xCC\x87.app") + "}"), "notes",
       "/Apps/\xC4\xB0.app", kManaged},
      {"schema 0", state(kNow + 1, entry_here, "", "0"), "notes", here, kManaged},
      {"unknown members anywhere",
       state(kNow + 1, "{\"notes\": " + entry(here, ", \"future\": [1, {\"a\": null}]") + "}",
             ",\n  \"later\": {\"x\": 1}"),
       "notes", here, kManaged},
      {"id twice: the later entry wins",
       state(kNow + 1, "{\"notes\": {\"path\": \"" + here +
                           "\", \"since\": 1, \"channel\": \"alpha\", \"automatic\": true}, "
                           "\"notes\": " +
                           entry(here) + "}"),
       "notes", here, kManaged},
      {"defaults",
       "{\"schema\": 1, \"pello\": {\"version\": \"1\", \"path\": null, \"leaseUntil\": " +
           std::to_string(kNow + 1) + ", \"updatedAt\": 0}, \"apps\": {\"notes\": {\"path\": \"" +
           here + "\", \"since\": 0, \"channel\": null}}}",
       "notes", here, UpdateOwner::pello(std::nullopt, true, std::nullopt)},
      {"white space around", " \t\r\n" + state(kNow + 1, entry_here) + "\n\n", "notes", here,
       kManaged},
  };
  for (const auto& c : cases) {
    write_pello(c.text);
    EXPECT_EQ(pello_update_owner(c.product, c.path), c.expected) << c.what;
  }
}

// What the manager writes is what the apps read.
TEST_F(UpdateOwnerTest, ReadsWhatTheManagerWrites) {
  PelloState state;
  state.pello = {"2.1.0", "/opt/Pello.app", kNow + kPelloLeaseSeconds, kNow};
  // The channel and the automatic flag differ from those in entry, so the answer has to come from
  // this state.
  state.apps["notes"] = {app_path(), kNow - 10, "alpha", true};
  state.apps["paint"] = {"/x", 0, std::nullopt, false};
  ASSERT_TRUE(write_json(dir_ / "pello.json", state));
  EXPECT_EQ(pello_update_owner("notes", app_path()),
            UpdateOwner::pello("/opt/Pello.app", true, "alpha"));
  auto text = std::ifstream(dir_ / "pello.json");
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  std::string all((std::istreambuf_iterator<char>(text)), std::istreambuf_iterator<char>());
  // Comparing the whole state also covers what the query above does not report, such as the
  // "paint" entry with its absent channel.
  EXPECT_EQ(parse_pello_state(all), state);
}

}  // namespace
}  // namespace zembrot

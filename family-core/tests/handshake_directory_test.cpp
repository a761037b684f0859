/*
 * Checks how the handshake directory is chosen from three environment variables, both as a path
 * and as text. The fixture clears the variables before each test and puts the process's own values
 * back afterwards. The table sets them afresh for each row and asks both functions, which must
 * agree.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "support/handshake_variables.h"
#include "zembrot/handshake.h"

namespace zembrot {
namespace {


// Every case starts from an environment without the three variables and restores the
// process's own afterwards.
class HandshakeDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saving has to come before the unsetting, or the restore would have nothing of the original
    // values to put back.
    saved_.save();
    for (const char* name : test_support::kHandshakeVariables) ::unsetenv(name);
  }
  void TearDown() override { saved_.restore(); }
  test_support::SavedHandshakeVariables saved_;
};

TEST_F(HandshakeDirectory, RuleTable) {
  struct Case {
    const char* pello_dir;  // nullptr: unset
    const char* xdg_data_home;
    const char* home;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"rel/d", "/x", "/h", "rel/d"},  // relative, used as set
      {" /d ", nullptr, nullptr, " /d "},  // not trimmed
      {"$HOME/d", nullptr, nullptr, "$HOME/d"},  // not expanded
      {"", "/x", "/h", "/x/Zembrot"},  // empty counts as unset
      {nullptr, "/x", "/h", "/x/Zembrot"},
      {nullptr, "/x/", nullptr, "/x/Zembrot"},  // no doubled separator
      {nullptr, "rel", "/h", "/h/.local/share/Zembrot"},  // a relative data home is ignored
      {nullptr, "", "/h/", "/h/.local/share/Zembrot"},
      {nullptr, nullptr, "", std::nullopt},
      {nullptr, nullptr, nullptr, std::nullopt},
      {"", "", "", std::nullopt},
  };
  for (const auto& c : cases) {
    // The order must match kHandshakeVariables, since values and names are paired by index.
    const char* values[] = {c.pello_dir, c.xdg_data_home, c.home};
    for (int i = 0; i < 3; ++i) {
      // A null pointer and an empty string give different environments, unset and set to nothing,
      // although the rows expect the same result from both.
      if (values[i])
        ::setenv(test_support::kHandshakeVariables[i], values[i], 1);
      else
        ::unsetenv(test_support::kHandshakeVariables[i]);
    }
    auto dir = handshake_dir();
    std::optional<std::string> got;
    if (dir) got = dir->string();
    EXPECT_EQ(got, c.expected) << (c.pello_dir ? c.pello_dir : "-") << " | "
                               << (c.xdg_data_home ? c.xdg_data_home : "-") << " | "
                               << (c.home ? c.home : "-");
    EXPECT_EQ(pello_handshake_directory(), c.expected);
  }
}

TEST_F(HandshakeDirectory, TextFormReplacesInvalidUtf8) {
  ::setenv("ZEMBROT_PELLO_DIR", "/d/\xFF", 1);
  // The path keeps the raw byte and still names the real directory; the text form holds U+FFFD
  // instead, so it cannot be turned back into that path.
  EXPECT_EQ(handshake_dir()->native(), "/d/\xFF");
  EXPECT_EQ(pello_handshake_directory(), "/d/\xEF\xBF\xBD");
}

}  // namespace
}  // namespace zembrot

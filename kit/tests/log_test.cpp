#include <gtest/gtest.h>

#include <filesystem>

#include "zembrot/kit.h"

namespace zembrot::kit {
namespace {

TEST(Log, WithoutAJournalEntriesGoToStandardError) {
  if (std::filesystem::exists("/run/systemd/journal/socket"))
    GTEST_SKIP() << "a journal is running here";
  setLogSink(nullptr);
  ::testing::internal::CaptureStderr();
  Logger::zembrot().log("Something happened: 50% done");
  std::string written = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(written, "com.zembrot.kit[ZembrotKit]: Something happened: 50% done\n");
}

TEST(Log, AnInstalledSinkTakesEveryEntryUntilRemoved) {
  struct Counting final : LogSink {
    void write(const LogEntry& entry) override { messages.push_back(entry.message); }
    std::vector<std::string> messages;
  };
  auto sink = std::make_shared<Counting>();
  setLogSink(sink);
  Logger::zembrot().error("one");
  Logger("other.subsystem", "Other").log("two");
  setLogSink(nullptr);
  ::testing::internal::CaptureStderr();
  Logger::zembrot().log("three");
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(sink->messages, (std::vector<std::string>{"one", "two"}));
}

// Text from outside written as it came could start lines of its own (a server's
// error_description with a line feed read as two entries), show its parts in another
// order, or steer the terminal. Every control character is written out, a tab too: one
// rule without exceptions, and nothing the kit logs on its own holds one.
TEST(Log, ControlCharactersInAMessageAreWrittenOut) {
  using namespace std::string_literals;
  struct Case {
    std::string text, logged;
  };
  const Case cases[] = {
      {"line one\nline two", "line one\\nline two"},
      {"a\r\nb", "a\\r\\nb"},
      {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
      {"a\0b"s, "a\\x00b"},
      {"\x7f\x01\x1f", "\\x7f\\x01\\x1f"},
      {"next\xc2\x85line, csi\xc2\x9b", "next\\u0085line, csi\\u009b"},
      {"raw \x9b byte", "raw \\x9b byte"},
      {"tab\there", "tab\\there"},
      {"caf\xc3\xa9 \xe2\x80\x94 50% \xc2\xa0", "caf\xc3\xa9 \xe2\x80\x94 50% \xc2\xa0"},
      // A backslash typed in the text is doubled, so it never reads like a written-out
      // character: the typed "\n" below stays apart from the line feed beside it.
      {"C:\\new \\n and\n", "C:\\\\new \\\\n and\\n"},
      {"one\xe2\x80\xa8two\xe2\x80\xa9three", "one\\u2028two\\u2029three"},
      // Overrides and isolates would show the rest of the line reordered.
      {"file \xe2\x80\xaegpj.exe", "file \\u202egpj.exe"},
      {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad \xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9",
       "\\u202a\\u202b\\u202c\\u202d \\u2066\\u2067\\u2068\\u2069"},
      // Their neighbours are characters like any other.
      {"\xe2\x80\xa7 \xe2\x80\xaf \xe2\x81\xa5 \xe2\x81\xaa", "\xe2\x80\xa7 \xe2\x80\xaf \xe2\x81\xa5 \xe2\x81\xaa"},
      {AuthError::tokenRequestFailed(400, "invalid_grant", "expired\nAuthError.fake(0)").what(),
       R"x(AuthError.tokenRequestFailed(400, "invalid_grant", "expired\nAuthError.fake(0)"))x"},
  };
  struct Recording final : LogSink {
    void write(const LogEntry& entry) override { messages.push_back(entry.message); }
    std::vector<std::string> messages;
  };
  auto sink = std::make_shared<Recording>();
  setLogSink(sink);
  for (const Case& c : cases) Logger::zembrot().error("Sign-in didn't finish: " + c.text);
  setLogSink(nullptr);
  ASSERT_EQ(sink->messages.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(sink->messages[i], "Sign-in didn't finish: " + cases[i].logged) << "case " << i;

  // Without a journal the same lines reach standard error, one line each.
  if (std::filesystem::exists("/run/systemd/journal/socket")) return;
  ::testing::internal::CaptureStderr();
  for (const Case& c : cases) Logger::zembrot().error(c.text);
  std::string expected;
  for (const Case& c : cases) expected += "com.zembrot.kit[ZembrotKit]: " + c.logged + "\n";
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), expected);
}

}  // namespace
}  // namespace zembrot::kit

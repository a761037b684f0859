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

}  // namespace
}  // namespace zembrot::kit

// Settings changes made at once from several threads: the file always parses, is never
// moved aside, and ends up holding exactly what memory holds.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "settings/settings_file.h"
#include "zembrot/atomic_file.h"
#include "test_engine.h"

namespace pello {
namespace {

TEST(SettingsRace, FileAndMemoryAgreeAfterConcurrentChanges) {
  testing::TempDir dir(testing::memory_folder());
  testing::TestServices fakes;
  auto e = testing::make_engine(testing::test_config(dir.path()), fakes);
  engine::Inner& inner = ffi::Access::engine(*e).inner();
  const auto file = dir.path() / "settings.json";
  constexpr int kRounds = 500;

  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::string reader_fault;
  std::thread reader([&] {
    bool seen = false;
    while (!done.load()) {
      if (std::filesystem::exists(dir.path() / "settings.json.corrupt")) {
        reader_fault = "moved aside";
        return;
      }
      auto bytes = zembrot::read_file(file);
      if (!bytes) {
        if (seen) {
          reader_fault = "vanished: " + bytes.error().message;
          return;
        }
        continue;
      }
      seen = true;
      if (auto parsed = settings::parse(*bytes); !parsed) {
        reader_fault = "unparsable: " + parsed.error().message;
        return;
      }
      ++reads;
      std::this_thread::yield();
    }
  });

  // Two saves at once would share one temporary name and fail each other.
  std::atomic<int> failed_saves{0};
  auto setter = [&](std::string id) {
    for (int i = 0; i < kRounds; ++i) {
      try {
        e->setAppSettings(id, i % 2 == 0, false);
      } catch (const PelloError&) {
        ++failed_saves;
      }
    }
  };
  std::thread a(setter, "a");
  std::thread b(setter, "b");
  // What a check does when it finds a pre-release copy: follow beta and save.
  std::thread c([&] {
    for (int i = 0; i < kRounds; ++i) {
      std::lock_guard writing(inner.writer_lock);
      engine::FileWrites writes;
      {
        std::lock_guard hold(inner.state_lock);
        if (inner.state.settings.follow_beta(i % 2 == 0 ? "a" : "b", false))
          inner.take_settings(inner.state, writes);
      }
      (void)inner.write(std::move(writes));
    }
  });
  a.join();
  b.join();
  c.join();
  done = true;
  reader.join();

  EXPECT_EQ(reader_fault, "");
  EXPECT_EQ(failed_saves.load(), 0);
  EXPECT_GT(reads.load(), 0);
  PelloSettings final_settings = e->settings();
  ASSERT_EQ(final_settings.apps.size(), 2u);
  EXPECT_EQ(final_settings.apps[0].productId, "a");
  EXPECT_EQ(final_settings.apps[1].productId, "b");
  auto on_disk = settings::parse(testing::read_text(file));
  ASSERT_TRUE(on_disk.has_value()) << on_disk.error().message;
  EXPECT_EQ(*on_disk, final_settings);
}

}  // namespace
}  // namespace pello

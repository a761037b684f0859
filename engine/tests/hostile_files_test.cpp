// Files that are not what their name promises, where the manager and the apps read:
// the handshake folder is open to every program of the user, and a FIFO, a link to a
// device or a huge file there must neither stall nor crash a reader that never fails.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>

#include "engine/startup_files.h"
#include "settings/settings_file.h"
#include "zembrot/atomic_file.h"
#include "zembrot/handshake.h"

namespace pello {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using zembrot::SelfUpdateReason;

constexpr std::int64_t kFileNow = 1700000000;

// Runs `call` on a thread of its own. A call still blocked after a while is a failure;
// the FIFO it waits on is then opened for writing, which lets it end. A call that
// throws is a failure too: none of these may.
template <class F>
void expect_finishes(const fs::path& fifo, const std::string& what, F call) {
  auto done = std::async(std::launch::async, [&] {
    try {
      call();
    } catch (const std::exception& e) {
      ADD_FAILURE() << what << " threw: " << e.what();
    }
  });
  if (done.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
    ADD_FAILURE() << what << " blocked";
    while (done.wait_for(std::chrono::milliseconds(100)) == std::future_status::timeout) {
      int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    }
  }
  done.get();
}

class HostileFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* value = ::getenv("ZEMBROT_PELLO_DIR")) saved_dir_ = value;
    std::string pattern = (fs::temp_directory_path() / "hostile-files-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    ::setenv("ZEMBROT_PELLO_DIR", handshake().c_str(), 1);
    zembrot::set_test_clock(kFileNow);
  }
  void TearDown() override {
    zembrot::set_test_clock(std::nullopt);
    if (saved_dir_)
      ::setenv("ZEMBROT_PELLO_DIR", saved_dir_->c_str(), 1);
    else
      ::unsetenv("ZEMBROT_PELLO_DIR");
    fs::remove_all(root_);
  }

  fs::path handshake() const { return root_ / "handshake"; }
  fs::path data() const { return root_ / "data"; }

  fs::path root_;
  std::optional<std::string> saved_dir_;
};

zembrot::AppLaunch launch(const std::string& id) { return {id, "1.0", std::nullopt, "/apps/" + id, 7, {}}; }

TEST_F(HostileFilesTest, NeitherStallNorCrashTheirReaders) {
  // Each kind of file put where a reader expects its document, given the valid
  // document that the kind may start with and the reader's cap.
  struct Kind {
    const char* name;
    std::function<void(const fs::path&, const std::string& valid, std::size_t cap)> make;
    std::string reason;  // in the refusal's message
  };
  const Kind kinds[] = {
      {"a FIFO", [](const fs::path& p, const std::string&, std::size_t) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "not a regular file"},
      {"a link to /dev/zero",
       [](const fs::path& p, const std::string&, std::size_t) { fs::create_symlink("/dev/zero", p); },
       "not a regular file"},
      // Valid but for its size: only the cap can refuse it.
      {"a valid file over its cap",
       [](const fs::path& p, const std::string& valid, std::size_t cap) {
         std::ofstream out(p, std::ios::binary);
         out << valid;
         out << std::string(cap + 1 - valid.size(), ' ');
       },
       "larger than"},
  };

  const std::string app_path = (root_ / "Notes.app").string();
  zembrot::PelloState state;
  state.pello = {"2.0", "/opt/Pello", kFileNow + 100, kFileNow};
  state.apps["notes"] = {app_path, 1, "beta", true};

  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    fs::remove_all(handshake());
    fs::remove_all(data());
    fs::create_directories(handshake() / "apps");
    fs::create_directories(data());

    // pello.json: the app updates itself, for want of a readable file.
    fs::path pello = handshake() / "pello.json";
    ASSERT_TRUE(zembrot::write_json(pello, state));
    std::string valid_pello = *zembrot::read_file(pello);
    fs::remove(pello);
    kind.make(pello, valid_pello, zembrot::kSmallFileLimit);
    expect_finishes(pello, "pello_update_owner", [&] {
      EXPECT_EQ(zembrot::pello_update_owner("notes", app_path),
                zembrot::UpdateOwner::app(SelfUpdateReason::unreadable));
    });
    expect_finishes(pello, "read_file of pello.json", [&] {
      auto read = zembrot::read_file(pello, zembrot::kSmallFileLimit);
      ASSERT_FALSE(read);
      EXPECT_THAT(read.error().message, HasSubstr(kind.reason));
    });

    // A report: left out of the reports; the next launch starts its count again.
    ASSERT_TRUE(zembrot::pello_report_launch(launch("paint")));
    fs::path report = handshake() / "apps" / "notes.json";
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(zembrot::pello_report_launch(launch("notes")));
    std::string valid_report = *zembrot::read_file(report);
    fs::remove(report);
    kind.make(report, valid_report, zembrot::kSmallFileLimit);
    expect_finishes(report, "read_app_reports", [&] {
      auto reports = zembrot::read_app_reports(handshake());
      EXPECT_EQ(reports.size(), 1u);
      EXPECT_TRUE(reports.contains("paint"));
    });
    expect_finishes(report, "pello_report_launch", [&] {
      EXPECT_TRUE(zembrot::pello_report_launch(launch("notes")));
      auto now = zembrot::read_app_report(handshake(), "notes");
      ASSERT_TRUE(now);
      EXPECT_EQ(now->launchesSinceHealthy, 1u);
    });

    // settings.json: the defaults, and the file is set aside, out of the next save's way.
    fs::path settings_file = data() / "settings.json";
    kind.make(settings_file, R"({"automaticUpdates": false})", zembrot::kSmallFileLimit);
    expect_finishes(settings_file, "loading the settings", [&] {
      EXPECT_EQ(settings::load(settings_file), PelloSettings{});
      EXPECT_FALSE(fs::exists(fs::symlink_status(settings_file)));
      EXPECT_TRUE(fs::exists(fs::symlink_status(data() / "settings.json.corrupt")));
    });

    // catalog.json: no cached catalog, and the file stays.
    fs::path catalog_file = data() / "catalog.json";
    kind.make(catalog_file, "null", zembrot::kLargeFileLimit);
    expect_finishes(catalog_file, "loading the cached catalog", [&] {
      EXPECT_FALSE(engine::load_cached_catalog(catalog_file));
      EXPECT_TRUE(fs::exists(fs::symlink_status(catalog_file)));
      EXPECT_FALSE(fs::exists(data() / "catalog.json.corrupt"));
    });

    // library.json: receipts that can't be read are not replaced; construction stops
    // and says why.
    fs::path library_file = data() / "library.json";
    kind.make(library_file, "{}", zembrot::kLargeFileLimit);
    expect_finishes(library_file, "loading the library", [&] {
      auto library = engine::load_library(library_file);
      ASSERT_FALSE(library);
      EXPECT_THAT(library.error().message(), HasSubstr("couldn't read library.json: " + kind.reason));
      EXPECT_FALSE(fs::exists(data() / "library.json.corrupt"));
    });
  }
}

}  // namespace
}  // namespace pello

// Building the engine on the platform's real services: what it makes of the files in
// the data directory, what it writes, and what it leaves alone.

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

#include "support/api_loopback_server.h"
#include "support/eventually.h"
#include "catalog/json.h"
#include "engine/installation_id.h"
#include "engine/data_dir_lock.h"
#include "library/library.h"
#include "test_engine.h"
#include "zembrot/rollout.h"

namespace pello {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::thrown_by;
using Names = std::vector<std::string>;


bool is_valid_id(const std::string& id) {
  return std::regex_match(id, std::regex("^ins_[0-9a-f]{32}$"));
}

std::string fixture_catalog() {
  return testing::read_text(fs::path(ZEMBROT_TEST_DIR) / "fixtures" / "catalog" / "every_field.json");
}

class ConstructionTest : public ::testing::Test {
 protected:
  // Every request the engine might make reaches this server; none should.
  api::testing::LoopbackServer server{[](const api::testing::RecordedRequest&) {
    return api::testing::respond(500, "unexpected");
  }};
  TempDir dir;
  fs::path data = dir.path() / "data";

  PelloConfig config() const {
    PelloConfig c = testing::test_config(data);
    c.apiUrl = server.url();
    c.handshakeDir = (dir.path() / "handshake").string();
    return c;
  }

  void TearDown() override { EXPECT_TRUE(server.requests().empty()); }

  static engine::State state_of(PelloEngine& e) {
    engine::Inner& inner = ffi::Access::engine(e).inner();
    std::lock_guard hold(inner.state_lock);
    return inner.state;
  }

  library::LibraryFile library_file() const {
    auto read = library::read_library(testing::read_text(data / "library.json"));
    EXPECT_TRUE(read.has_value());
    return read ? *read : library::LibraryFile{};
  }
};

TEST_F(ConstructionTest, AFreshDataDirectoryGetsALibraryWithANewIdentifier) {
  PelloEngine e(config());
  // Written before the constructor returned, in the file's full form.
  ASSERT_TRUE(fs::exists(data / "library.json"));
  library::LibraryFile saved = library_file();
  EXPECT_TRUE(is_valid_id(saved.installationId)) << saved.installationId;
  EXPECT_EQ(saved, (library::LibraryFile{{}, saved.installationId, std::nullopt, 0}));
  EXPECT_EQ(state_of(e).library, saved);
  EXPECT_EQ(e.rolloutBucket(), zembrot::rollout_bucket(saved.installationId));

  // Nothing else: no event, no handshake file, no scratch folder.
  EXPECT_EQ(testing::names_in(data), Names{"library.json"});
  EXPECT_FALSE(fs::exists(dir.path() / "handshake"));
  EXPECT_EQ(e.nextEvent(0), std::nullopt);

  // Another machine's engine gets another identifier; the same directory keeps its own.
  TempDir other;
  PelloConfig elsewhere = config();
  elsewhere.dataDir = other.path().string();
  { PelloEngine second(elsewhere); }
  auto theirs = library::read_library(testing::read_text(other.path() / "library.json"));
  ASSERT_TRUE(theirs.has_value());
  EXPECT_NE(theirs->installationId, saved.installationId);
}

TEST_F(ConstructionTest, TheIdentifierIsKeptOnlyWhenItStartsWithIns) {
  struct Case {
    std::string id;
    bool kept;
  };
  for (const Case& c : {Case{"ins_", true}, Case{"ins_0123456789abcdef0123456789abcdef", true},
                        Case{"ins_x", true}, Case{"abc", false}, Case{"", false},
                        Case{"INS_0123", false}, Case{"in", false}}) {
    SCOPED_TRACE(c.id);
    fs::remove_all(data);
    fs::create_directories(data);
    testing::write_text(data / "library.json",
                        R"({"installationId": ")" + c.id + R"(", "lastCheck": 1700000000, "failures": 3})");
    PelloEngine e(config());
    library::LibraryFile saved = library_file();
    if (c.kept)
      EXPECT_EQ(saved.installationId, c.id);
    else
      EXPECT_TRUE(is_valid_id(saved.installationId)) << saved.installationId;
    // The rest of the library comes through as it was.
    EXPECT_EQ(saved.lastCheck, 1700000000);
    EXPECT_EQ(saved.failures, 3u);
    EXPECT_EQ(state_of(e).library, saved);
  }
}

TEST_F(ConstructionTest, ADamagedLibraryIsMovedAsideAndReplaced) {
  fs::create_directories(data);
  testing::write_text(data / "library.json.corrupt", "older");
  testing::write_text(data / "library.json", "{");
  PelloEngine e(config());
  // An earlier copy may be the one that still holds the receipts: it stays.
  EXPECT_EQ(testing::read_text(data / "library.json.corrupt"), "older");
  EXPECT_EQ(testing::read_text(data / "library.json.corrupt.2"), "{");
  library::LibraryFile saved = library_file();
  EXPECT_TRUE(saved.receipts.empty());
  EXPECT_TRUE(is_valid_id(saved.installationId));
}

TEST_F(ConstructionTest, ALibraryThatCannotBeReadStopsConstructionAndStays) {
  fs::create_directories(data / "library.json");
  testing::write_text(data / "library.json" / "inside", "x");
  std::vector<int> baseline = testing::thread_ids();
  auto error = thrown_by<PelloError::Storage>([&] { PelloEngine e(config()); });
  EXPECT_EQ(error.message, "couldn't read library.json: Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(data / "library.json"));
  EXPECT_EQ(testing::names_in(data / "library.json"), Names{"inside"});
  EXPECT_EQ(testing::names_in(data), Names{"library.json"});
  EXPECT_EQ(testing::thread_ids(), baseline);
}

TEST_F(ConstructionTest, ALibraryWithoutReadPermissionIsNeverOverwritten) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  fs::create_directories(data);
  const std::string text = R"({"installationId": "ins_1", "receipts": {}})";
  testing::write_text(data / "library.json", text);
  fs::permissions(data / "library.json", fs::perms::none);
  auto error = thrown_by<PelloError::Storage>([&] { PelloEngine e(config()); });
  EXPECT_EQ(error.message, "couldn't read library.json: Permission denied (os error 13)");
  fs::permissions(data / "library.json", fs::perms::owner_read);
  EXPECT_EQ(testing::read_text(data / "library.json"), text);
}

TEST_F(ConstructionTest, AFailedFirstSaveDoesNotFailConstruction) {
  // The save's temporary file can't be made where a folder of its name stands.
  fs::path blocker = data / ("library.json." + std::to_string(::getpid()) + ".tmp");
  fs::create_directories(blocker);
  testing::write_text(blocker / "inside", "x");
  PelloEngine e(config());
  EXPECT_FALSE(fs::exists(data / "library.json"));
  // Memory has the identifier all the same, and the bucket follows it.
  std::string id = state_of(e).library.installationId;
  EXPECT_TRUE(is_valid_id(id));
  EXPECT_EQ(e.rolloutBucket(), zembrot::rollout_bucket(id));
}

TEST_F(ConstructionTest, TheCachedCatalogIsLoadedKeptOrMovedAside) {
  struct Case {
    std::string text;
    bool loaded;
    bool stays;  // false: moved to "catalog.json.corrupt"
  };
  for (const Case& c : {Case{fixture_catalog(), true, true}, Case{"null", false, true},
                        Case{" \n null \n", false, true}, Case{"[1", false, false},
                        Case{"null x", false, false}, Case{"{}", false, false}}) {
    SCOPED_TRACE(c.text.substr(0, 20));
    fs::remove_all(data);
    fs::create_directories(data);
    testing::write_text(data / "catalog.json", c.text);
    PelloEngine e(config());
    engine::State state = state_of(e);
    EXPECT_EQ(state.catalog.has_value(), c.loaded);
    if (c.loaded) {
      EXPECT_EQ(*state.catalog, *catalog::read_catalog(c.text));
    }
    // Fetched times only come from fetches.
    EXPECT_EQ(state.catalog_fetched_at, std::nullopt);
    EXPECT_EQ(fs::exists(data / "catalog.json"), c.stays);
    EXPECT_EQ(fs::exists(data / "catalog.json.corrupt"), !c.stays);
    if (!c.stays) {
      EXPECT_EQ(testing::read_text(data / "catalog.json.corrupt"), c.text);
    }
  }
}

TEST_F(ConstructionTest, APreReleaseOfTheManagerFollowsBeta) {
  for (auto [version, prerelease] : {std::pair{"2.0.0-rc.1", true}, {"v1.4.0-beta.2", true},
                                     {"2.0.0", false}, {"2.0.0+build.5", false}, {"x", false}}) {
    SCOPED_TRACE(version);
    PelloConfig c = config();
    c.pelloVersion = version;
    PelloEngine e(c);
    EXPECT_EQ(state_of(e).pello_prerelease, prerelease);
  }
}

// A pid that no process has any more: a child that has run and been reaped.
pid_t finished_pid() {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

// Saves killed mid-write leave "<name>.<pid>.tmp" behind; only the engine's own files'
// leftovers of processes that are gone are removed.
TEST_F(ConstructionTest, TemporariesOfProcessesThatAreGoneAreRemoved) {
  const std::string gone = std::to_string(finished_pid());
  const std::string alive = std::to_string(::getppid());
  const std::string ours = std::to_string(::getpid());
  struct Case {
    std::string name;
    bool removed;
  } cases[] = {
      {"library.json." + gone + ".tmp", true},
      {"settings.json." + gone + ".tmp", true},
      {"catalog.json." + gone + ".tmp", true},
      {"library.json." + alive + ".tmp", false},   // perhaps a save in progress
      {"settings.json." + ours + ".tmp", false},   // our own next save replaces it
      {"notes.json." + gone + ".tmp", false},      // not one of the engine's files
      {"library.json.0" + gone + ".tmp", false},   // not a name our saves write
      {"library.json." + gone + "x.tmp", false},
      {"library.json.." + gone + ".tmp", false},
      {"library.json." + gone + ".tmp.keep", false},
      {"library.json.tmp", false},
  };
  fs::create_directories(data);
  for (const Case& c : cases) testing::write_text(data / c.name, "{\"partial\":");
  // A folder of a matching name is never removed, nor what a link points to.
  fs::create_directory(data / ("catalog.json." + gone + "1.tmp"));
  testing::write_text(dir.path() / "target", "kept");
  fs::create_symlink(dir.path() / "target", data / ("settings.json." + gone + "2.tmp"));

  PelloEngine e(config());
  for (const Case& c : cases) EXPECT_EQ(fs::exists(data / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::is_directory(data / ("catalog.json." + gone + "1.tmp")));
  EXPECT_EQ(testing::read_text(dir.path() / "target"), "kept");
}

// The work an engine has under way on its folder, as it leaves it on disk between two of
// its steps: an open change record, a download, a staged copy no receipt names yet.
struct WorkUnderWay {
  fs::path download, staged;
};

WorkUnderWay begin_work(const fs::path& data, const fs::path& applications) {
  WorkUnderWay work{data / "downloads" / "rel_foo_2.0.0",
                    data / "staging" / "foo" / "2.0.0" / "Foo.AppImage"};
  for (const fs::path& file : {work.download, work.staged}) {
    fs::create_directories(file.parent_path());
    testing::write_text(file, "half");
  }
  library::LibraryFile library;
  if (auto read = library::read_library(testing::read_text(data / "library.json"))) library = *read;
  library::Receipt after;
  after.productId = "foo";
  after.path = applications / "Foo.AppImage";
  after.version = "2.0.0";
  library.changes.emplace("foo",
                          library::Change{after.path, work.staged, std::nullopt, std::nullopt, after});
  EXPECT_TRUE(library::save_library(data / "library.json", library).has_value());
  return work;
}

// An engine that can't have the folder within its wait fails with a clear error and
// touches nothing there: what the engine that runs has under way stays. Once that engine
// has ended, the next one settles and cleans it.
TEST_F(ConstructionTest, AnEngineThatCantHaveTheFolderFailsAndCleansNothing) {
  struct Row {
    const char* what;
    bool other_runs;
  };
  for (const Row& row : {Row{"another engine runs", true}, Row{"the other engine has ended", false}}) {
    SCOPED_TRACE(row.what);
    fs::remove_all(data);
    std::optional<PelloEngine> other(std::in_place, config());
    const WorkUnderWay work = begin_work(data, dir.path() / "Applications");
    if (!row.other_runs) other.reset();

    engine::set_data_dir_wait(std::chrono::milliseconds(0));
    if (row.other_runs) {
      auto error = thrown_by<PelloError::Storage>([&] { PelloEngine late(config()); });
      EXPECT_EQ(PelloError(error).message(), "storage: the data folder is in use by another engine");
    } else {
      EXPECT_NO_THROW(PelloEngine late(config()));
    }
    engine::set_data_dir_wait(std::nullopt);
    EXPECT_EQ(library_file().changes.contains("foo"), row.other_runs) << "the change record";
    EXPECT_EQ(fs::exists(work.download), row.other_runs) << "the download";
    EXPECT_EQ(fs::exists(work.staged), row.other_runs) << "the staged copy";
  }
}

// An engine that starts while another runs on the folder waits for that engine's end, and
// has the folder as soon as the engine object is gone, though a task's copy of the state
// may still be held then. It reads the folder as the first engine left it and settles it
// itself: a change that the first settled but couldn't save, and the scratch nothing
// names any more.
TEST_F(ConstructionTest, AnEngineThatStartsWhileAnotherRunsWaitsForItsEnd) {
  fs::create_directories(data);
  testing::write_text(data / "library.json", "{}");
  // A stopped run's change, which the first engine settles; a folder in the place of
  // the saves' temporary file keeps it from saving the settled library.
  const WorkUnderWay stopped = begin_work(data, dir.path() / "Applications");
  const fs::path blocker = data / ("library.json." + std::to_string(::getpid()) + ".tmp");
  fs::create_directories(blocker);
  testing::write_text(blocker / "inside", "x");

  std::optional<PelloEngine> first(std::in_place, config());
  const engine::Engine task_copy = ffi::Access::engine(*first);
  EXPECT_FALSE(fs::exists(stopped.download)) << "the first engine didn't clean";
  // The first engine's own work, begun once it runs.
  const fs::path download = data / "downloads" / "rel_bar_1.0.0";
  fs::create_directories(download.parent_path());
  testing::write_text(download, "the first engine's");

  std::atomic<bool> waiting{false}, second_built{false};
  engine::set_while_waiting([&](const fs::path& folder) {
    if (folder == data) waiting = true;
  });
  std::optional<PelloEngine> second;
  std::optional<PelloError> refused;
  std::thread second_start([&] {
    try {
      second.emplace(config());
    } catch (const PelloError& error) {
      refused = error;
    }
    second_built = true;
  });
  EXPECT_TRUE(testing::eventually([&] { return waiting || second_built; }, std::chrono::seconds(30)));
  EXPECT_FALSE(second_built) << "the second engine was built beside the first";
  EXPECT_TRUE(fs::exists(download)) << "the first engine's download was removed under it";
  EXPECT_TRUE(library_file().changes.contains("foo")) << "the change was settled on disk under the first";

  fs::remove_all(blocker);
  first.reset();
  second_start.join();
  engine::set_while_waiting(nullptr);
  ASSERT_TRUE(second.has_value()) << (refused ? refused->message() : "");
  EXPECT_FALSE(fs::exists(download)) << "the second engine didn't clean what no engine uses";
  EXPECT_FALSE(library_file().changes.contains("foo")) << "the second engine didn't settle the change";
}

TEST_F(ConstructionTest, TheRestOfTheStateStartsEmpty) {
  zembrot::set_test_clock(1750000000);
  PelloEngine e(config());
  zembrot::set_test_clock(std::nullopt);
  engine::State state = state_of(e);
  EXPECT_EQ(state.started, 1750000000);
  EXPECT_EQ(state.account_library, std::nullopt);
  EXPECT_EQ(state.catalog_error, std::nullopt);
  EXPECT_TRUE(state.installations.empty());
  EXPECT_TRUE(state.running.empty());
  EXPECT_TRUE(state.activities.empty());
  EXPECT_TRUE(state.errors.empty());
  EXPECT_TRUE(state.reports.empty());
  EXPECT_FALSE(state.checking);
  EXPECT_EQ(state.deferral, std::nullopt);
  EXPECT_EQ(state.conditions, SystemConditions{});
}

TEST(InstallationId, TheTimeStandsInForRandomBytesLeastSignificantFirst) {
  using namespace std::chrono;
  auto at = system_clock::time_point(duration_cast<system_clock::duration>(nanoseconds(0x0102030405060708)));
  EXPECT_EQ(engine::format_installation_id(engine::time_bytes(at)),
            "ins_08070605040302010000000000000000");
  EXPECT_EQ(engine::format_installation_id(engine::time_bytes(system_clock::time_point(-hours(1)))),
            "ins_00000000000000000000000000000000");
}

}  // namespace
}  // namespace pello

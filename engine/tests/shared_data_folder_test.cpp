// Engines started on one data folder while another is in the middle of an operation, its
// disk held at a save of the library as a slow disk would hold it: installs, updates,
// rollbacks and checks beside each other, the same release delivered by two. Real
// AppImages from a loopback backend, the platform's installer in a sandbox folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <condition_variable>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "engine/data_dir_lock.h"
#include "fixture_catalog.h"
#include "library/library.h"
#include "support/appimage_fixture.h"
#include "support/artifact_server.h"
#include "support/eventually.h"
#include "test_engine.h"

namespace pello {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Result = std::expected<engine::Outcome, PelloError>;

enum class Kind { install, update, rollback, check };

struct Op {
  Kind kind;
  std::string product;  // none for a check
};

// An operation's result as one line: "installed 1.0.0", "updated 1.0.0 2.0.0",
// "rolledBack 1.0.0", "upToDate", "staged 2.0.0", "checked" or "failed <message>".
std::string line_of(const Result& result) {
  if (!result) return "failed " + result.error().message();
  if (const auto* o = std::get_if<engine::outcome::installed>(&*result))
    return "installed " + o->version;
  if (const auto* o = std::get_if<engine::outcome::updated>(&*result))
    return "updated " + o->fromVersion + " " + o->toVersion;
  if (const auto* o = std::get_if<engine::outcome::rolledBack>(&*result))
    return "rolledBack " + o->version;
  if (const auto* o = std::get_if<engine::outcome::staged>(&*result)) return "staged " + o->version;
  return "upToDate";
}

std::string capitalised(std::string text) {
  text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

// Opens when the test lets it; the operation that reaches it waits there till then.
class Gate {
 public:
  void pass() {
    std::unique_lock hold(lock_);
    reached_ = true;
    changed_.notify_all();
    changed_.wait(hold, [&] { return open_; });
  }
  bool reached() {
    std::lock_guard hold(lock_);
    return reached_;
  }
  void open() {
    std::lock_guard hold(lock_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool reached_ = false, open_ = false;
};

// The backend with atlas, beacon and cairn at 1.0.0 and, for the first two, 2.0.0.
struct Backend {
  testing::TempDir dir;
  test_support::ArtifactServer server{dir.path() / "keys"};
  test_support::AppImageFixture fixture{dir.path() / "fixture"};
  std::map<std::string, std::vector<catalog::Release>> releases;

  Backend() {
    for (const char* product : {"atlas", "beacon", "cairn"})
      for (const char* version : {"1.0.0", "2.0.0"})
        releases[product].push_back(
            server.release(version, fixture.appimage(product, version), Channel::stable, product));
  }
  // The catalog with each product's releases up to `newest`; cairn only at 1.0.0.
  void publish(const std::string& newest) {
    std::vector<catalog::Listing> apps;
    for (auto& [product, list] : releases) {
      std::vector<catalog::Release> offered;
      for (const catalog::Release& release : list)
        if (release.version <= (product == "cairn" ? std::string("1.0.0") : newest))
          offered.push_back(release.clone());
      catalog::Listing listing = testing::make_listing(product, std::move(offered));
      listing.name = capitalised(product);
      listing.platform.identifier = "org.example." + product;
      apps.push_back(std::move(listing));
    }
    server.put_catalog(testing::make_catalog(std::move(apps)));
  }
};

// One machine: its own sandbox, data and handshake folders, on the shared backend.
struct Machine {
  Backend& backend;
  testing::TempDir dir;
  PelloConfig config = testing::test_config(dir.path() / "data");

  explicit Machine(Backend& b) : backend(b) {
    config.apiUrl = backend.server.url();
    config.handshakeDir = (dir.path() / "handshake").string();
    config.sandboxRoot = (dir.path() / "sandbox").string();
    for (const char* product : {"atlas", "beacon", "cairn"})
      config.trustedKeys.push_back(backend.server.trusted_key(product));
  }
  fs::path data() const { return config.dataDir; }
  fs::path app(const std::string& product) const {
    return dir.path() / "sandbox" / "Applications" / (capitalised(product) + ".AppImage");
  }

  static std::string run(PelloEngine& engine, const Op& op) {
    engine::Engine& handle = ffi::Access::engine(engine);
    auto executor = ffi::Access::runtime(engine).executor();
    if (op.kind == Kind::check) {
      auto checked = boost::asio::co_spawn(executor, handle.check(), boost::asio::use_future).get();
      return checked ? "checked" : "failed " + checked.error().message();
    }
    return line_of(start(engine, op).get());
  }
  static std::future<Result> start(PelloEngine& engine, const Op& op) {
    engine::Engine& handle = ffi::Access::engine(engine);
    auto executor = ffi::Access::runtime(engine).executor();
    if (op.kind == Kind::rollback)
      return boost::asio::co_spawn(executor, handle.roll_back(op.product, false),
                                   boost::asio::use_future);
    return boost::asio::co_spawn(executor, handle.deliver(op.product, op.kind == Kind::install),
                                 boost::asio::use_future);
  }

  // Atlas at 2.0.0 with 1.0.0 kept, beacon at 1.0.0 with 2.0.0 offered, cairn offered.
  void prepare() {
    backend.publish("1.0.0");
    {
      PelloEngine engine(config);
      ASSERT_EQ(run(engine, {Kind::check, ""}), "checked");
      ASSERT_EQ(run(engine, {Kind::install, "atlas"}), "installed 1.0.0");
      ASSERT_EQ(run(engine, {Kind::install, "beacon"}), "installed 1.0.0");
    }
    backend.publish("2.0.0");
    PelloEngine engine(config);
    ASSERT_EQ(run(engine, {Kind::check, ""}), "checked");
    ASSERT_EQ(run(engine, {Kind::update, "atlas"}), "updated 1.0.0 2.0.0");
  }

  // What the library and the disk hold against the successes reported, in the order they
  // were reported; empty when all agree.
  std::vector<std::string> problems(
      const std::vector<std::pair<std::string, std::string>>& reported) const {
    std::vector<std::string> out;
    auto read = library::read_library(testing::read_text(data() / "library.json"));
    if (!read) return {"library.json doesn't read"};
    const library::LibraryFile& library = *read;
    // The last success of each product says what its receipt must hold.
    std::map<std::string, std::vector<std::string>> last;
    for (const auto& [product, line] : reported) {
      std::istringstream words(line);
      std::vector<std::string> parts{std::istream_iterator<std::string>(words), {}};
      if (parts[0] == "installed" || parts[0] == "updated" || parts[0] == "rolledBack")
        last[product] = parts;
    }
    for (const auto& [product, parts] : last) {
      const std::string what = product + " " + parts[0];
      auto found = library.receipts.find(product);
      if (found == library.receipts.end()) {
        out.push_back(what + ": no receipt");
        continue;
      }
      const library::Receipt& receipt = found->second;
      const std::string& version = parts.back();
      if (receipt.version != version) out.push_back(what + ": the receipt says " + receipt.version);
      if (parts[0] == "updated" && (!receipt.previous || receipt.previous->version != parts[1]))
        out.push_back(what + ": " + parts[1] + " isn't kept on record");
      if (parts[0] == "rolledBack") {
        const auto& bad = receipt.badVersions;
        if (std::find(bad.begin(), bad.end(), "2.0.0") == bad.end())
          out.push_back(what + ": 2.0.0 isn't marked bad");
      }
    }
    for (const auto& [product, receipt] : library.receipts) {
      if (!fs::exists(receipt.path) ||
          testing::read_text(receipt.path) != backend.fixture.appimage(product, receipt.version))
        out.push_back(product + ": the copy on disk isn't " + receipt.version);
      if (receipt.previous && (!fs::exists(receipt.previous->path) ||
                               testing::read_text(receipt.previous->path) !=
                                   backend.fixture.appimage(product, receipt.previous->version)))
        out.push_back(product + ": the kept " + receipt.previous->version + " isn't on disk");
      if (receipt.staged && !fs::exists(receipt.staged->path))
        out.push_back(product + ": the staged copy isn't on disk");
    }
    return out;
  }
};

// Every success reported, the engine that couldn't get in refused with a clear error:
// after two ordinary starts on the folder, each success is on record in library.json
// and every kept copy a record names is on disk.
TEST(SharedDataFolder, EveryReportedSuccessStaysRecordedAndEveryKeptCopyOnDisk) {
  // Another engine on the folder: a check, then its operations; what each reports when
  // the engines take turns, the check's line first.
  struct Later {
    std::vector<Op> ops;
    std::vector<std::string> reports;
  };
  struct Row {
    const char* what;
    Op first;                   // held at its first save of the library
    std::string first_report;  // what it reports
    std::vector<Later> later;   // started while the first is held
    bool later_give_up;         // else they wait for the folder
  };
  const Row rows[] = {
      {"an update, an install beside it",
       {Kind::update, "beacon"},
       "updated 1.0.0 2.0.0",
       {{{{Kind::install, "cairn"}}, {"checked", "installed 1.0.0"}}},
       false},
      {"a rollback, an update beside it",
       {Kind::rollback, "atlas"},
       "rolledBack 1.0.0",
       {{{{Kind::update, "beacon"}}, {"checked", "updated 1.0.0 2.0.0"}}},
       false},
      {"a check, a rollback and an install beside it",
       {Kind::check, ""},
       "checked",
       {{{{Kind::rollback, "atlas"}, {Kind::install, "cairn"}},
         {"checked", "rolledBack 1.0.0", "installed 1.0.0"}}},
       false},
      {"the same release delivered by two",
       {Kind::update, "beacon"},
       "updated 1.0.0 2.0.0",
       {{{{Kind::update, "beacon"}}, {"checked", "upToDate"}}},
       false},
      {"three engines: an install, a rollback and an update",
       {Kind::install, "cairn"},
       "installed 1.0.0",
       {{{{Kind::rollback, "atlas"}}, {"checked", "rolledBack 1.0.0"}},
        {{{Kind::update, "beacon"}}, {"checked", "updated 1.0.0 2.0.0"}}},
       false},
      {"three engines, the two later ones can't get in",
       {Kind::update, "beacon"},
       "updated 1.0.0 2.0.0",
       {{{{Kind::install, "cairn"}}, {}}, {{{Kind::rollback, "atlas"}}, {}}},
       true},
  };
  Backend backend;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Machine m(backend);
    ASSERT_NO_FATAL_FAILURE(m.prepare());

    std::mutex reports_lock;
    std::vector<std::pair<std::string, std::string>> reported;  // product, line
    auto report = [&](const Op& op, const std::string& line) {
      std::lock_guard hold(reports_lock);
      reported.emplace_back(op.product, line);
    };

    Gate gate;
    auto first = std::make_unique<PelloEngine>(m.config);
    ASSERT_EQ(Machine::run(*first, {Kind::check, ""}), "checked");
    const fs::path library = m.data() / "library.json";
    ffi::Access::engine(*first).inner().before_write = [&](const fs::path& path) {
      if (path == library) gate.pass();
    };
    std::future<std::string> first_line;
    if (row.first.kind == Kind::check)
      first_line = std::async(std::launch::async, [&] { return Machine::run(*first, row.first); });
    else
      first_line = std::async(std::launch::async,
                              [&, started = Machine::start(*first, row.first)]() mutable {
                                return line_of(started.get());
                              });
    // However the row ends, the first engine's operation goes on before it is let go.
    const std::shared_ptr<void> let_go(nullptr, [&](void*) { gate.open(); });
    ASSERT_TRUE(testing::eventually(
        [&] { return gate.reached() || first_line.wait_for(0s) == std::future_status::ready; },
        60s));
    ASSERT_TRUE(gate.reached()) << "the first engine never saved its library";

    // The others start while the first is held; each is waiting for the folder, or done.
    const std::size_t count = row.later.size();
    std::vector<std::atomic<bool>> waiting(count), done(count);
    std::vector<std::optional<std::string>> refused(count);
    std::vector<std::vector<std::string>> lines(count);
    static thread_local std::optional<std::size_t> engine_index;
    engine::set_data_dir_wait(row.later_give_up ? 0ms : std::chrono::milliseconds(180s));
    engine::set_while_waiting([&](const fs::path&) {
      if (engine_index) waiting[*engine_index] = true;
    });
    std::vector<std::thread> others;
    for (std::size_t i = 0; i < count; ++i)
      others.emplace_back([&, i] {
        engine_index = i;
        try {
          PelloEngine engine(m.config);
          lines[i].push_back(Machine::run(engine, {Kind::check, ""}));
          for (const Op& op : row.later[i].ops) {
            lines[i].push_back(Machine::run(engine, op));
            report(op, lines[i].back());
          }
        } catch (const PelloError& error) {
          refused[i] = error.message();
        }
        done[i] = true;
      });
    EXPECT_TRUE(testing::eventually(
        [&] {
          for (std::size_t i = 0; i < count; ++i)
            if (!waiting[i] && !done[i]) return false;
          return true;
        },
        180s))
        << "another engine neither waits nor ends";

    gate.open();
    const std::string first_said = first_line.get();
    report(row.first, first_said);
    first.reset();
    for (std::thread& other : others) other.join();
    engine::set_while_waiting(nullptr);
    engine::set_data_dir_wait(std::nullopt);

    EXPECT_EQ(first_said, row.first_report);
    for (std::size_t i = 0; i < count; ++i) {
      SCOPED_TRACE("engine " + std::to_string(i + 2));
      EXPECT_EQ(lines[i], row.later[i].reports);
      if (row.later_give_up)
        EXPECT_EQ(refused[i], "storage: the data folder is in use by another engine");
      else
        EXPECT_EQ(refused[i], std::nullopt);
    }

    for (int start = 0; start < 2; ++start) PelloEngine ordinary(m.config);
    EXPECT_EQ(m.problems(reported), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace pello

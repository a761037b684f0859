// Installing and updating AppImages end to end: the platform's own services (HTTP
// backend, AppImage installer, system process list) in a temporary home, artifacts from
// a loopback backend signed by the real minisign, test AppImages that run.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <functional>
#include <map>
#include <sstream>

#include "appimage/appimage_installer.h"
#include "appimage/desktop_entry.h"
#include "engine/engine.h"
#include "fixture_catalog.h"
#include "libappimage_peer.h"
#include "platform/services.h"
#include "state_hook.h"
#include "support/appimage_fixture.h"
#include "support/artifact_server.h"
#include "system/commands.h"
#include "test_engine.h"
#include "zembrot/atomic_file.h"
#include "zembrot/text.h"

namespace pello {
namespace {

namespace fs = std::filesystem;
using engine::Outcome;
using Result = std::expected<Outcome, PelloError>;
using test_support::AppImageFixture;

struct Machine {
  testing::TempDir dir;
  test_support::ArtifactServer server{dir.path() / "keys"};
  AppImageFixture fixture{dir.path() / "fixture"};
  PelloConfig config = testing::test_config(dir.path() / "data");
  std::unique_ptr<PelloEngine> engine;

  Machine() {
    config.apiUrl = server.url();
    config.trustedKeys = {server.trusted_key("foo")};
    config.handshakeDir = (dir.path() / "handshake").string();
  }
  fs::path home() const { return dir.path() / "home"; }
  fs::path xdg() const { return dir.path() / "xdg"; }
  fs::path data() const { return config.dataDir; }
  fs::path installed() const { return home() / "Applications" / "Foo.AppImage"; }
  engine::Inner& inner() const { return ffi::Access::engine(*engine).inner(); }

  catalog::Listing listing(std::vector<std::string> versions) {
    std::vector<catalog::Release> releases;
    for (const std::string& v : versions) releases.push_back(server.release(v, fixture.appimage("foo", v)));
    catalog::Listing foo = testing::make_listing("foo", std::move(releases));
    foo.name = "Foo";
    foo.platform.identifier = "org.example.foo";
    return foo;
  }
  // A new engine on the platform's services, the catalog cached first.
  void start(const catalog::Listing& foo) { start(std::vector<catalog::Listing>{foo}); }
  void start(std::vector<catalog::Listing> apps) {
    engine.reset();
    testing::write_cached_catalog(data(), testing::make_catalog(std::move(apps)));
    api::ClientOptions options;
    std::map<std::string, std::string> environment{{"HOME", home().string()}, {"XDG_DATA_HOME", xdg().string()}};
    options.environment = [environment](std::string_view name) -> std::optional<std::string> {
      auto found = environment.find(std::string(name));
      if (found == environment.end()) return std::nullopt;
      return found->second;
    };
    auto services =
        platform::services_with(engine::engine_config(config), code_signing::skip{}, std::nullopt, options);
    if (!services) throw services.error();
    engine = ffi::Access::with_services(config, std::move(*services));
    inner().events.record_emits(true);
  }
  // A copy at `version` that the user put in place by hand, before the engine knew it.
  void place_by_hand(const std::string& version) {
    fs::create_directories(installed().parent_path());
    testing::write_text(installed(), fixture.appimage("foo", version));
    fs::permissions(installed(), fs::perms(0755));
  }
  // The installation as a check would find it now.
  void reseed(const catalog::Listing& foo) {
    std::optional<install::Installation> found = inner().installer->detect(foo);
    testing::set_state(inner(), [&](engine::State& s) {
      if (found) s.installations["foo"] = *found;
      else s.installations.erase("foo");
    });
  }
  Result deliver(bool fresh, const std::string& id = "foo") const {
    return boost::asio::co_spawn(ffi::Access::runtime(*engine).executor(),
                                 ffi::Access::engine(*engine).deliver(id, fresh), boost::asio::use_future)
        .get();
  }
  Result roll_back() const {
    return boost::asio::co_spawn(ffi::Access::runtime(*engine).executor(),
                                 ffi::Access::engine(*engine).roll_back("foo", false), boost::asio::use_future)
        .get();
  }
  // 1.0.0 installed, then updated to 2.0.0 by a new engine, which keeps 1.0.0 as the
  // previous version; `newer` is the catalog listing both.
  void install_then_update(catalog::Listing& newer) {
    start(listing({"1.0.0"}));
    ASSERT_EQ(deliver(true), Result(engine::outcome::installed{"1.0.0"}));
    newer = listing({"1.0.0", "2.0.0"});
    start(newer);
    reseed(newer);
    ASSERT_EQ(deliver(false), Result(engine::outcome::updated{"1.0.0", "2.0.0"}));
    ASSERT_TRUE(receipt() && receipt()->previous);
  }
  // One reconciliation, as a check runs it after its fetch.
  void reconcile() const {
    boost::asio::co_spawn(ffi::Access::runtime(*engine).executor(), ffi::Access::engine(*engine).reconcile(),
                          boost::asio::use_future)
        .get();
  }
  std::optional<library::Receipt> receipt() const {
    std::lock_guard hold(inner().state_lock);
    auto found = inner().state.library.receipts.find("foo");
    if (found == inner().state.library.receipts.end()) return std::nullopt;
    return found->second;
  }
  const AppView* view(const Snapshot& snapshot) const {
    for (const AppView& app : snapshot.apps)
      if (app.id == "foo") return &app;
    return nullptr;
  }
  // Runs the installed AppImage; its `sleep` child (carrying APPIMAGE) runs for a
  // minute and is killed when the test ends.
  pid_t run_installed() {
    fs::path log = dir.path() / "run.log";
    install::SystemCommands commands;
    auto ran = commands.run("/usr/bin/env", {"ZEMBROT_STUB_SLEEP=60", "ZEMBROT_STUB_LOG=" + log.string(),
                                             installed().string()});
    if (!ran || !ran->success()) throw std::runtime_error("the AppImage didn't run");
    auto lines = AppImageFixture::wait_for_log(log);
    if (lines.size() < 3) throw std::runtime_error("the AppImage didn't start");
    sleepers.push_back(std::stoi(lines[2]));
    return sleepers.back();
  }
  ~Machine() {
    for (pid_t pid : sleepers) ::kill(pid, SIGKILL);
  }
  std::vector<pid_t> sleepers;
};

std::vector<PelloEvent> without_progress(const std::vector<PelloEvent>& events) {
  std::vector<PelloEvent> out;
  for (const PelloEvent& e : events)
    if (!std::holds_alternative<event::progress>(e)) out.push_back(e);
  return out;
}

TEST(AppImageDelivery, InstallEndToEnd) {
  Machine m;
  catalog::Listing foo = m.listing({"1.0.0"});
  m.start(foo);
  ASSERT_EQ(m.deliver(true), Result(engine::outcome::installed{"1.0.0"}));

  std::vector<PelloEvent> events = m.inner().events.recorded();
  EXPECT_EQ(without_progress(events),
            (std::vector<PelloEvent>{event::changed{}, event::changed{}, event::changed{},
                                     event::installed{"foo", "1.0.0"}, event::changed{}, event::changed{}}));
  // Progress comes between the first two changes, the last one complete.
  ASSERT_GE(events.size(), 8u);
  EXPECT_TRUE(std::holds_alternative<event::progress>(events[1]));
  const auto* last = std::get_if<event::progress>(&events[events.size() - 6]);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->received, last->total);
  EXPECT_EQ(last->total, foo.releases[0].artifact.size);

  std::optional<library::Receipt> receipt = m.receipt();
  ASSERT_TRUE(receipt);
  EXPECT_TRUE(receipt->installedByPello);
  EXPECT_EQ(receipt->path, m.installed());
  EXPECT_EQ(testing::read_text(m.installed()), m.fixture.appimage("foo", "1.0.0"));
  EXPECT_NE(testing::read_text(m.dir.path() / "handshake" / "pello.json").find(m.installed().string()),
            std::string::npos);
  EXPECT_TRUE(fs::is_empty(m.data() / "downloads"));
  EXPECT_FALSE(fs::exists(m.data() / "staging" / "foo"));
  std::string entry = testing::read_text(m.xdg() / "applications" / "org.example.foo.desktop");
  EXPECT_NE(entry.find("\nX-AppImage-Version=1.0.0\n"), std::string::npos);
  // The installed copy is an AppImage to the format's own library, and both desktop
  // entries, the app's own and the one written for it, pass the validator.
  auto reading = zembrot::test_support::read_with_libappimage(m.installed().string());
  EXPECT_EQ(reading.type, 2);
  EXPECT_EQ(reading.desktop_entries, std::vector<std::string>{"org.example.foo.desktop"});
  const fs::path inner_entry = m.dir.path() / "inner" / "org.example.foo.desktop";
  fs::create_directories(inner_entry.parent_path());
  testing::write_text(inner_entry, reading.desktop_entry);
  install::SystemCommands commands;
  for (const fs::path& written : {m.xdg() / "applications" / "org.example.foo.desktop", inner_entry}) {
    auto validated = commands.run("desktop-file-validate", {written.string()});
    ASSERT_TRUE(validated);
    EXPECT_TRUE(validated->success()) << written << ": " << validated->out << validated->err;
  }

  Snapshot snapshot = m.engine->snapshot();
  const AppView* app = m.view(snapshot);
  ASSERT_NE(app, nullptr);
  ASSERT_TRUE(app->installed);
  EXPECT_EQ(app->installed->source, InstallSource::pello);
  EXPECT_TRUE(app->installed->managed);
  EXPECT_EQ(app->installed->version, "1.0.0");
}

// A check writes the app's desktop entry again only when it is gone or no longer starts
// the app's file. What the user changed otherwise stays: hidden from the menu, or renamed
// in a menu editor, which saves over this very file.
TEST(AppImageDelivery, ACheckRewritesTheDesktopEntryOnlyWhenItNoLongerStartsTheApp) {
  Machine m;
  m.start(m.listing({"1.0.0"}));
  ASSERT_EQ(m.deliver(true), Result(engine::outcome::installed{"1.0.0"}));
  const fs::path entry = m.xdg() / "applications" / "org.example.foo.desktop";
  const std::string written = testing::read_text(entry);
  const std::string command = install::exec_value(m.installed());
  const std::string exec = "\nExec=" + command + "\n";
  ASSERT_NE(written.find(exec), std::string::npos);
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = written;
    return text.replace(text.find(from), from.size(), to);
  };
  // The same entry saved by an editor that ends lines with CR LF, as the desktop reads it.
  auto crlf = [](const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
  };

  struct Row {
    const char* what;
    std::optional<std::string> edited;  // none: the entry is deleted
    bool kept;                          // else the check writes what the install wrote
  };
  const Row rows[] = {
      {"deleted", std::nullopt, false},
      {"hidden from the menu", written + "NoDisplay=true\n", true},
      {"renamed in a menu editor", replaced("\nName=Foo\n", "\nName=My Foo\n"), true},
      {"the app started with an option of the user's",
       replaced(exec, "\nExec=\"" + m.installed().string() + "\" --safe-mode %U\n"), true},
      {"Exec naming another path", replaced(exec, "\nExec=\"/opt/elsewhere/Foo.AppImage\" %U\n"), false},
      {"CR LF line ends", crlf(written), true},
      {"CR LF line ends, renamed and hidden",
       crlf(replaced("\nName=Foo\n", "\nName=My Foo\n") + "NoDisplay=true\n"), true},
      {"CR LF line ends, Exec naming another path",
       crlf(replaced(exec, "\nExec=\"/opt/elsewhere/Foo.AppImage\" %U\n")), false},
      // Blanks the desktop's reader passes over: before a line, after a group's "]",
      // and tabs around the "=".
      {"blanks after the group's name",
       replaced("[Desktop Entry]\n", "[Desktop Entry] \t\n") + "Name=My Foo\n", true},
      {"indented lines", replaced(exec, "\n\t  Exec=" + command + "\n") + "  Name=My Foo\n", true},
      {"tabs around the =", replaced(exec, "\nExec\t=\t" + command + "\n") + "Name=My Foo\n", true},
      {"indented, Exec naming another path", replaced(exec, "\n  Exec=\"/opt/elsewhere/Foo.AppImage\" %U\n"), false},
  };
  install::SystemCommands commands;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.edited) testing::write_text(entry, *row.edited);
    else fs::remove(entry);
    m.reconcile();
    ASSERT_TRUE(fs::exists(entry));
    const std::string now = testing::read_text(entry);
    if (row.kept) {
      EXPECT_EQ(now, *row.edited);
      continue;
    }
    EXPECT_EQ(now, written);
    auto validated = commands.run("desktop-file-validate", {entry.string()});
    ASSERT_TRUE(validated);
    EXPECT_TRUE(validated->success()) << validated->out << validated->err;
  }
}

TEST(AppImageDelivery, UpdateOfARunningAppWaitsStaged) {
  Machine m;
  catalog::Listing foo = m.listing({"1.0.0"});
  m.start(foo);
  ASSERT_EQ(m.deliver(true), Result(engine::outcome::installed{"1.0.0"}));
  m.run_installed();

  catalog::Listing newer = m.listing({"1.0.0", "2.0.0"});
  testing::set_state(m.inner(), [&](engine::State& s) { s.catalog = testing::make_catalog({newer}); });
  m.inner().events.record_emits(false);
  m.inner().events.record_emits(true);
  ASSERT_EQ(m.deliver(false), Result(engine::outcome::staged{"2.0.0"}));

  std::vector<PelloEvent> events = without_progress(m.inner().events.recorded());
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(std::vector<PelloEvent>(events.end() - 3, events.end()),
            (std::vector<PelloEvent>{event::staged{"foo", "2.0.0"}, event::changed{}, event::changed{}}));
  EXPECT_EQ(testing::read_text(m.installed()), m.fixture.appimage("foo", "1.0.0"));
  ASSERT_TRUE(m.receipt() && m.receipt()->staged);
  EXPECT_EQ(m.receipt()->staged->release.version, "2.0.0");
  Snapshot snapshot = m.engine->snapshot();
  const AppView* app = m.view(snapshot);
  ASSERT_TRUE(app && app->installed);
  EXPECT_EQ(app->activity, Activity(activity::waitingForQuit{}));
  EXPECT_TRUE(app->installed->running);
}

TEST(AppImageDelivery, AHandPlacedCopyUpdatedWhileRunningGainsAReceiptHoldingTheStagedUpdate) {
  Machine m;
  catalog::Listing foo = m.listing({"2.0.0"});
  m.start(foo);
  m.place_by_hand("0.9.0");
  m.reseed(foo);
  m.run_installed();

  ASSERT_EQ(m.deliver(false), Result(engine::outcome::staged{"2.0.0"}));
  std::string library = testing::read_text(m.data() / "library.json");
  EXPECT_NE(library.find("\"installedByPello\": false"), std::string::npos) << library;
  EXPECT_NE(library.find("\"staged\": {"), std::string::npos) << library;
  ASSERT_TRUE(m.receipt());
  EXPECT_EQ(m.receipt()->path, m.installed());
  EXPECT_EQ(testing::read_text(m.installed()), m.fixture.appimage("foo", "0.9.0"));
}

TEST(AppImageDelivery, EachUpdateKeepsOneBackupInItsVersionFolder) {
  Machine m;
  catalog::Listing foo = m.listing({"2.0.0"});
  m.start(foo);
  m.place_by_hand("0.9.0");
  m.reseed(foo);
  ASSERT_EQ(m.deliver(false), Result(engine::outcome::updated{"", "2.0.0"}));
  const fs::path first_backup = m.data() / "backups" / "foo" / "Foo.AppImage";
  EXPECT_EQ(testing::read_text(first_backup), m.fixture.appimage("foo", "0.9.0"));

  catalog::Listing newer = m.listing({"2.0.0", "3.0.0"});
  m.start(newer);
  m.reseed(newer);
  ASSERT_EQ(m.deliver(false), Result(engine::outcome::updated{"2.0.0", "3.0.0"}));
  const fs::path second_backup = m.data() / "backups" / "foo" / "2.0.0" / "Foo.AppImage";
  ASSERT_TRUE(m.receipt() && m.receipt()->previous);
  EXPECT_EQ(m.receipt()->previous->path, second_backup);
  EXPECT_EQ(m.receipt()->previous->version, "2.0.0");
  EXPECT_EQ(testing::read_text(second_backup), m.fixture.appimage("foo", "2.0.0"));
  EXPECT_FALSE(fs::exists(first_backup));
  EXPECT_EQ(testing::read_text(m.installed()), m.fixture.appimage("foo", "3.0.0"));
}

// Flips one byte in the middle of a file, keeping its size.
void flip_a_byte(const fs::path& file) {
  std::string bytes = testing::read_text(file);
  bytes[bytes.size() / 2] ^= 0x01;
  auto mode = fs::status(file).permissions();
  testing::write_text(file, bytes);
  fs::permissions(file, mode);
}

// The engine knows which version a copy is by the stamp it recorded when it put the copy
// there, else by the release's signature: a backup is kept only of a copy that is the
// version it is kept as, and a rollback puts back only a kept copy that is its version.
TEST(AppImageDelivery, ACopyIsKeptAndPutBackOnlyAsTheVersionItIs) {
  struct Row {
    const char* what;
    std::function<void(const fs::path&)> to_the_copy;    // before the update
    std::function<void(const fs::path&)> to_the_backup;  // before the rollback
    bool backup_kept;
    bool rolled_back;
  } rows[] = {
      {"untouched", nullptr, nullptr, true, true},
      {"the copy's time changed, its bytes the same",
       [](const fs::path& f) { fs::last_write_time(f, fs::last_write_time(f) - std::chrono::hours(1)); }, nullptr,
       true, true},
      {"the copy's bytes changed", flip_a_byte, nullptr, false, false},
      {"the kept copy's bytes changed", nullptr, flip_a_byte, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Machine m;
    m.start(m.listing({"1.0.0"}));
    ASSERT_EQ(m.deliver(true), Result(engine::outcome::installed{"1.0.0"}));
    if (row.to_the_copy) row.to_the_copy(m.installed());
    catalog::Listing newer = m.listing({"1.0.0", "2.0.0"});
    m.start(newer);
    m.reseed(newer);
    Result updated = m.deliver(false);
    ASSERT_TRUE(updated.has_value()) << updated.error().message();
    ASSERT_TRUE(m.receipt());
    EXPECT_EQ(m.receipt()->previous.has_value(), row.backup_kept);
    if (!row.backup_kept) {
      EXPECT_TRUE(testing::names_in(m.data() / "backups").empty() || fs::is_empty(m.data() / "backups" / "foo"))
          << "a copy of an unknown version was kept";
      continue;
    }
    EXPECT_EQ(testing::read_text(m.receipt()->previous->path), m.fixture.appimage("foo", "1.0.0"));
    if (row.to_the_backup) row.to_the_backup(m.receipt()->previous->path);
    Result rolled = m.roll_back();
    EXPECT_EQ(rolled.has_value(), row.rolled_back) << (rolled ? "" : rolled.error().message());
    EXPECT_EQ(testing::read_text(m.installed()),
              m.fixture.appimage("foo", row.rolled_back ? "1.0.0" : "2.0.0"));
  }
}

// Each app owns its file: of two listings whose names make one file name, the later
// one is refused as an unsafe name and never found in the other's copy; and control
// characters in a name reach neither the file's name nor the desktop entry raw.
TEST(AppImageDelivery, EachNameHasAFileOfItsOwnWithoutControlCharacters) {
  struct Row {
    const char* what;
    std::vector<std::string> names;  // of "foo" and then "bar", in catalog order
    std::vector<const char*> files;  // what each install places; nullptr: refused
  } rows[] = {
      {"Atlas, then /Atlas", {"Atlas", "/Atlas"}, {"Atlas.AppImage", nullptr}},
      {"/Atlas, then Atlas", {"/Atlas", "Atlas"}, {"Atlas.AppImage", nullptr}},
      {"an escape sequence", {"At\x1b[1mlas"}, {"At [1mlas.AppImage"}},
      {"a bell", {"Bell\x07"}, {"Bell.AppImage"}},
      {"a vertical tab", {"Vertical\x0bTab"}, {"Vertical Tab.AppImage"}},
      {"a line break", {"Two\nLines"}, {"Two Lines.AppImage"}},
  };
  const std::string ids[] = {"foo", "bar"};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Machine m;
    m.config.trustedKeys.push_back(m.server.trusted_key("bar"));
    std::vector<catalog::Listing> apps;
    for (std::size_t i = 0; i < row.names.size(); ++i) {
      // One release per app: the server keeps artifacts by release id, made of the version.
      const std::string version = i == 0 ? "1.0.0" : "1.1.0";
      catalog::Listing listing =
          testing::make_listing(ids[i], {m.server.release(version, m.fixture.appimage(ids[i], version))});
      listing.name = row.names[i];
      listing.platform.identifier = "org.example." + ids[i];
      apps.push_back(std::move(listing));
    }
    m.start(apps);
    for (std::size_t i = 0; i < row.names.size(); ++i) {
      Result installed = m.deliver(true, ids[i]);
      if (!row.files[i]) {
        ASSERT_FALSE(installed.has_value());
        EXPECT_EQ(installed.error().message(), "verification failed: the catalog names an unsafe file name");
        continue;
      }
      ASSERT_TRUE(installed.has_value()) << installed.error().message();
      const fs::path file = m.home() / "Applications" / row.files[i];
      EXPECT_TRUE(fs::is_regular_file(file)) << file;
      const fs::path entry = m.xdg() / "applications" / ("org.example." + ids[i] + ".desktop");
      // Ten lines, none holding a control character.
      std::istringstream lines(testing::read_text(entry));
      int count = 0;
      for (std::string line; std::getline(lines, line); ++count)
        EXPECT_EQ(zembrot::without_controls(line), line) << "a control character in the entry";
      EXPECT_EQ(count, 10);
      install::SystemCommands commands;
      auto validated = commands.run("desktop-file-validate", {entry.string()});
      ASSERT_TRUE(validated);
      EXPECT_TRUE(validated->success()) << validated->out << validated->err;
    }
    // A check finds each installed app in its own file, and the refused one nowhere.
    (void)boost::asio::co_spawn(ffi::Access::runtime(*m.engine).executor(), ffi::Access::engine(*m.engine).check(),
                                boost::asio::use_future)
        .get();
    testing::set_state(m.inner(), [&](engine::State& state) {
      for (std::size_t i = 0; i < row.names.size(); ++i) {
        auto found = state.installations.find(ids[i]);
        if (!row.files[i]) {
          EXPECT_EQ(found, state.installations.end()) << ids[i] << " found in another app's file";
          EXPECT_FALSE(state.library.receipts.contains(ids[i]));
        } else {
          ASSERT_NE(found, state.installations.end()) << ids[i];
          EXPECT_EQ(found->second.path, m.home() / "Applications" / row.files[i]);
          EXPECT_TRUE(state.library.receipts.contains(ids[i]));
        }
      }
    });
  }
}

// Every regular file under `folder`, with its bytes.
std::map<fs::path, std::string> files_under(const fs::path& folder) {
  std::map<fs::path, std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator entry(folder, ec), end; !ec && entry != end; entry.increment(ec))
    if (entry->is_regular_file()) out[entry->path()] = testing::read_text(entry->path());
  return out;
}

// The bytes of the set-aside copies of `file`, in name order.
std::vector<std::string> set_aside_copies(const fs::path& file) {
  std::vector<std::string> out;
  const std::string prefix = file.filename().string() + ".corrupt";
  for (const std::string& name : testing::names_in(file.parent_path())) {
    if (!name.starts_with(prefix)) continue;
    // A copy keeps the mode of the file it was; ours to read again.
    fs::permissions(file.parent_path() / name, fs::perms::owner_read | fs::perms::owner_write);
    out.push_back(testing::read_text(file.parent_path() / name));
  }
  return out;
}

// A record the engine can't use at start costs neither a kept version nor what the
// record held: the files it may name stay, at that start and every later one, it is set
// aside where no later save or later damage replaces it, and putting it back brings the
// rollback back.
TEST(AppImageDelivery, AnUnusableRecordIsSetAsideAndEveryKeptCopyStays) {
  struct Row {
    const char* what;
    const char* file;
    // Damages the file in place and gives the bytes it then holds.
    std::function<std::string(const fs::path&)> damage;
    bool needs_unprivileged = false;  // root reads whatever the mode says
  };
  auto rewrite = [](std::function<std::string(std::string)> change) {
    return [change](const fs::path& file) {
      std::string bytes = change(testing::read_text(file));
      testing::write_text(file, bytes);
      return bytes;
    };
  };
  const Row rows[] = {
      {"an empty library", "library.json", rewrite([](std::string) { return std::string(); })},
      {"a library cut in half", "library.json",
       rewrite([](std::string text) { return text.substr(0, text.size() / 2); })},
      {"a library of NUL bytes", "library.json",
       rewrite([](std::string text) { return std::string(text.size(), '\0'); })},
      {"a library of the wrong shape", "library.json", rewrite([](std::string text) { return "[" + text + "]"; })},
      {"settings without read permission", "settings.json",
       [](const fs::path& file) {
         std::string bytes = testing::read_text(file);
         fs::permissions(file, fs::perms::none);
         return bytes;
       },
       true},
      {"settings over their size limit", "settings.json",
       rewrite([](std::string text) { return text + std::string(zembrot::kSmallFileLimit, ' '); })},
  };
  // A row of its own, so that a failed assertion ends only its row.
  auto run = [](const Row& row) {
    Machine m;
    catalog::Listing newer;
    ASSERT_NO_FATAL_FAILURE(m.install_then_update(newer));
    PelloSettings mine;
    mine.automaticUpdates = false;
    m.engine->setSettings(mine);

    const bool library = std::string_view(row.file) == "library.json";
    const fs::path file = m.data() / row.file;
    const std::string library_text = testing::read_text(m.data() / "library.json");
    // What must outlive the damage: the installed app, every kept copy and, when the
    // library is lost, what a change record in it may have named under staging.
    std::map<fs::path, std::string> lasting = files_under(m.data() / "backups");
    ASSERT_FALSE(lasting.empty());
    lasting[m.installed()] = m.fixture.appimage("foo", "2.0.0");
    if (library) {
      const fs::path unpacked = m.data() / "staging" / "foo" / "3.0.0" / "Foo.AppImage";
      fs::create_directories(unpacked.parent_path());
      testing::write_text(unpacked, m.fixture.appimage("foo", "3.0.0"));
      lasting[unpacked] = m.fixture.appimage("foo", "3.0.0");
    }

    std::vector<std::string> damaged;
    for (int round = 1; round <= 2; ++round) {
      m.engine.reset();
      damaged.push_back(row.damage(file));
      // The start that finds the damage, then ordinary starts on the record that replaced
      // it: none of them may cost what the set-aside record names.
      for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE("damage " + std::to_string(round) + ", start " + std::to_string(start));
        m.start(newer);
        // A save of the record that replaced it must not reach the copy.
        m.engine->setAppSettings("foo", std::nullopt, true);
        for (const auto& [path, bytes] : lasting) {
          ASSERT_TRUE(fs::exists(path)) << path << " was removed";
          EXPECT_EQ(testing::read_text(path), bytes) << path;
        }
        std::vector<std::string> copies = set_aside_copies(file);
        ASSERT_EQ(copies.size(), damaged.size());
        for (std::size_t i = 0; i < copies.size(); ++i)
          EXPECT_TRUE(copies[i] == damaged[i]) << "set-aside copy " << i + 1 << " holds other bytes";
      }
    }

    m.engine.reset();
    if (library) testing::write_text(file, library_text);
    m.start(newer);
    m.reseed(newer);
    Result rolled = m.roll_back();
    ASSERT_EQ(rolled, Result(engine::outcome::rolledBack{"1.0.0"}))
        << (rolled ? "" : rolled.error().message());
    EXPECT_EQ(testing::read_text(m.installed()), m.fixture.appimage("foo", "1.0.0"));
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.needs_unprivileged && ::geteuid() == 0) continue;  // the unprivileged run has it
    run(row);
  }
}

// A kept version whose copy is gone offers no rollback: a start forgets it, and a rollback
// asked after it went while the engine ran says that the copy is missing.
TEST(AppImageDelivery, AKeptVersionWhoseCopyIsGoneOffersNoRollback) {
  enum class Gone { never, before_the_start, while_the_engine_runs };
  struct Row {
    const char* what;
    Gone gone;
    std::function<fs::path(const fs::path& kept)> removed;  // what goes, of the kept copy
    std::optional<std::string> previous;                    // as the snapshot shows it
    std::string rollback;                                   // "rolledBack" or the error's message
  };
  auto the_copy = [](const fs::path& kept) { return kept; };
  auto its_folder = [](const fs::path& kept) { return kept.parent_path(); };
  const Row rows[] = {
      {"the copy stays", Gone::never, the_copy, "1.0.0", "rolledBack"},
      {"the copy goes before a start", Gone::before_the_start, the_copy, std::nullopt,
       "nothing to roll back to for foo"},
      {"its version's folder goes before a start", Gone::before_the_start, its_folder, std::nullopt,
       "nothing to roll back to for foo"},
      {"the copy goes while the engine runs", Gone::while_the_engine_runs, the_copy, "1.0.0",
       "install failed: the kept copy is missing"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Machine m;
    catalog::Listing newer;
    ASSERT_NO_FATAL_FAILURE(m.install_then_update(newer));
    const fs::path removed = row.removed(m.receipt()->previous->path);

    if (row.gone == Gone::before_the_start) {
      m.engine.reset();
      fs::remove_all(removed);
    }
    m.start(newer);
    m.reseed(newer);
    if (row.gone == Gone::while_the_engine_runs) fs::remove_all(removed);
    Snapshot snapshot = m.engine->snapshot();
    const AppView* app = m.view(snapshot);
    ASSERT_TRUE(app && app->installed);
    EXPECT_EQ(app->installed->previousVersion, row.previous);

    Result rolled = m.roll_back();
    EXPECT_EQ(rolled ? "rolledBack" : rolled.error().message(), row.rollback);
    EXPECT_EQ(testing::read_text(m.installed()),
              m.fixture.appimage("foo", row.rollback == "rolledBack" ? "1.0.0" : "2.0.0"));
  }
}

}  // namespace
}  // namespace pello

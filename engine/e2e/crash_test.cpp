// Install, update and rollback of an AppImage, through the public header against the
// development backend, with the engine's process killed just before its K-th file change,
// with its disk full from the K-th change on, or with the engine released at a random
// moment of the operation; once with every folder on one file system and once with the
// Applications folder on a file system of its own. After each run: a restart on the same
// folders and one check must show versions that match the bytes on disk, a backup with
// the bytes of every previous version, nothing left behind that no record names; and the
// next update or rollback must work and match again.
//
// CI tries a sample of the K of each sweep; PELLO_CRASH_EVERY=1 tries every K (the
// download's writes are always sampled: each is the same step).

#include <gtest/gtest.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>

#include "pello/engine.h"
#include "support/story.h"

extern char** environ;

namespace pello::e2e {
const char* crash_driver_program();
const char* crash_shim_library();
}  // namespace pello::e2e

namespace pello {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::read_file_text;

enum class CrashOp { install, update, rollback };
enum class CrashMode { kill, full, quit };

const char* crash_op_name(CrashOp op) {
  switch (op) {
    case CrashOp::install: return "install";
    case CrashOp::update: return "update";
    case CrashOp::rollback: return "rollback";
  }
  return "";
}

struct CrashRun {
  int status = -1;  // the exit status, or -signal
  std::string out;
};

// Runs `argv` with `extra` added to the environment; its standard output collected.
CrashRun crash_spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra) {
  std::vector<std::string> env_text(extra);
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  std::vector<char*> env;
  for (std::string& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  std::vector<std::string> args_text(argv);
  std::vector<char*> args;
  for (std::string& a : args_text) args.push_back(a.data());
  args.push_back(nullptr);
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  int started = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  CrashRun run;
  if (started != 0) {
    ::close(out[0]);
    return run;
  }
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    run.out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  return run;
}

void crash_copy_tree(const fs::path& from, const fs::path& to) {
  // Times kept: the engine knows its files by size and modification time.
  fs::create_directories(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks |
                         fs::copy_options::overwrite_existing);
  for (const auto& entry : fs::recursive_directory_iterator(from)) {
    fs::path target = to / fs::relative(entry.path(), from);
    if (!entry.is_symlink()) fs::last_write_time(target, fs::last_write_time(entry.path()));
  }
}

// Empties a folder; the Applications folder in it (a mount point, maybe) is emptied too,
// never removed.
void crash_clear(const fs::path& folder) {
  fs::create_directories(folder);
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename() == "Applications")
      crash_clear(entry.path());
    else
      fs::remove_all(entry.path());
  }
}

// Every file, link and empty folder under `folder`, relative to it.
std::set<std::string> crash_files_under(const fs::path& folder) {
  std::set<std::string> out;
  std::error_code ec;
  if (!fs::exists(folder, ec)) return out;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (!it->is_directory(ec) || it->is_symlink(ec) || fs::is_empty(it->path(), ec))
      out.insert(fs::relative(it->path(), folder).string());
  return out;
}

struct CrashWorld {
  e2e::Story s;
  std::unique_ptr<zembrot::testing::DevBackendProcess> server;
  std::string full_catalog;
  fs::path bases = s.root / "bases";
  bool two_fs = false;
  const std::string id = "atlas";
  std::string name;

  // The story's folders as one operation finds them.
  std::vector<fs::path> folders() const { return {s.data, s.home, s.xdg, s.handshake}; }

  fs::path app_file() const { return s.app_file(name); }
  fs::path desktop_entry() const { return s.xdg / "applications" / ("com.zembrot." + id + ".desktop"); }
  std::string artifact(const std::string& version) const {
    return read_file_text(s.backend_dir / "artifacts" / (name + "-" + version + ".AppImage"));
  }

  // The environment that makes the shim count (and fault) the driver's file changes.
  std::vector<std::string> counting() const {
    return {"PELLO_CRASH_ROOT=" + s.root.string(), "LD_PRELOAD=" + std::string(e2e::crash_shim_library())};
  }

  CrashRun driver(std::vector<std::string> args, std::vector<std::string> env = {}) const {
    args.insert(args.begin(), {e2e::crash_driver_program(), s.root.string(), server->origin()});
    env.push_back("ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0");
    return crash_spawn(args, env);
  }

  void save_base(const std::string& base) const {
    fs::remove_all(bases / base);
    for (const fs::path& folder : folders()) crash_copy_tree(folder, bases / base / folder.filename());
  }
  void restore_base(const std::string& base) const {
    for (const fs::path& folder : folders()) {
      crash_clear(folder);
      crash_copy_tree(bases / base / folder.filename(), folder);
    }
  }
};

// What a restart and one check show, against the bytes on disk; empty when all agree.
std::vector<std::string> crash_problems(const CrashWorld& w, const Snapshot& snap) {
  std::vector<std::string> out;
  const AppView* app = e2e::app_view(snap, w.id);
  if (!app) return {"the app isn't listed"};
  nlohmann::json library = nlohmann::json::parse(read_file_text(w.s.data / "library.json"), nullptr, false);
  if (library.is_discarded()) return {"library.json doesn't parse"};
  const nlohmann::json* receipt =
      library["receipts"].contains(w.id) ? &library["receipts"][w.id] : nullptr;
  std::set<std::string> referenced_staging, referenced_backups;
  if (fs::exists(w.app_file())) {
    if (!app->installed) {
      out.push_back("a copy is on disk but the app shows as not installed");
    } else {
      if (!app->installed->managed) out.push_back("the copy on disk isn't managed");
      // The desktop shows the app only through its entry.
      const std::string entry = read_file_text(w.desktop_entry());
      if (entry.find("\nTryExec=" + w.app_file().string() + "\n") == std::string::npos)
        out.push_back("no desktop entry names the copy on disk");
      if (app->installed->version.empty() || read_file_text(w.app_file()) != w.artifact(app->installed->version))
        out.push_back("the copy on disk isn't version '" + app->installed->version + "'");
    }
  } else if (app->installed) {
    out.push_back("shown installed, nothing on disk");
  }
  if (app->installed && app->installed->stagedVersion) {
    if (!receipt || (*receipt)["staged"].is_null())
      out.push_back("a staged version without a staged record");
    else if (std::string path = (*receipt)["staged"]["path"];
             read_file_text(path) != w.artifact(*app->installed->stagedVersion))
      out.push_back("the staged copy isn't version " + *app->installed->stagedVersion);
    else
      referenced_staging.insert(fs::relative(path, w.s.data / "staging").string());
  }
  if (app->installed && app->installed->previousVersion) {
    if (!receipt || (*receipt)["previous"].is_null())
      out.push_back("a previous version without a backup record");
    else if (std::string path = (*receipt)["previous"]["path"];
             read_file_text(path) != w.artifact(*app->installed->previousVersion))
      out.push_back("the backup isn't version " + *app->installed->previousVersion);
    else
      referenced_backups.insert(fs::relative(path, w.s.data / "backups").string());
  }
  // Nothing that no record names.
  for (const std::string& f : crash_files_under(w.s.data / "downloads")) out.push_back("left: downloads/" + f);
  for (const std::string& f : crash_files_under(w.s.data / "staging"))
    if (!referenced_staging.contains(f)) out.push_back("left: staging/" + f);
  for (const std::string& f : crash_files_under(w.s.data / "backups"))
    if (!referenced_backups.contains(f)) out.push_back("left: backups/" + f);
  for (const std::string& f : crash_files_under(w.s.home / "Applications"))
    if (f != w.app_file().filename().string()) out.push_back("left: Applications/" + f);
  for (const fs::path& folder : {w.s.data, w.s.xdg / "applications", w.s.handshake})
    for (const std::string& f : crash_files_under(folder))
      if (f.ends_with(".tmp")) out.push_back("left: " + (folder / f).string());
  return out;
}

// The operation's final event, as the driver prints it.
std::string crash_final(PelloEngine& engine, const std::string& id) {
  for (auto until = std::chrono::steady_clock::now() + 120s; std::chrono::steady_clock::now() < until;) {
    std::optional<PelloEvent> next = engine.nextEvent(500);
    if (!next) continue;
    if (const auto* e = std::get_if<event::installed>(&*next); e && e->productId == id) return "installed";
    if (const auto* e = std::get_if<event::updated>(&*next); e && e->productId == id) return "updated";
    if (const auto* e = std::get_if<event::rolledBack>(&*next); e && e->productId == id) return "rolledBack";
    if (const auto* e = std::get_if<event::staged>(&*next); e && e->productId == id) return "staged";
    if (const auto* e = std::get_if<event::failed>(&*next); e && e->productId == id) return "failed " + e->message;
  }
  return "nothing";
}

// Waits until the engine is quiet; after a check has been seen running when `check`.
bool crash_settle(PelloEngine& engine, bool check) {
  bool seen = !check;
  for (auto until = std::chrono::steady_clock::now() + 120s; std::chrono::steady_clock::now() < until;) {
    (void)engine.nextEvent(200);
    Snapshot snap = engine.snapshot();
    seen |= snap.updates.checking;
    if (seen && e2e::quiet(snap)) return true;
  }
  return false;
}

// Restarts on the folders, checks, compares; then runs the next update, rollback or
// install and compares again. Returns the problems found.
std::vector<std::string> crash_restart_and_go_on(const CrashWorld& w) {
  std::vector<std::string> problems;
  auto engine = std::make_unique<PelloEngine>(w.s.config(w.server->origin()));
  engine->setConditions(SystemConditions{.metered = false, .onBattery = false});
  // A check without automatic updates: the next operation is the test's.
  engine->accountChanged();
  if (!crash_settle(*engine, true)) return {"the check after the restart didn't end"};
  problems = crash_problems(w, engine->snapshot());
  if (!problems.empty()) return problems;
  const Snapshot snap = engine->snapshot();
  const AppView* app = e2e::app_view(snap, w.id);
  std::string expected;
  if (!app->installed) {
    engine->install(w.id);
    expected = "installed";
  } else if (app->installed->previousVersion) {
    engine->rollback(w.id);
    expected = "rolledBack";
  } else if (app->available) {
    engine->update(w.id);
    expected = "updated";
  } else {
    return {};
  }
  std::string outcome = crash_final(*engine, w.id);
  if (outcome != expected) return {"the next operation: " + outcome + " instead of " + expected};
  if (!crash_settle(*engine, false)) return {"the next operation didn't settle"};
  for (std::string& p : crash_problems(w, engine->snapshot())) problems.push_back("after the next operation: " + p);
  return problems;
}

// Serves the demo and saves the state each operation starts from: the catalog known
// (install), 1.0.0 installed with 2.0.0 offered (update), 2.0.0 installed with 1.0.0
// kept (rollback).
void crash_make_bases(CrashWorld& w) {
  ASSERT_NO_THROW(w.s.make_demo());
  w.full_catalog = read_file_text(w.s.backend_dir / "catalog-linux-beta.json");
  nlohmann::ordered_json first = nlohmann::ordered_json::parse(w.full_catalog);
  for (auto& app : first["apps"]) {
    nlohmann::ordered_json kept = nlohmann::ordered_json::array();
    for (auto& release : app["releases"])
      if (release["version"] == "1.0.0") kept.push_back(release);
    app["releases"] = kept;
  }
  ASSERT_EQ(first["apps"][0]["id"], w.id);
  w.name = first["apps"][0]["name"];
  e2e::publish(w.s.backend_dir / "catalog-linux-beta.json", first.dump(2));
  w.server = w.s.serve();

  ASSERT_EQ(w.driver({"check"}).status, 0);
  w.save_base("install");
  ASSERT_EQ(w.driver({"install", w.id}).out, "installed 1.0.0\n");
  e2e::publish(w.s.backend_dir / "catalog-linux-beta.json", w.full_catalog);
  ASSERT_EQ(w.driver({"check"}).status, 0);
  w.save_base("update");
  ASSERT_EQ(w.driver({"update", w.id}).out, "updated 2.0.0\n");
  w.save_base("rollback");
}

// The Applications folder on a file system of its own, in a mount namespace made while
// this process still has one thread; false where that can't be done (not root).
bool crash_can_mount() {
  return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

struct CrashCall {
  std::string kind;
  std::string path;
};

std::vector<CrashCall> crash_calls(const fs::path& log) {
  std::vector<CrashCall> out;
  std::istringstream lines(read_file_text(log));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    long n = 0;
    CrashCall call;
    words >> n >> call.kind;
    std::getline(words, call.path);
    if (!call.path.empty() && call.path.front() == ' ') call.path.erase(0, 1);
    out.push_back(std::move(call));
  }
  return out;
}

// Which K to try: every call, or a spread sample of them, except that of the download's
// writes (one step repeated) only the first, a middle and the last are ever tried.
std::vector<std::size_t> crash_choose(const std::vector<CrashCall>& calls, bool every, std::mt19937& random) {
  std::vector<std::size_t> others, download;
  for (std::size_t k = 1; k <= calls.size(); ++k) {
    const CrashCall& call = calls[k - 1];
    (call.kind == "write" && call.path.find("/data/downloads/") != std::string::npos ? download : others)
        .push_back(k);
  }
  std::set<std::size_t> chosen;
  if (!download.empty()) {
    chosen.insert(download.front());
    chosen.insert(download.back());
    if (every) chosen.insert(download[download.size() / 2]);
  }
#if defined(__SANITIZE_ADDRESS__)
  // Every run is several times slower under the sanitizers: half the sample there.
  constexpr std::size_t spread = 5;
#else
  constexpr std::size_t spread = 10;
#endif
  if (every || others.size() <= spread + 2) {
    chosen.insert(others.begin(), others.end());
  } else {
    // More from spread-out strides, starting at a random offset, with the first and last.
    chosen.insert(others.front());
    chosen.insert(others.back());
    std::size_t stride = others.size() / spread;
    for (std::size_t i = random() % stride; i < others.size(); i += stride) chosen.insert(others[i]);
  }
  return {chosen.begin(), chosen.end()};
}

TEST(Crash, InstallUpdateAndRollbackSurviveAKillAFullDiskAndAQuit) {
  // The Applications folder on a file system of its own needs a mount namespace, made
  // while this process still has one thread.
  const bool can_mount = crash_can_mount();
  const char* every_env = ::getenv("PELLO_CRASH_EVERY");
  const bool every = every_env && std::string(every_env) == "1";
  const unsigned seed = std::random_device()();
  std::mt19937 random(seed);
  std::cout << "crash test: seed " << seed << (every ? ", every K" : ", a sample of K") << std::endl;

  CrashWorld w;
  ASSERT_NO_FATAL_FAILURE(crash_make_bases(w));

  const fs::path log = w.s.root / "calls.log";
  const std::vector<std::string> counting = w.counting();
  std::map<std::string, int> runs;
  for (bool two_fs : {false, true}) {
    if (two_fs) {
      if (!can_mount) {
        std::cout << "crash test: no mount namespace here (not root?), one file system only" << std::endl;
        break;
      }
      crash_clear(w.s.home / "Applications");
      ASSERT_EQ(::mount("tmpfs", (w.s.home / "Applications").c_str(), "tmpfs", 0, "size=64m"), 0);
    }
    for (CrashOp op : {CrashOp::install, CrashOp::update, CrashOp::rollback}) {
      const std::string base = crash_op_name(op);
      const std::string sweep = base + (two_fs ? ", two file systems" : ", one file system");
      // A run without faults counts the calls and times the operation.
      w.restore_base(base);
      fs::remove(log);
      std::vector<std::string> env = counting;
      env.push_back("PELLO_CRASH_LOG=" + log.string());
      auto started = std::chrono::steady_clock::now();
      CrashRun clean = w.driver({base, w.id}, env);
      auto took = std::chrono::steady_clock::now() - started;
      ASSERT_EQ(clean.status, 0) << sweep;
      const std::vector<CrashCall> calls = crash_calls(log);
      ASSERT_FALSE(calls.empty()) << sweep;

      auto one = [&](const std::string& what, std::vector<std::string> args, std::vector<std::string> extra) {
        w.restore_base(base);
        CrashRun run = w.driver(std::move(args), std::move(extra));
        std::vector<std::string> problems = crash_restart_and_go_on(w);
        ++runs[sweep];
        if (problems.empty()) return;
        std::string text;
        for (const std::string& p : problems) text += "\n  " + p;
        ADD_FAILURE() << sweep << ", " << what << " (driver: " << run.status << " " << run.out << "):" << text;
      };
      for (std::size_t k : crash_choose(calls, every, random)) {
        const CrashCall& call = calls[k - 1];
        std::vector<std::string> kill = counting, full = counting;
        kill.push_back("PELLO_CRASH_KILL_AT=" + std::to_string(k));
        full.push_back("PELLO_CRASH_FULL_AT=" + std::to_string(k));
        one("killed before call " + std::to_string(k) + " " + call.kind + " " + call.path, {base, w.id}, kill);
        one("disk full from call " + std::to_string(k) + " " + call.kind + " " + call.path, {base, w.id}, full);
      }
      const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
      for (int i = 0; i < (every ? 12 : 3); ++i) {
        std::string after = std::to_string(random() % static_cast<unsigned>(micros + 1));
        one("released after " + after + " µs", {base, w.id, after}, {});
      }
    }
    if (two_fs) ::umount2((w.s.home / "Applications").c_str(), MNT_DETACH);
  }
  for (const auto& [sweep, count] : runs) std::cout << "crash test: " << sweep << ": " << count << " runs" << std::endl;
}

// The versions whose bytes lie in the Applications folder or among the backups.
std::set<std::string> crash_versions_on_disk(const CrashWorld& w) {
  std::set<std::string> out;
  for (const fs::path& folder : {w.s.home / "Applications", w.s.data / "backups"}) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (!it->is_regular_file(ec)) continue;
      const std::string bytes = read_file_text(it->path());
      for (const char* version : {"1.0.0", "2.0.0"})
        if (bytes == w.artifact(version)) out.insert(version);
    }
  }
  return out;
}

std::string crash_joined(const std::set<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
  return "{" + out + "}";
}

TEST(Crash, AFolderFlushThatFailsAfterTheMoveKeepsEveryVersionAndTheRecordsTrue) {
  const bool can_mount = crash_can_mount();
  CrashWorld w;
  ASSERT_NO_FATAL_FAILURE(crash_make_bases(w));
  struct Case {
    bool two_fs;
    CrashOp op;
    std::string outcome;             // the driver's line: the copy went in
    std::set<std::string> versions;  // on disk afterwards: a rollback keeps no copy of what it took out
  };
  const Case cases[] = {
      {false, CrashOp::update, "updated 2.0.0\n", {"1.0.0", "2.0.0"}},
      {false, CrashOp::rollback, "rolledBack 1.0.0\n", {"1.0.0"}},
      {true, CrashOp::update, "updated 2.0.0\n", {"1.0.0", "2.0.0"}},
      {true, CrashOp::rollback, "rolledBack 1.0.0\n", {"1.0.0"}},
  };
  const fs::path applications = w.s.home / "Applications";
  bool mounted = false;
  for (const Case& c : cases) {
    if (c.two_fs && !mounted) {
      if (!can_mount) {
        std::cout << "crash test: no mount namespace here (not root?), one file system only" << std::endl;
        break;
      }
      crash_clear(applications);
      ASSERT_EQ(::mount("tmpfs", applications.c_str(), "tmpfs", 0, "size=64m"), 0);
      mounted = true;
    }
    const std::string base = crash_op_name(c.op);
    const std::string what = base + (c.two_fs ? ", two file systems" : ", one file system");
    w.restore_base(base);
    const std::set<std::string> before = crash_versions_on_disk(w);
    std::vector<std::string> env = w.counting();
    env.push_back("PELLO_CRASH_FLUSH_FAILS=" + applications.string());
    CrashRun run = w.driver({base, w.id}, env);
    EXPECT_EQ(run.out, c.outcome) << what;
    const std::set<std::string> after = crash_versions_on_disk(w);
    EXPECT_EQ(after, c.versions) << what << ": on disk before " << crash_joined(before) << ", after "
                                 << crash_joined(after);
    std::string text;
    for (const std::string& p : crash_restart_and_go_on(w)) text += "\n  " + p;
    EXPECT_EQ(text, "") << what;
  }
  if (mounted) ::umount2(applications.c_str(), MNT_DETACH);
}

TEST(Crash, AnAppPutInPlaceWithoutItsDesktopEntryGetsOneAtTheRestart) {
  CrashWorld w;
  ASSERT_NO_FATAL_FAILURE(crash_make_bases(w));
  const std::string entry_name = "com.zembrot." + w.id + ".desktop";
  const fs::path log = w.s.root / "calls.log";
  // The first call naming the entry comes right after the app's rename into place.
  w.restore_base("install");
  fs::remove(log);
  std::vector<std::string> logging = w.counting();
  logging.push_back("PELLO_CRASH_LOG=" + log.string());
  ASSERT_TRUE(w.driver({"install", w.id}, logging).out.starts_with("installed "));
  const std::vector<CrashCall> calls = crash_calls(log);
  auto first = std::find_if(calls.begin(), calls.end(),
                            [&](const CrashCall& call) { return call.path.find(entry_name) != std::string::npos; });
  ASSERT_NE(first, calls.end());
  const std::string k = std::to_string(first - calls.begin() + 1);

  struct Case {
    std::string what;
    std::string fault;
  };
  const Case cases[] = {
      {"killed before the entry's first call", "PELLO_CRASH_KILL_NAMING=" + entry_name},
      {"disk full from the entry's first call", "PELLO_CRASH_FULL_AT=" + k},
  };
  for (const Case& c : cases) {
    w.restore_base("install");
    std::vector<std::string> env = w.counting();
    env.push_back(c.fault);
    CrashRun run = w.driver({"install", w.id}, env);
    ASSERT_TRUE(fs::exists(w.app_file())) << c.what << " (driver: " << run.status << " " << run.out << ")";
    std::string text;
    for (const std::string& p : crash_restart_and_go_on(w)) text += "\n  " + p;
    EXPECT_EQ(text, "") << c.what << " (driver: " << run.status << " " << run.out << ")";
  }
}

// Whether `path` is `folder` or lies inside it.
bool crash_within(const std::string& path, const std::string& folder) {
  return path == folder || path.starts_with(folder + "/");
}

TEST(Crash, NewFoldersAndAModeReachTheDiskBeforeAnythingReliesOnThem) {
  CrashWorld w;
  ASSERT_NO_FATAL_FAILURE(crash_make_bases(w));
  const fs::path log = w.s.root / "calls.log";
  for (CrashOp op : {CrashOp::install, CrashOp::update, CrashOp::rollback}) {
    const std::string base = crash_op_name(op);
    w.restore_base(base);
    fs::remove(log);
    std::vector<std::string> env = w.counting();
    env.push_back("PELLO_CRASH_LOG=" + log.string());
    ASSERT_EQ(w.driver({base, w.id}, env).status, 0) << base;
    const std::vector<CrashCall> calls = crash_calls(log);
    ASSERT_FALSE(calls.empty()) << base;
    const auto named = [](const CrashCall& call, std::initializer_list<std::string_view> kinds) {
      return std::find(kinds.begin(), kinds.end(), call.kind) != kinds.end();
    };
    // The first call after call `i` that flushes `flushed`, or that relies on what call
    // `i` did: its number (1-based) and whether it flushes.
    const auto next = [&](std::size_t i, const std::string& flushed, auto relies) -> std::pair<std::size_t, bool> {
      for (std::size_t j = i + 1; j < calls.size(); ++j) {
        if (named(calls[j], {"fsync"}) && calls[j].path == flushed) return {j + 1, true};
        if (relies(calls[j])) return {j + 1, false};
      }
      return {0, false};
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const CrashCall& call = calls[i];
      const std::string at = base + ", call " + std::to_string(i + 1) + " " + call.kind + " " + call.path;
      if (named(call, {"mkdir", "mkdirat"})) {
        // A folder made: its name is flushed into its parent before a file is renamed or
        // linked into it.
        auto [j, flushed] = next(i, fs::path(call.path).parent_path().string(), [&](const CrashCall& later) {
          return named(later, {"rename", "renameat", "renameat2", "link", "linkat"}) && later.path != call.path &&
                 crash_within(later.path, call.path);
        });
        EXPECT_TRUE(flushed || j == 0) << at << ": relied on by call " << j << " " << calls[j - 1].kind << " "
                                       << calls[j - 1].path << " before its parent is flushed";
      } else if (named(call, {"chmod", "fchmod", "fchmodat"})) {
        // A mode set: the file is flushed with it before anything is renamed.
        auto [j, flushed] = next(i, call.path, [&](const CrashCall& later) {
          return named(later, {"rename", "renameat", "renameat2"});
        });
        EXPECT_TRUE(flushed) << at << ": not flushed before "
                             << (j == 0 ? std::string("the end") : "call " + std::to_string(j) + " " +
                                                                       calls[j - 1].kind + " " + calls[j - 1].path);
      }
    }
  }
}

}  // namespace
}  // namespace pello

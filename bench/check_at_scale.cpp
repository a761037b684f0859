// A check at scale: catalogs of 10, 100 and 1,000 apps served by the development
// backend, nothing installed, checked through the engine's public header. Prints the CPU
// one check costs the process (and the children it runs, the package queries), and how
// long `snapshot()` waits on a check: asked from another thread without pause, first
// with the engine idle (what a snapshot of that size costs by itself), then in a second
// round of checks, where a call's wait is the time its thread slept in it.
// While that reader runs it is the only caller of snapshot(): two readers would wait
// for each other, not for a check. Targets at 1,000 apps: at most 100 ms of the
// process's CPU per check, and no snapshot() wait longer than 1 ms.
//
//   bench_check_at_scale [checks per size]   (5 by default)

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "bench_program.h"
#include "dev_backend_process.h"
#include "engine_check.h"
#include "pello/engine.h"

namespace pello::bench_programs {
const char* dev_backend_program();
}  // namespace pello::bench_programs

namespace {

using namespace pello;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* const kUsage =
    "usage: bench_check_at_scale [CHECKS]   (checks per catalog size, 5 by default)\n";

void fail(const std::string& message) {
  std::fprintf(stderr, "bench_check_at_scale: %s\n", message.c_str());
  std::exit(1);
}

nlohmann::ordered_json listing(int index) {
  const std::string id = "app-" + std::to_string(index);
  nlohmann::ordered_json release{
      {"id", "rel_" + id},
      {"version", "1.0.0"},
      {"build", "100"},
      {"channel", "stable"},
      {"releasedAt", 1700000000 + index},
      {"minimumOS", ""},
      {"artifact",
       {{"url", "/artifacts/" + id + ".AppImage"}, {"size", 1000}, {"fileName", id + ".AppImage"},
        {"format", "appimage"}}},
      {"signature", {{"scheme", "minisign"}, {"value", "untrusted comment: none"}}},
      {"notes", "Fixes."},
      {"notesLocale", nullptr}};
  return {{"id", id},
          {"name", "App " + std::to_string(index)},
          {"tagline", "Number " + std::to_string(index)},
          {"category", "utilities"},
          {"status", "available"},
          {"listed", true},
          {"accent", "#336699"},
          {"website", "https://zembrot.example/" + id},
          {"platform",
           {{"identifier", "com.zembrot." + id},
            {"minimumOS", ""},
            {"distribution", nlohmann::ordered_json::array()},
            {"pelloInstallable", true},
            {"listingUrl", nullptr}}},
          {"icon", nullptr},
          {"screenshots", nlohmann::ordered_json::array()},
          {"releases", nlohmann::ordered_json::array({release})}};
}

void write_catalog(const fs::path& root, int apps) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (int i = 0; i < apps; ++i) list.push_back(listing(i));
  nlohmann::ordered_json catalog{{"platform", "linux"}, {"channel", "beta"}, {"bucket", nullptr},
                                 {"locale", "en"},      {"pello", nullptr},  {"apps", list}};
  fs::create_directories(root / "artifacts");
  std::ofstream(root / "catalog-linux-beta.json", std::ios::binary | std::ios::trunc) << catalog.dump(2);
}

struct Cpu {
  double self = 0, children = 0;  // seconds
};
Cpu cpu_now() {
  auto seconds = [](const rusage& u) {
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  };
  rusage self{}, children{};
  ::getrusage(RUSAGE_SELF, &self);
  ::getrusage(RUSAGE_CHILDREN, &children);
  return {seconds(self), seconds(children)};
}

// Runs one check to its end.
void check(pello::PelloEngine& engine) {
  if (!bench_support::check_to_end(engine, std::chrono::seconds(120))) fail("the check didn't end");
}

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// This thread's time on a processor, in a run queue, and how often it gave up its
// processor to wait, so far. The time on a processor comes from the thread's CPU clock:
// the scheduler's own figure for it, in /proc/thread-self/schedstat, is brought up to
// date only at its next tick or switch, so it lags a running thread by up to a tick
// (several milliseconds). The time queued there is added when the thread gets a
// processor, so the running thread reading it sees it whole.
struct SchedulerTimes {
  double ran_ms = 0, queued_ms = 0;
  long waits = 0;
};
SchedulerTimes scheduler_times(int fd) {
  char text[128] = {};
  ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) fail("/proc/thread-self/schedstat can't be read");
  unsigned long long ran = 0, queued = 0;
  if (std::sscanf(text, "%llu %llu", &ran, &queued) != 2) fail("/proc/thread-self/schedstat reads otherwise");
  timespec cpu{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return {static_cast<double>(cpu.tv_sec) * 1e3 + static_cast<double>(cpu.tv_nsec) / 1e6,
          static_cast<double>(queued) / 1e6, usage.ru_nvcsw};
}

// What the reader saw of its snapshot() calls, in milliseconds: how long each took, and
// for a call whose thread gave up its processor to wait (the state lock held elsewhere
// is the one thing snapshot() waits for), how much of the call it was neither running
// nor queued for a processor. On a busy machine the first also holds the reader's own
// turns in the run queue; the second doesn't. A call that never gave up its processor
// waited for nothing: on a virtual machine its wall time can still hold time the host
// gave the processor to others, which is no wait on a check.
struct Calls {
  std::vector<double> took, blocked;
  long calls_that_waited = 0;
};

// Calls snapshot() without pause on a thread of its own, keeping how long each call took
// and whether the last one showed a check under way.
class Reader {
 public:
  explicit Reader(PelloEngine& engine) : engine_(engine), thread_([this] { run(); }) {}
  ~Reader() { stop(); }

  // Ends the reading.
  Calls stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    return std::move(calls_);
  }

  // Whether a snapshot begun after this call shows a check under way.
  bool checking_now() {
    const unsigned long long begun = started_.load();
    while (finished_.load() <= begun) std::this_thread::sleep_for(std::chrono::microseconds(100));
    return checking_.load();
  }

 private:
  void run() {
    int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("/proc/thread-self/schedstat can't be opened");
    while (!done_.load()) {
      ++started_;
      SchedulerTimes before = scheduler_times(fd);
      auto start = Clock::now();
      Snapshot snapshot = engine_.snapshot();
      const double took = milliseconds(Clock::now() - start);
      SchedulerTimes after = scheduler_times(fd);
      calls_.took.push_back(took);
      double blocked = 0;
      if (after.waits != before.waits) {
        ++calls_.calls_that_waited;
        blocked = std::max(0.0, took - (after.ran_ms - before.ran_ms) - (after.queued_ms - before.queued_ms));
      }
      calls_.blocked.push_back(blocked);
      checking_ = snapshot.updates.checking;
      ++finished_;
    }
    ::close(fd);
  }

  PelloEngine& engine_;
  Calls calls_;
  std::atomic<bool> done_ = false;
  std::atomic<bool> checking_ = false;
  std::atomic<unsigned long long> started_ = 0, finished_ = 0;
  std::thread thread_;
};

// Runs one check to its end, learning of the end from the reader's snapshots.
void check_while_reading(PelloEngine& engine, Reader& reader) {
  engine.checkForUpdates();
  bool heard = false;
  auto until = Clock::now() + std::chrono::seconds(120);
  while (Clock::now() < until) {
    if (engine.nextEvent(50)) {
      heard = true;
      continue;
    }
    if (heard && !reader.checking_now()) return;
  }
  fail("the check didn't end");
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  bench_support::answer_help(argc, argv, kUsage);
  bench_support::refuse_unless(argc == 1 || (argc == 2 && bench_support::is_count(argv[1])), kUsage);
  const int checks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  fs::path folder = fs::current_path() / ("bench-check-" + std::to_string(::getpid()));
  bench_support::remove_at_end(folder);
  fs::remove_all(folder);
  for (const char* sub : {"home", "xdg", "handshake"}) fs::create_directories(folder / sub);
  ::setenv("HOME", (folder / "home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (folder / "xdg").c_str(), 1);
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    ::unsetenv(name);

  std::printf("%d checks per size; CPU per check of this process (and of the children it ran)\n", checks);
  for (int apps : {10, 100, 1000}) {
    const fs::path root = folder / ("backend-" + std::to_string(apps));
    write_catalog(root, apps);
    zembrot::testing::DevBackendProcess server(bench_programs::dev_backend_program(), {"--root", root.string()});
    PelloConfig config;
    config.apiUrl = server.origin();
    config.platform = Platform::linux;
    config.systemVersion = "12.0.0";
    config.locale = "en";
    config.dataDir = (folder / ("data-" + std::to_string(apps))).string();
    config.handshakeDir = (folder / "handshake").string();
    config.pelloVersion = "1.0.0";
    PelloEngine engine(config);
    check(engine);  // the first fetch and the files it writes aren't counted

    std::vector<double> self, children;
    for (int i = 0; i < checks; ++i) {
      Cpu before = cpu_now();
      check(engine);
      Cpu after = cpu_now();
      self.push_back(after.self - before.self);
      children.push_back(after.children - before.children);
    }
    // The waits in a second round: the reader's own CPU would count in the first. What a
    // snapshot of this size costs by itself is measured first, with nothing else going on.
    Calls idle;
    {
      Reader reader(engine);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      idle = reader.stop();
    }
    Calls busy;
    {
      Reader reader(engine);
      for (int i = 0; i < checks; ++i) check_while_reading(engine, reader);
      busy = reader.stop();
    }
    auto longest = [](const std::vector<double>& values) { return *std::max_element(values.begin(), values.end()); };
    std::sort(self.begin(), self.end());
    std::sort(children.begin(), children.end());
    std::printf("%4d apps: CPU per check min %.1f ms, median %.1f ms (children: median %.1f ms); snapshot() "
                "alone %.3f ms; longest snapshot() wait %.3f ms (%ld of %zu calls waited; idle %.3f ms; longest "
                "call while checking %.3f ms, run queue included)\n",
                apps, self.front() * 1e3, self[self.size() / 2] * 1e3, children[children.size() / 2] * 1e3,
                median(idle.took), longest(busy.blocked), busy.calls_that_waited, busy.took.size(),
                longest(idle.blocked), longest(busy.took));
  }
  std::printf("targets at 1000 apps: CPU per check <= 100 ms, longest snapshot() wait <= 1 ms\n");
  fs::remove_all(folder);
  return 0;
}

// A check at scale: catalogs of 10, 100 and 1,000 apps served by the development
// backend, nothing installed, checked through the engine's public header. Prints the CPU
// one check costs the process (and the children it runs, the package queries), and, in a
// second round of checks, the longest a `snapshot()` call took while they ran, asked
// from another thread without pause. Targets at 1,000 apps: at most 100 ms of the process's CPU per check, and
// no snapshot() wait longer than 1 ms.
//
//   bench_check_at_scale [checks per size]   (5 by default)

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

}  // namespace

int main(int argc, char** argv) {
  const int checks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  fs::path folder = fs::current_path() / ("bench-check-" + std::to_string(::getpid()));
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
    // The waits in a second round: the reader's own CPU would count in the first.
    std::atomic<bool> done = false;
    std::atomic<long long> longest_wait_ns = 0;
    std::thread reader([&] {
      while (!done.load()) {
        auto start = Clock::now();
        Snapshot snapshot = engine.snapshot();
        long long waited = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
        if (waited > longest_wait_ns.load()) longest_wait_ns = waited;
      }
    });
    for (int i = 0; i < checks; ++i) check(engine);
    done = true;
    reader.join();
    std::sort(self.begin(), self.end());
    std::sort(children.begin(), children.end());
    std::printf("%4d apps: CPU per check min %.1f ms, median %.1f ms (children: median %.1f ms); longest "
                "snapshot() wait %.3f ms\n",
                apps, self.front() * 1e3, self[self.size() / 2] * 1e3, children[children.size() / 2] * 1e3,
                static_cast<double>(longest_wait_ns.load()) / 1e6);
  }
  std::printf("targets at 1000 apps: CPU per check <= 100 ms, longest snapshot() wait <= 1 ms\n");
  fs::remove_all(folder);
  return 0;
}

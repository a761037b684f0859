// An update end to end: the development backend serves an AppImage-shaped release signed
// with minisign, and the engine, driven only through its public header, downloads,
// verifies and puts it in place. Timed from `update(id)` to the `updated` event against
// the same run's `curl -s -o` + `minisign -Vm` + `cp` of the same file on the same file
// system, the work a careful user would do by hand. Prints the ratio ours / their sum
// (target: at most 0.8: the tools read the file twice, the engine hashes it as it
// arrives) and the peak resident memory after a 64 MiB and after a larger
// update, which should differ by a few MiB at most.
//
//   bench_update_end_to_end [MiB]   (512 by default)

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench_program.h"
#include "dev_backend_process.h"
#include "engine_check.h"
#include "pello/engine.h"

namespace pello::bench_programs {
const char* dev_backend_program();
const char* stub_program();
}  // namespace pello::bench_programs

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* const kUsage = "usage: bench_update_end_to_end [MiB]   (512 by default, at least 64)\n";
using zembrot::testing::run_program_quietly;

void fail(const std::string& message) {
  std::fprintf(stderr, "bench_update_end_to_end: %s\n", message.c_str());
  std::exit(1);
}

void must_run(std::vector<std::string> argv) {
  std::string shown = argv[0];
  if (run_program_quietly(std::move(argv)) != 0) fail(shown + " failed");
}

double seconds_of(const std::vector<std::string>& argv) {
  auto start = Clock::now();
  must_run(argv);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double peak_rss_mib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void append_file(std::ofstream& out, const fs::path& from) {
  std::ifstream in(from, std::ios::binary);
  out << in.rdbuf();
}

// The stub runtime followed by an uncompressed squashfs image holding `mebibytes` of
// random bytes: the shape of an AppImage, at the size wanted.
void make_appimage(const fs::path& work, const fs::path& artifact, std::size_t mebibytes) {
  fs::path app_dir = work / "AppDir";
  fs::remove_all(app_dir);
  fs::create_directories(app_dir);
  {
    std::ofstream payload(app_dir / "payload.bin", std::ios::binary);
    std::mt19937_64 random(mebibytes);
    std::vector<std::uint64_t> block(1 << 17);
    for (std::size_t written = 0; written < (mebibytes << 20); written += block.size() * 8) {
      for (auto& word : block) word = random();
      payload.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
  }
  fs::path image = work / "image.sqfs";
  must_run({"/usr/bin/mksquashfs", app_dir.string(), image.string(), "-root-owned", "-noappend", "-mkfs-time", "0",
            "-noI", "-noD", "-noF", "-noX", "-quiet", "-no-progress"});
  std::ofstream out(artifact, std::ios::binary | std::ios::trunc);
  append_file(out, pello::bench_programs::stub_program());
  append_file(out, image);
  out.close();
  fs::remove(image);
  fs::remove_all(app_dir);
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Release {
  std::string version;
  std::size_t mebibytes;  // 0: a small one
};

class Backend {
 public:
  explicit Backend(fs::path root) : root_(std::move(root)) {
    fs::create_directories(root_ / "artifacts");
    must_run({"/usr/bin/minisign", "-G", "-W", "-f", "-p", (root_ / "key.pub").string(), "-s",
              (root_ / "key.sec").string()});
    write_catalog();
  }
  fs::path artifact(const std::string& version) const { return root_ / "artifacts" / ("Bench-" + version + ".AppImage"); }
  fs::path signature(const std::string& version) const { return artifact(version).string() + ".minisig"; }
  fs::path public_key() const { return root_ / "key.pub"; }
  const fs::path& root() const { return root_; }

  void publish(const Release& release) {
    fs::path file = artifact(release.version);
    make_appimage(root_, file, release.mebibytes);
    must_run({"/usr/bin/minisign", "-S", "-s", (root_ / "key.sec").string(), "-m", file.string(), "-x",
              signature(release.version).string(), "-t",
              "timestamp:1\tfile:" + file.filename().string() + "\tversion:" + release.version});
    nlohmann::ordered_json r{
        {"id", "rel_" + release.version},
        {"version", release.version},
        {"build", release.version},
        {"channel", "stable"},
        {"releasedAt", 1700000000 + static_cast<int>(releases_.size())},
        {"minimumOS", ""},
        {"artifact",
         {{"url", "/artifacts/" + file.filename().string()},
          {"size", fs::file_size(file)},
          {"fileName", file.filename().string()},
          {"format", "appimage"}}},
        {"signature", {{"scheme", "minisign"}, {"value", read_all(signature(release.version))}}},
        {"notes", nullptr},
        {"notesLocale", nullptr}};
    // Only the newest release stays listed: the older artifacts can go.
    for (const std::string& old : releases_) {
      fs::remove(artifact(old));
    }
    releases_ = {release.version};
    current_ = r;
    write_catalog();
  }

 private:
  void write_catalog() {
    nlohmann::ordered_json app{{"id", "bench"},
                               {"name", "Bench"},
                               {"tagline", "Measures updates"},
                               {"category", "utilities"},
                               {"status", "available"},
                               {"listed", true},
                               {"accent", "#336699"},
                               {"website", "https://zembrot.example/bench"},
                               {"platform",
                                {{"identifier", "com.zembrot.bench"},
                                 {"minimumOS", ""},
                                 {"distribution", nlohmann::ordered_json::array()},
                                 {"pelloInstallable", true},
                                 {"listingUrl", nullptr}}},
                               {"icon", nullptr},
                               {"screenshots", nlohmann::ordered_json::array()},
                               {"releases", current_.is_null() ? nlohmann::ordered_json::array()
                                                               : nlohmann::ordered_json::array({current_})}};
    nlohmann::ordered_json catalog{{"platform", "linux"}, {"channel", "beta"}, {"bucket", nullptr},
                                   {"locale", "en"},      {"pello", nullptr},  {"apps", {app}}};
    fs::path next = root_ / ".catalog.next";
    std::ofstream(next, std::ios::binary | std::ios::trunc) << catalog.dump(2);
    fs::rename(next, root_ / "catalog-linux-beta.json");
  }

  fs::path root_;
  std::vector<std::string> releases_;
  nlohmann::ordered_json current_;
};

// Waits for the first event of type T, up to ten minutes. `downloaded`, when given, is
// set when the progress events say the whole artifact has arrived.
template <class T>
T wait_for(pello::PelloEngine& engine, Clock::time_point* downloaded = nullptr) {
  auto until = Clock::now() + std::chrono::minutes(10);
  while (Clock::now() < until) {
    std::optional<pello::PelloEvent> next = engine.nextEvent(1000);
    if (!next) continue;
    if (const auto* wanted = std::get_if<T>(&*next)) return *wanted;
    if (const auto* progress = std::get_if<pello::event::progress>(&*next);
        downloaded && progress && progress->total > 0 && progress->received == progress->total)
      *downloaded = Clock::now();
    if (const auto* failed = std::get_if<pello::event::failed>(&*next)) fail("the engine failed: " + failed->message);
  }
  fail("no event in ten minutes");
  return T{};
}

// Runs one check to its end.
void check(pello::PelloEngine& engine) {
  if (!bench_support::check_to_end(engine, std::chrono::seconds(60))) fail("the check didn't end");
}

}  // namespace

int main(int argc, char** argv) {
  bench_support::answer_help(argc, argv, kUsage);
  bench_support::refuse_unless(argc == 1 || (argc == 2 && bench_support::is_count(argv[1])), kUsage);
  std::size_t mebibytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 512;
  if (mebibytes < 64) mebibytes = 64;
  // Beside the build, not in a memory-backed /tmp: the same disk for every copy.
  fs::path folder = fs::current_path() / ("bench-update-" + std::to_string(::getpid()));
  bench_support::remove_at_end(folder);
  fs::remove_all(folder);
  for (const char* sub : {"home", "xdg", "data", "handshake", "theirs"}) fs::create_directories(folder / sub);
  ::setenv("HOME", (folder / "home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (folder / "xdg").c_str(), 1);
  ::setenv("ZEMBROT_PELLO_DIR", (folder / "handshake").c_str(), 1);
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    ::unsetenv(name);

  double ours = 0, ours_download = 0, theirs = 0, after_small = 0, after_large = 0;
  double tools[3] = {};  // curl, minisign, cp
  {
    Backend backend(folder / "backend");
    backend.publish({"1.0.0", 0});
    zembrot::testing::DevBackendProcess server(pello::bench_programs::dev_backend_program(),
                                               {"--root", backend.root().string()});

    pello::PelloConfig config;
    config.apiUrl = server.origin();
    config.platform = pello::Platform::linux;
    config.systemVersion = "12.0.0";
    config.locale = "en";
    config.dataDir = (folder / "data").string();
    config.handshakeDir = (folder / "handshake").string();
    config.pelloVersion = "1.0.0";
    config.trustedKeys = {pello::UpdateKey{"bench", pello::SignatureScheme::minisign, read_all(backend.public_key())}};
    pello::PelloEngine engine(config);
    engine.setConditions(pello::SystemConditions{.metered = false, .onBattery = false});
    engine.setAppSettings("bench", false, std::nullopt);
    check(engine);
    engine.install("bench");
    wait_for<pello::event::installed>(engine);

    // The smaller update first, for the memory comparison.
    backend.publish({"2.0.0", 64});
    check(engine);
    engine.update("bench");
    wait_for<pello::event::updated>(engine);
    after_small = peak_rss_mib();

    backend.publish({"3.0.0", mebibytes});
    check(engine);
    auto start = Clock::now();
    Clock::time_point downloaded = start;
    engine.update("bench");
    wait_for<pello::event::updated>(engine, &downloaded);
    ours = std::chrono::duration<double>(Clock::now() - start).count();
    ours_download = std::chrono::duration<double>(downloaded - start).count();
    after_large = peak_rss_mib();

    // By hand: download, verify, copy into place, on the same file system.
    fs::path fetched = folder / "theirs" / "Bench.AppImage";
    tools[0] = seconds_of({"/usr/bin/curl", "-s", "-o", fetched.string(),
                           server.origin() + "/artifacts/" + backend.artifact("3.0.0").filename().string()});
    tools[1] = seconds_of({"/usr/bin/minisign", "-Vm", fetched.string(), "-p", backend.public_key().string(), "-x",
                           backend.signature("3.0.0").string()});
    tools[2] = seconds_of({"/bin/cp", fetched.string(), (folder / "theirs" / "placed.AppImage").string()});
    theirs = tools[0] + tools[1] + tools[2];
  }
  fs::remove_all(folder);

  std::printf("update of %zu MiB: ours %.3f s (the download %.3f s, the rest %.3f s), curl + minisign + cp %.3f s "
              "(%.3f + %.3f + %.3f s)\n",
              mebibytes, ours, ours_download, ours - ours_download, theirs, tools[0], tools[1], tools[2]);
  std::printf("ours / by hand: %.2f (target: at most 0.8)\n", ours / theirs);
  std::printf("peak RSS after a 64 MiB update: %.1f MiB, after %zu MiB: %.1f MiB (difference %.1f MiB; target: a few MiB)\n",
              after_small, mebibytes, after_large, after_large - after_small);
  return 0;
}

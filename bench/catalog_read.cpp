// Reading the catalog into records through the strict reader, against nlohmann's DOM
// parse of the same bytes; the typed read runs at every check and at construction and
// should be no slower (ratio <= 1.0). Also prints the write time and, for scale,
// python3's json.load of the same file.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "bench_support.h"
#include "catalog/json.h"

// Times three operations on one generated catalog text held in memory: the typed read, a DOM parse
// of the same bytes, and the write back to text. The benchmarks share that text through
// document(), and a Recorder keeps their times by benchmark name, so main can print the ratio only
// after the run. Main then puts the same text in a temporary file and times separate python3
// processes on it.
extern char** environ;

namespace {

const char* const kUsage =
    "usage: bench_catalog_read [--benchmark_filter=REGEX] [other --benchmark_... flags]\n";

using namespace pello;
using namespace pello::catalog;

// A catalog the size of a large family: `apps` listings with `releases` releases each,
// written in the catalog's own pretty form.
std::string generated_catalog(int apps, int releases) {
  // The fixed seed gives the same dates and sizes at every run, so times from different runs are
  // for the same document.
  std::mt19937_64 rng(7);
  Catalog c;
  c.platform = Platform::linux;
  c.channel = Channel::beta;
  c.bucket = 42;
  c.locale = "en-GB";
  for (int a = 0; a < apps; ++a) {
    Listing l;
    l.id = "app-" + std::to_string(a);
    l.name = "App number " + std::to_string(a);
    l.tagline = "Does one thing well, number " + std::to_string(a);
    l.category = "productivity";
    l.status = "available";
    l.accent = "#3366FF";
    l.website = "https://example.test/apps/" + l.id;
    l.platform = {"test.zembrot." + l.id, "22.04", {"appimage", "flatpak"}, true,
                  "https://example.test/listing/" + l.id};
    l.icon = Media{"https://cdn.example.test/" + l.id + "/icon.png"};
    for (int s = 0; s < 3; ++s)
      l.screenshots.push_back({"https://cdn.example.test/" + l.id + "/" + std::to_string(s) + ".png",
                               1280, 800, "Screenshot " + std::to_string(s)});
    for (int r = 0; r < releases; ++r) {
      Release x;
      // Release 13 becomes "1.3.0"; release 14, a multiple of 7, becomes "1.4.0-beta.14" on the
      // beta channel. With 20 releases, numbers 0, 7 and 14 are betas.
      std::string v = std::to_string(r / 10) + "." + std::to_string(r % 10) + ".0";
      x.id = "rel_" + l.id + "_" + std::to_string(r);
      x.version = r % 7 == 0 ? v + "-beta." + std::to_string(r) : v;
      x.build = std::to_string(1000 + r);
      x.channel = r % 7 == 0 ? Channel::beta : Channel::stable;
      x.releasedAt = 1700000000 + static_cast<std::int64_t>(rng() % 100000000);
      x.minimumOS = "22.04";
      x.artifact = {"https://api.example.test/artifacts/" + x.id, rng() % 200000000,
                    l.id + "-" + v + ".AppImage", ArtifactFormat::appImage};
      x.signature = {SignatureScheme::minisign,
                     "dW50cnVzdGVkIGNvbW1lbnQ6IHNpZ25hdHVyZSBmcm9tIG1pbmlzaWduIHNlY3JldCBrZXkKUlVSNHNpZ25hdHVyZQo="};
      // The line break and the quotes have to be escaped in JSON, so both readers also meet
      // strings they can't copy byte for byte.
      x.notes = "Fixes and improvements.\nFaster start-up; \"quoted\" words.";
      x.notesLocale = "en";
      l.releases.push_back(std::move(x));
    }
    c.apps.push_back(std::move(l));
  }
  return *write_catalog(c);
}

const std::string& document() {
  // Built at the first call, which main makes before the benchmarks start, so generating the 300 *
  // 20 = 6,000 releases is in no measured time.
  static const std::string text = generated_catalog(300, 20);
  return text;
}

void BM_TypedRead(benchmark::State& state) {
  for (auto _ : state) {
    auto catalog = read_catalog(document());
    // A run marked as failed is left out by the Recorder; its seconds then read as 0 and no ratio
    // is printed.
    if (!catalog) state.SkipWithError(catalog.error().message.c_str());
    // Keeps the compiler from dropping a result nobody uses. The result is also destroyed inside
    // the loop, here as in the DOM parse, so both times include freeing it.
    benchmark::DoNotOptimize(catalog);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_TypedRead)->Unit(benchmark::kMillisecond);

void BM_NlohmannDomParse(benchmark::State& state) {
  for (auto _ : state) {
    auto dom = nlohmann::json::parse(document());
    benchmark::DoNotOptimize(dom);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_NlohmannDomParse)->Unit(benchmark::kMillisecond);

void BM_Write(benchmark::State& state) {
  // Read once before the loop, so only the writing is timed.
  auto catalog = *read_catalog(document());
  for (auto _ : state) {
    auto text = write_catalog(catalog);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond);

// Wall time of one python3 run, in seconds, or a negative value when it failed.
double python_seconds(const std::string& code, const std::string& file) {
  std::vector<std::string> args = {"python3", "-c", code, file};
  std::vector<char*> argv;
  // These pointers go into the strings of `args`, which must stay unchanged until the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  // posix_spawnp returns an error number rather than -1, so anything but 0 is a failure.
  if (posix_spawnp(&pid, "python3", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  bench_support::initialize(&argc, argv, kUsage);
  std::printf("catalog document: %.2f MB\n", static_cast<double>(document().size()) / 1e6);
  bench_support::Recorder recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);

  recorder.print_ratio("typed read / nlohmann DOM parse", "BM_TypedRead", "BM_NlohmannDomParse", 3,
                       "target <= 1.0");
  double typed = recorder.seconds("BM_TypedRead");
  if (double write = recorder.seconds("BM_Write"); write > 0)
    std::printf("write: %.2f ms\n", write * 1e3);

  auto file = std::filesystem::temp_directory_path() / ("catalog-bench-" + std::to_string(::getpid()) + ".json");
  // Registered before the file exists, so an interruption while it is being written leaves nothing
  // behind.
  bench_support::remove_at_end(file);
  // The temporary stream closes at the end of this statement, so python3 finds the file complete.
  std::ofstream(file, std::ios::binary) << document();
  double startup = 1e9, load = 1e9;
  for (int i = 0; i < 5; ++i) {
    // The smallest of five runs is the one least disturbed by other work. A failed run's -1 is
    // smaller than any time and stays, so a single failure ends in "not measured".
    startup = std::min(startup, python_seconds("import json,sys", file.string()));
    // Imports the same modules as the start-up run, so the difference is the opening and parsing:
    // 80 ms against 20 ms would give 60 ms.
    load = std::min(load, python_seconds("import json,sys; json.load(open(sys.argv[1]))", file.string()));
  }
  std::filesystem::remove(file);
  if (startup >= 0 && load >= 0)
    std::printf("python3 json.load: %.2f ms (process %.2f ms, start-up %.2f ms); typed read / python3: %.3f\n",
                (load - startup) * 1e3, load * 1e3, startup * 1e3, typed / (load - startup));
  else
    std::printf("python3 json.load: not measured (python3 failed)\n");
  benchmark::Shutdown();
}

// Unpacking an app's tar.gz the way staging does, against bsdtar -xzf on the same archive
// into the same memory-backed folder (target: ours / bsdtar <= 1.10); GNU tar -xzf is
// shown for scale. The archive holds 10,000 files in 100 folders, 200 MB in all unless
// PELLO_BENCH_UNPACK_MIB says otherwise, half of each file compressible text.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "macos/unpack_tar.h"

// POSIX leaves this declaration to the program. run() passes it on so that the child gets the same
// environment, PATH included.
extern char** environ;

namespace {

const char* const kUsage =
    "usage: bench_unpack_tar [--benchmark_filter=REGEX] [other --benchmark_... flags]\n"
    "  PELLO_BENCH_UNPACK_MIB: megabytes unpacked (200 by default)\n";

namespace fs = std::filesystem;

// Shared with the benchmark functions, which receive nothing but the state. main sets both paths
// before it runs the benchmarks.
fs::path g_archive;
fs::path g_out;

// Runs a program found through PATH, without a shell, and waits for it. True only for a normal
// exit with status 0; a failed start, a signal or another status gives false. args must hold at
// least the program's name.
bool run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // The pointers borrow the strings in args, which outlive the call. The cast is there because
  // posix_spawnp takes char* and not const char*.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// An app-like tree: `files` files of varied size in folders of 100, each half random
// bytes and half repeated text, so that gzip has real work both ways.
void make_tree(const fs::path& root, long total_bytes, int files) {
  // The fixed seed gives the same sizes and bytes on every run, so results can be compared between
  // runs.
  std::mt19937_64 rng(11);
  const long average = total_bytes / files;
  std::vector<char> data;
  for (int i = 0; i < files; ++i) {
    fs::path folder = root / "Bench.app" / "Contents" / "Resources" / ("r" + std::to_string(i / 100));
    if (i % 100 == 0) fs::create_directories(folder);
    // Ranges from half the average to one and a half times it: for 200 MB in 10,000 files the
    // average is 20,000, so 10,000 to 30,000 bytes. The total therefore comes only close to
    // total_bytes.
    long size = average / 2 + static_cast<long>(rng() % static_cast<unsigned long>(average + 1));
    data.resize(static_cast<std::size_t>(size));
    std::size_t half = data.size() / 2;
    // Each random word fills eight bytes, and the inner bound cuts the last one short: a half of
    // 10 bytes takes 8 from the first word and 2 from the second.
    for (std::size_t j = 0; j < half; j += 8) {
      std::uint64_t word = rng();
      for (std::size_t k = 0; k < 8 && j + k < half; ++k) data[j + k] = static_cast<char>(word >> (8 * k));
    }
    static const std::string text = "the quick brown fox jumps over the lazy dog 0123456789\n";
    for (std::size_t j = half; j < data.size(); ++j) data[j] = text[(j - half) % text.size()];
    // The temporary stream is closed at the end of the statement, so each file is written out
    // before tar reads the tree.
    std::ofstream(folder / ("f" + std::to_string(i) + ".bin"), std::ios::binary)
        .write(data.data(), static_cast<std::streamsize>(data.size()));
  }
}

// Each iteration unpacks into an empty folder; emptying it isn't timed.
template <class Unpack>
void unpack_runs(benchmark::State& state, Unpack unpack) {
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(g_out);
    // The folder has to exist again before unpacking, because tar's -C changes into it and doesn't
    // create it.
    fs::create_directories(g_out);
    state.ResumeTiming();
    if (!unpack()) {
      // SkipWithError only marks the run as failed; the break is what leaves the loop.
      state.SkipWithError("unpack failed");
      break;
    }
  }
  fs::remove_all(g_out);  // after the timed loop
}

void BM_Ours(benchmark::State& state) {
  unpack_runs(state, [] {
    // Opened anew in each iteration, so that reading starts at the beginning of the archive.
    int fd = ::open(g_archive.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    auto done = pello::install::unpack_tar_gz(fd, g_out);
    ::close(fd);
    // The lambda returns only a bool, so the reason for a failure is printed here.
    if (!done) std::fprintf(stderr, "unpack: %s\n", done.error().c_str());
    return done.has_value();
  });
}

// The time includes starting the process, which the in-process unpacker doesn't have to do.
void BM_Bsdtar(benchmark::State& state) {
  unpack_runs(state, [] { return run({"bsdtar", "-xzf", g_archive.string(), "-C", g_out.string()}); });
}

void BM_GnuTar(benchmark::State& state) {
  unpack_runs(state, [] { return run({"tar", "-xzf", g_archive.string(), "-C", g_out.string()}); });
}

}  // namespace

int main(int argc, char** argv) {
  bench_support::initialize(&argc, argv, kUsage);
  const char* mib_text = std::getenv("PELLO_BENCH_UNPACK_MIB");
  const long megabytes = mib_text ? std::atol(mib_text) : 200;
  // /dev/shm is held in memory on Linux. Where it is missing, the temporary folder is used, and
  // the times may then include a disk.
  const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  const fs::path dir = base / ("pello-bench-unpack-" + std::to_string(::getpid()));
  bench_support::remove_at_end(dir);
  g_archive = dir / "app.tar.gz";
  g_out = dir / "out";
  // A megabyte is 1,000,000 bytes here, so 200 becomes 200,000,000.
  make_tree(dir / "src", megabytes * 1000 * 1000, 10000);
  if (!run({"tar", "-czf", g_archive.string(), "-C", (dir / "src").string(), "Bench.app"})) {
    std::fprintf(stderr, "couldn't make the archive with GNU tar\n");
    fs::remove_all(dir);
    return 1;
  }
  // Only the archive is needed from here on, and in /dev/shm the source tree would go on taking up
  // memory.
  fs::remove_all(dir / "src");
  std::printf("archive: %.1f MB compressed, %ld MB unpacked, 10000 files, unpacked into %s\n",
              static_cast<double>(fs::file_size(g_archive)) / 1e6, megabytes, base.c_str());

  using Function = void (*)(benchmark::State&);
  const std::pair<const char*, Function> unpackers[] = {
      {"BM_Ours", BM_Ours}, {"BM_Bsdtar", BM_Bsdtar}, {"BM_GnuTar", BM_GnuTar}};
  // Real time is needed because the tar programs work in child processes, whose CPU time isn't
  // counted as this process's own.
  for (auto [name, function] : unpackers)
    benchmark::RegisterBenchmark(name, function)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
  bench_support::Recorder recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);
  // The library appends this to the registered names, so it must change together with
  // Iterations(3) and UseRealTime() above, or the ratios won't find their results.
  const std::string runs = "/iterations:3/real_time";
  recorder.print_ratio("staging unpack / bsdtar -xzf", "BM_Ours" + runs, "BM_Bsdtar" + runs, 3,
                       "target <= 1.10");
  recorder.print_ratio("GNU tar -xzf / bsdtar -xzf", "BM_GnuTar" + runs, "BM_Bsdtar" + runs, 3,
                       "shown, no target");
  fs::remove_all(dir);
}

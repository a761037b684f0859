// Verifying a large artifact. The prehashed Minisign check streams the file through
// BLAKE2b-512 and should keep up with `b2sum` reading the same warm file (throughput
// ratio ours / b2sum >= 0.95) with constant memory (one 64 KiB buffer). The whole-file
// Ed25519 check is printed against `sha512sum` (it hashes with SHA-512), without a
// target, and `minisign -V` times for reference.
//
// The Ed25519 check reads the file through one buffer as it hashes it: the memory it adds
// while it runs is printed as anonymous memory (the process's own, which should stay flat)
// and file-backed pages (which a check that maps the file would add).
//
// The file is 600 MiB unless PELLO_BENCH_VERIFY_MIB says otherwise.

#include <fcntl.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_program.h"
#include "verify/verify.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using pello::SignatureScheme;

const char* const kUsage =
    "usage: bench_verify\n"
    "  PELLO_BENCH_VERIFY_MIB: the size of the file verified, in MiB (600 by default)\n";
using pello::UpdateKey;

// Runs a command with standard output (and, with `quiet`, standard error) discarded;
// its wall time in seconds, or a negative value when it failed.
double run_seconds(const std::vector<std::string>& args, bool quiet = true) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool sh(const std::string& script) { return run_seconds({"/bin/sh", "-c", script}, false) >= 0; }

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

double seconds_of(const std::function<bool()>& work) {
  auto start = std::chrono::steady_clock::now();
  if (!work()) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Best of `runs`; negative when any run failed.
double best_of(int runs, const std::function<double()>& once) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    double s = once();
    if (s < 0) return -1;
    best = std::min(best, s);
  }
  return best;
}

// The process's resident anonymous and file-backed memory now, KiB.
std::pair<long, long> resident_kib() {
  std::ifstream status("/proc/self/status");
  long anon = 0, file = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("RssAnon:")) anon = std::atol(line.c_str() + 8);
    if (line.starts_with("RssFile:")) file = std::atol(line.c_str() + 8);
  }
  return {anon, file};
}

// The largest resident amounts seen while `work` runs, sampled every 2 ms.
struct PeakResident {
  long anon = 0, file = 0;
};
PeakResident peak_while(const std::function<void()>& work) {
  std::atomic<bool> done = false;
  PeakResident peak;
  std::thread sampler([&] {
    while (!done.load()) {
      auto [anon, file] = resident_kib();
      peak.anon = std::max(peak.anon, anon);
      peak.file = std::max(peak.file, file);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  work();
  done = true;
  sampler.join();
  return peak;
}

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  bench_support::answer_help(argc, argv, kUsage);
  bench_support::refuse_unless(argc == 1, kUsage);
  const char* mib_text = std::getenv("PELLO_BENCH_VERIFY_MIB");
  const long mib = mib_text ? std::atol(mib_text) : 600;
  fs::path dir = fs::temp_directory_path() / ("pello-bench-verify-" + std::to_string(getpid()));
  bench_support::remove_at_end(dir);
  fs::create_directories(dir);
  const fs::path file = dir / "art.bin";
  const std::string q = "'" + dir.string() + "'";

  {
    // Written a MiB at a time so that setting up leaves the peak memory low.
    std::vector<unsigned char> block(1 << 20);
    std::ofstream out(file, std::ios::binary);
    for (long i = 0; i < mib; ++i) {
      randombytes_buf(block.data(), block.size());
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    }
  }
  if (!sh("cd " + q + " && minisign -G -W -p k.pub -s k.key >/dev/null"
          " && minisign -S -s k.key -m art.bin -x art.minisig -t \"$(printf 'file:art.bin\\tversion:1.0.0')\" >/dev/null"
          " && openssl genpkey -algorithm ed25519 -out k.pem"
          " && openssl pkey -in k.pem -pubout -outform DER | tail -c 32 | base64 -w0 > ed.pub"
          " && openssl pkeyutl -sign -rawin -inkey k.pem -in art.bin | base64 -w0 > ed.sig")) {
    std::fprintf(stderr, "couldn't make the keys and signatures (minisign, openssl)\n");
    fs::remove_all(dir);
    return 1;
  }
  const std::string minisig = read_text(dir / "art.minisig");
  const std::string ed_signature = read_text(dir / "ed.sig");
  const std::vector<UpdateKey> keys = {{"bench.app", SignatureScheme::minisign, read_text(dir / "k.pub")},
                                       {"bench.app", SignatureScheme::ed25519, read_text(dir / "ed.pub")}};
  auto verify = [&](SignatureScheme scheme, const std::string& signature) {
    return [&, scheme] {
      auto done = pello::verify::verify_download("bench.app", "1.0.0", signature, scheme, file, keys);
      if (!done) std::fprintf(stderr, "verification failed: %s\n", done.error().message().c_str());
      return done.has_value();
    };
  };
  const auto prehashed = verify(SignatureScheme::minisign, minisig);
  const auto whole = verify(SignatureScheme::ed25519, ed_signature);

  std::printf("file: %ld MiB, page cache warmed\n", mib);
  run_seconds({"cat", file.string()});

  // Interleaved, so that both see the same machine.
  const long rss_before = peak_rss_kib();
  double ours = 1e300, b2sum = 1e300;
  for (int i = 0; i < 5 && ours > 0 && b2sum > 0; ++i) {
    ours = std::min(ours, seconds_of(prehashed));
    b2sum = std::min(b2sum, run_seconds({"b2sum", file.string()}));
  }
  const long rss_after = peak_rss_kib();
  const double megabytes = static_cast<double>(mib) * 1048576.0 / 1e6;
  if (ours > 0 && b2sum > 0) {
    std::printf("prehashed minisign: %.0f MB/s; b2sum: %.0f MB/s\n", megabytes / ours, megabytes / b2sum);
    std::printf("prehashed minisign / b2sum throughput: %.3f (target >= 0.95)\n", b2sum / ours);
  } else {
    std::printf("prehashed minisign / b2sum: not measured (a run failed)\n");
  }
  std::printf("peak RSS: %ld KiB before, %ld KiB after the prehashed runs (growth %ld KiB; target constant)\n",
              rss_before, rss_after, rss_after - rss_before);

  const auto [anon_before, file_before] = resident_kib();
  double ed = -1;
  PeakResident during = peak_while([&] { ed = best_of(3, [&] { return seconds_of(whole); }); });
  double sha = best_of(3, [&] { return run_seconds({"sha512sum", file.string()}); });
  if (ed > 0 && sha > 0)
    std::printf("ed25519 whole file of %ld MiB: %.0f ms; sha512sum: %.0f ms; ratio ours / sha512sum time: %.3f "
                "(no target)\n",
                mib, ed * 1e3, sha * 1e3, ed / sha);
  else
    std::printf("ed25519 / sha512sum: not measured (a run failed)\n");
  std::printf("resident while the ed25519 runs: anonymous %ld KiB (%+ld KiB; target: flat), file-backed up to %ld "
              "KiB (%+ld KiB: file pages mapped into the process)\n",
              during.anon, during.anon - anon_before, during.file, during.file - file_before);

  double tool = best_of(3, [&] {
    return run_seconds({"minisign", "-V", "-q", "-p", (dir / "k.pub").string(), "-x", (dir / "art.minisig").string(),
                        "-m", file.string()});
  });
  if (tool > 0)
    std::printf("minisign -V (prehashed): %.0f ms; ours: %.0f ms\n", tool * 1e3, ours * 1e3);
  else
    std::printf("minisign -V: not measured\n");

  fs::remove_all(dir);
}

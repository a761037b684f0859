// Objects of very many members, where every name must be checked against the earlier
// ones: "pello.json" with 80,000 members it doesn't know (anyone may write one into the
// handshake folder) and "library.json" with 80,000 receipts. Each typed read is measured
// against nlohmann's DOM parse of the same bytes, which keeps its members in a tree: a
// check that compares each name with every earlier one shows as a ratio in the hundreds,
// a linear one stays near 1 (target <= 2.0).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "bench_support.h"
#include "library/library.h"
#include "zembrot/handshake.h"

namespace {

const char* const kUsage =
    "usage: bench_json_many_members [--benchmark_filter=REGEX] [other --benchmark_... flags]\n";

constexpr int kMembers = 80000;

std::string pello_state_with_unknown_members() {
  std::string text = R"({"schema": 1, "pello": {"version": "1.0", "leaseUntil": 1, "updatedAt": 1})";
  for (int i = 0; i < kMembers; ++i) text += ",\n  \"unknown-" + std::to_string(i) + "\": " + std::to_string(i);
  return text + "\n}";
}

std::string library_with_receipts() {
  pello::library::LibraryFile library;
  for (int i = 0; i < kMembers; ++i) {
    std::string id = "app-" + std::to_string(i);
    pello::library::Receipt& r = library.receipts[id];
    r.productId = id;
    r.path = "/home/u/Applications/" + id + ".AppImage";
    r.version = "1.0." + std::to_string(i);
    r.installedAt = 1700000000 + i;
  }
  library.installationId = "ins_0123456789abcdef0123456789abcdef";
  return *pello::library::write_library(library);
}

const std::string& pello_state() {
  static const std::string text = pello_state_with_unknown_members();
  return text;
}

const std::string& library_text() {
  static const std::string text = library_with_receipts();
  return text;
}

void BM_PelloStateRead(benchmark::State& state) {
  for (auto _ : state) {
    auto read = zembrot::parse_pello_state(pello_state());
    if (!read) state.SkipWithError(read.error().c_str());
    benchmark::DoNotOptimize(read);
  }
}
BENCHMARK(BM_PelloStateRead)->Unit(benchmark::kMillisecond);

void BM_PelloStateDomParse(benchmark::State& state) {
  for (auto _ : state) {
    auto dom = nlohmann::json::parse(pello_state());
    benchmark::DoNotOptimize(dom);
  }
}
BENCHMARK(BM_PelloStateDomParse)->Unit(benchmark::kMillisecond);

void BM_LibraryRead(benchmark::State& state) {
  for (auto _ : state) {
    auto read = pello::library::read_library(library_text());
    if (!read) state.SkipWithError(read.error().message.c_str());
    benchmark::DoNotOptimize(read);
  }
}
BENCHMARK(BM_LibraryRead)->Unit(benchmark::kMillisecond);

void BM_LibraryDomParse(benchmark::State& state) {
  for (auto _ : state) {
    auto dom = nlohmann::json::parse(library_text());
    benchmark::DoNotOptimize(dom);
  }
}
BENCHMARK(BM_LibraryDomParse)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  bench_support::initialize(&argc, argv, kUsage);
  std::printf("pello.json: %d unknown members, %.2f MB; library.json: %d receipts, %.2f MB\n", kMembers,
              static_cast<double>(pello_state().size()) / 1e6, kMembers,
              static_cast<double>(library_text().size()) / 1e6);
  bench_support::Recorder recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);
  recorder.print_ratio("pello.json typed read / nlohmann DOM parse", "BM_PelloStateRead", "BM_PelloStateDomParse",
                       3, "target <= 2.0");
  recorder.print_ratio("library.json typed read / nlohmann DOM parse", "BM_LibraryRead", "BM_LibraryDomParse", 3,
                       "target <= 2.0");
  benchmark::Shutdown();
}

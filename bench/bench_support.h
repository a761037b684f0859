#pragma once
// What every benchmark program on the benchmark library shares: its command line, a
// reporter that keeps each run's time, and the ratio line printed against a baseline
// measured in the same run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench_program.h"

namespace bench_support {

// The library's flags ("--benchmark_filter=..." and the like); "--help" or any other
// argument ends the program with its usage.
inline void initialize(int* argc, char** argv, const char* usage) {
  answer_help(*argc, argv, usage);
  benchmark::Initialize(argc, argv);
  refuse_unless(*argc == 1, usage);
}

// Prints as the console does and keeps each run's real time per iteration, in seconds.
class Recorder : public benchmark::ConsoleReporter {
 public:
  Recorder() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        seconds_[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
    ConsoleReporter::ReportRuns(runs);
  }

  // Seconds per iteration of the named run; 0 when it didn't run or failed.
  double seconds(const std::string& name) const {
    auto found = seconds_.find(name);
    return found == seconds_.end() ? 0.0 : found->second;
  }

  // Prints "<label>: <measured / baseline> (<note>)", with `decimals` digits, when both
  // runs were measured.
  void print_ratio(const char* label, const std::string& measured, const std::string& baseline, int decimals,
                   const char* note) const {
    double over = seconds(measured), under = seconds(baseline);
    if (over > 0 && under > 0) std::printf("%s: %.*f (%s)\n", label, decimals, over / under, note);
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace bench_support

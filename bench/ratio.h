// A console reporter that also keeps each benchmark's real time per iteration, for the ratios
// a benchmark prints against its peer at the end.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Keyed by the full benchmark name, by the function name, and by "function/args".
  std::map<std::string, double> ms;
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const auto &r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred || r.iterations <= 0) continue;
      double t = r.GetAdjustedRealTime();
      ms[r.benchmark_name()] = t;
      ms[r.run_name.function_name] = t;
      if (!r.run_name.args.empty()) ms[r.run_name.function_name + "/" + r.run_name.args] = t;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

// A console reporter that also keeps each benchmark's real time per iteration, and prints the
// ratio of our benchmark's time to its peer's, always as ours / peer (below 1: ours is faster).
#pragma once

#include <benchmark/benchmark.h>
#include <stdio.h>

#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Keyed by the full benchmark name, by the function name, and by "function/args".
  std::map<std::string, double> ms;
  std::map<std::string, std::string> unit;  // the time unit of each key ("ms", "us", ...)
  // With repetitions (--benchmark_repetitions) the median of them stands for the benchmark: the
  // aggregates come after the repetitions and replace them.
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const auto &r : runs) {
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if ((r.run_type != Run::RT_Iteration && !median) || r.error_occurred || r.iterations <= 0) continue;
      double t = r.GetAdjustedRealTime();
      std::vector<std::string> keys = {r.benchmark_name(), r.run_name.function_name};
      if (!r.run_name.args.empty()) keys.push_back(r.run_name.function_name + "/" + r.run_name.args);
      for (const std::string &k : keys) {
        ms[k] = t;
        unit[k] = benchmark::GetTimeUnitString(r.time_unit);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The key of a benchmark that ran: the key itself or the first one starting with it; "" when none.
  std::string Find(const std::string &key) const {
    if (ms.count(key)) return key;
    auto it = ms.lower_bound(key);
    return it != ms.end() && it->first.compare(0, key.size(), key) == 0 ? it->first : "";
  }

  // One line "what: ours A, PEER B, ours / peer R (target ...)" when both ran, in the unit the
  // benchmarks report in; target may be null. Returns the ratio, or -1 when one side is missing.
  double Report(const char *what, const std::string &ours, const std::string &peer, const char *peer_name,
                const char *target) const {
    std::string ka = Find(ours), kb = Find(peer);
    if (ka.empty() || kb.empty() || ms.at(kb) <= 0) {
      printf("%s: not measured\n", what);
      return -1;
    }
    double a = ms.at(ka), b = ms.at(kb), r = a / b;
    printf("%s: ours %.3f %s, %s %.3f %s, ours / peer %.2f%s%s%s\n", what, a, unit.at(ka).c_str(), peer_name, b,
           unit.at(kb).c_str(), r, target ? " (target " : "", target ? target : "", target ? ")" : "");
    return r;
  }
};

// Keeps each benchmark's best time over all its runs, keyed by "function" and "function/args": a
// busy machine slows runs, never speeds them. Registered in alternating rounds (ours, peer, ours,
// peer, ...), load that changes during the run falls on both sides alike.
class BestReporter : public RatioReporter {
 public:
  std::map<std::string, double> best;
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const auto &r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred || r.iterations <= 0) continue;
      double t = r.GetAdjustedRealTime();
      std::string k = r.run_name.function_name;
      if (!r.run_name.args.empty()) k += "/" + r.run_name.args;
      auto it = best.find(k);
      if (it == best.end() || t < it->second) best[k] = t;
    }
    RatioReporter::ReportRuns(runs);
  }

  // As Report, over the best times of the two keys.
  double ReportBest(const char *what, const std::string &ours, const std::string &peer, const char *peer_name,
                    const char *target) const {
    auto a = best.find(ours), b = best.find(peer);
    if (a == best.end() || b == best.end() || b->second <= 0) {
      printf("%s: not measured\n", what);
      return -1;
    }
    const double r = a->second / b->second;
    const std::string &u = unit.count(ours) ? unit.at(ours) : std::string("?");
    printf("%s: ours %.3f %s, %s %.3f %s, ours / peer %.2f (best of each side's runs)%s%s%s\n", what, a->second,
           u.c_str(), peer_name, b->second, u.c_str(), r, target ? " (target " : "", target ? target : "",
           target ? ")" : "");
    return r;
  }
};
